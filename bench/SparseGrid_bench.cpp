// Construction with son tables, son tables alone, and whole-grid hierarchization
// of sparse grids with boundary points (3-D level 8 and 5-D level 6).
#include <omp.h>

#include <cmath>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "grids/sparse/SparseSons.h"
#include "grids/sparse/SparseSpaceGridBound.h"

namespace {

/// The two grids of 3 and 5 dimensions, each with 1 and 8 threads.
void gridsAndThreads(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({3, 8, 1})->Args({3, 8, 8})->Args({5, 6, 1})->Args({5, 6, 8});
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

/// Arguments: dimension, maximum level, number of threads.
void BM_SparseGridBoundBuild(benchmark::State& state) {
    const int nbDim = static_cast<int>(state.range(0));
    const int level = static_cast<int>(state.range(1));
    omp_set_num_threads(static_cast<int>(state.range(2)));
    size_t nbPoints = 0;
    for (auto _ : state) {
        Murvex::SparseSpaceGridBound grid(level, Eigen::ArrayXd::Ones(nbDim), 1);
        nbPoints = grid.getNbPoints();
        benchmark::DoNotOptimize(grid.getSonTable()->data());
    }
    state.counters["points"] = static_cast<double>(nbPoints);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nbPoints));
}
BENCHMARK(BM_SparseGridBoundBuild)
    ->Apply(gridsAndThreads);

/// Son and boundary-neighbour tables of a built grid; arguments as above.
void BM_SparseComputeSonsBound(benchmark::State& state) {
    const int nbDim = static_cast<int>(state.range(0));
    omp_set_num_threads(1);
    const Murvex::SparseSpaceGridBound grid(static_cast<int>(state.range(1)), Eigen::ArrayXd::Ones(nbDim), 1);
    omp_set_num_threads(static_cast<int>(state.range(2)));
    Murvex::SonTable son;
    Murvex::SonTable neighbours;
    const int nbPoints = static_cast<int>(grid.getNbPoints());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Murvex::computeSonsBound(*grid.getDataSet(), nbDim, nbPoints, son, neighbours));
    }
    state.SetItemsProcessed(state.iterations() * nbPoints);
}
BENCHMARK(BM_SparseComputeSonsBound)
    ->Apply(gridsAndThreads);

/// Arguments: dimension, maximum level, degree. Runs on the calling thread.
void BM_SparseHierarchizeBound(benchmark::State& state) {
    const int nbDim = static_cast<int>(state.range(0));
    const Murvex::SparseSpaceGridBound grid(static_cast<int>(state.range(1)), Eigen::ArrayXd::Ones(nbDim),
                                            static_cast<size_t>(state.range(2)));
    Eigen::ArrayXd nodal(grid.getNbPoints());
    for (auto iterator = grid.getGridIterator(); iterator->isValid(); iterator->next()) {
        nodal(iterator->getCount()) = std::exp(iterator->getCoordinate().sum());
    }
    Eigen::ArrayXd values(nodal.size());
    for (auto _ : state) {
        values = nodal;
        grid.toHierarchize(values);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.getNbPoints()));
}
BENCHMARK(BM_SparseHierarchizeBound)
    ->Args({3, 8, 1})
    ->Args({3, 8, 3})
    ->Args({5, 6, 1})
    ->Args({5, 6, 3})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
