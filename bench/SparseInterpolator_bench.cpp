// Interpolation on a 3-dimensional sparse grid of level 6 with boundary points
// (degrees 1 and 3, 100,000 random points), the point-by-point hierarchization
// of the largest level of a level-8 grid (1 and 8 threads), and one adaptive refinement of a
// smooth 3-dimensional function.
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "grids/sparse/SparseRefinementCriteria.h"
#include "grids/sparse/SparseSpaceGridBound.h"

namespace {

constexpr int kNbDim = 3;
constexpr int kLevel = 6;
// The point-by-point benchmark takes the largest level of a finer grid (1152 points).
constexpr int kHierarchizeLevel = 8;

double smooth(const Eigen::ArrayXd& x) { return std::exp(-x.square().sum()) + x(0) * x(1) * x(2); }

Eigen::ArrayXd nodalValues(const Murvex::SparseSpaceGrid& grid) {
    Eigen::ArrayXd values(grid.getNbPoints());
    for (auto iterator = grid.getGridIterator(); iterator->isValid(); iterator->next()) {
        values(iterator->getCount()) = smooth(iterator->getCoordinate());
    }
    return values;
}

std::vector<Eigen::ArrayXd> randomPoints(int nbPoints) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> uniform(0., 1.);
    std::vector<Eigen::ArrayXd> points(nbPoints, Eigen::ArrayXd(kNbDim));
    for (Eigen::ArrayXd& point : points) {
        for (int id = 0; id < kNbDim; ++id) point(id) = uniform(gen);
    }
    return points;
}

/// Argument: degree. One item is one interpolator created and applied at one point.
void BM_SparseInterpolatorApply(benchmark::State& state) {
    const Murvex::SparseSpaceGridBound grid(kLevel, Eigen::ArrayXd::Ones(kNbDim), static_cast<size_t>(state.range(0)));
    Eigen::ArrayXd surplus = nodalValues(grid);
    grid.toHierarchize(surplus);
    const std::vector<Eigen::ArrayXd> points = randomPoints(100000);
    for (auto _ : state) {
        double sum = 0.;
        for (const Eigen::ArrayXd& point : points) sum += grid.createInterpolator(point)->apply(surplus);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["points"] = static_cast<double>(grid.getNbPoints());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_SparseInterpolatorApply)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

/// Arguments: degree, number of threads. The level of largest size, point by point.
void BM_SparseHierarchizePByPLevel(benchmark::State& state) {
    const Murvex::SparseSpaceGridBound grid(kHierarchizeLevel, Eigen::ArrayXd::Ones(kNbDim), static_cast<size_t>(state.range(0)));
    const Eigen::ArrayXd nodal = nodalValues(grid);
    Eigen::ArrayXd surplus = Eigen::ArrayXd::Zero(nodal.size());
    Murvex::LevelPointMap::const_iterator largest = grid.getDataSet()->begin();
    for (auto level = grid.getDataSet()->begin(); level != grid.getDataSet()->end(); ++level) {
        if (level->second.size() > largest->second.size()) largest = level;
    }
    omp_set_num_threads(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        grid.toHierarchizePByPLevel(nodal, largest, surplus);
        benchmark::DoNotOptimize(surplus.data());
    }
    state.counters["points"] = static_cast<double>(largest->second.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(largest->second.size()));
}
BENCHMARK(BM_SparseHierarchizePByPLevel)
    ->Args({1, 1})
    ->Args({1, 8})
    ->Args({3, 1})
    ->Args({3, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// Argument: degree. Refines a level-2 grid until the largest leaf surplus is below 1e-4.
void BM_SparseRefine(benchmark::State& state) {
    const size_t degree = static_cast<size_t>(state.range(0));
    size_t nbPoints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Murvex::SparseSpaceGridBound grid(2, Eigen::ArrayXd::Ones(kNbDim), degree);
        Eigen::ArrayXd values = nodalValues(grid);
        Eigen::ArrayXd surplus = values;
        grid.toHierarchize(surplus);
        state.ResumeTiming();
        grid.refine(1e-4, smooth, Murvex::maxAbsSurplusOfLevel, Murvex::maxOfErrors, values, surplus);
        nbPoints = grid.getNbPoints();
        benchmark::DoNotOptimize(surplus.data());
    }
    state.counters["points"] = static_cast<double>(nbPoints);
}
BENCHMARK(BM_SparseRefine)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
