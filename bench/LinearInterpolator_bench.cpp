// Construction and applyVec of LinearInterpolator on a 3-dimensional regular grid.
#include <memory>
#include <random>
#include <vector>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "grids/LinearInterpolator.h"
#include "grids/RegularSpaceGrid.h"

namespace {

// [0, 1]^3 with 20 steps per dimension: 9261 points.
std::shared_ptr<Murvex::RegularSpaceGrid> unitCubeGrid() {
    // The step times the count must give the side of the cube: 20 * 0.05 = 1, with 21 points per
    // axis.
    return std::make_shared<Murvex::RegularSpaceGrid>(Eigen::ArrayXd::Zero(3), Eigen::ArrayXd::Constant(3, 0.05),
                                                      Eigen::ArrayXi::Constant(3, 20));
}

// Coordinates are drawn from [0, 1), so each point lies inside the grid. The seed is fixed: the
// 100 points of the applyVec benchmark are the first 100 of the 1000 used for construction.
std::vector<Eigen::ArrayXd> randomPoints(int nbPoints) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> uniform(0., 1.);
    std::vector<Eigen::ArrayXd> points(nbPoints, Eigen::ArrayXd(3));
    for (Eigen::ArrayXd& point : points) {
        for (int id = 0; id < 3; ++id) point(id) = uniform(gen);
    }
    return points;
}

void BM_LinearInterpolatorConstruct(benchmark::State& state) {
    const auto grid = unitCubeGrid();
    const std::vector<Eigen::ArrayXd> points = randomPoints(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const Eigen::ArrayXd& point : points) {
            // The interpolator receives a raw pointer; the shared pointer held by this function
            // keeps the grid alive throughout the loop.
            Murvex::LinearInterpolator interpolator(grid.get(), point);
            benchmark::DoNotOptimize(interpolator);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LinearInterpolatorConstruct)->Arg(1000);

void BM_LinearInterpolatorApplyVec(benchmark::State& state) {
    const auto grid = unitCubeGrid();
    const int nbFunctions = static_cast<int>(state.range(0));
    std::mt19937 gen(42);
    std::normal_distribution<double> normal(0., 1.);
    // One row per function and one column per grid point. With 1000 functions this is 9,261,000
    // doubles, about 74 MB, so the larger cases also measure memory access.
    Eigen::ArrayXXd table(nbFunctions, grid->getNbPoints());
    for (Eigen::Index i = 0; i < table.size(); ++i) table(i) = normal(gen);
    const std::vector<Eigen::ArrayXd> points = randomPoints(100);
    std::vector<std::shared_ptr<Murvex::Interpolator>> interpolators;
    // Built before the timed loop, so that only applyVec is measured, here called through the base
    // class.
    for (const Eigen::ArrayXd& point : points) interpolators.push_back(grid->createInterpolator(point));
    for (auto _ : state) {
        for (const auto& interpolator : interpolators) {
            Eigen::ArrayXd result = interpolator->applyVec(table);
            benchmark::DoNotOptimize(result.data());
        }
    }
    // One item is one function interpolated at one point.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(interpolators.size()) * nbFunctions);
}
// From 1 to 1000 functions, the time per item shows how the cost of one interpolation changes with
// the number of rows; the last case handles 100 * 1000 = 100,000 items per iteration.
BENCHMARK(BM_LinearInterpolatorApplyVec)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
