// Construction with son tables, son tables alone, and whole-grid hierarchization
// of sparse grids with boundary points (3-D level 8 and 5-D level 6), beside
// its floor (a copy of the values and one pass per direction over the son table).
#include <omp.h>

#include <array>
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

/// Nodal values of exp(sum of the coordinates) at the points of the grid.
Eigen::ArrayXd nodalValues(const Murvex::SparseSpaceGrid& grid) {
    Eigen::ArrayXd nodal(grid.getNbPoints());
    for (auto iterator = grid.getGridIterator(); iterator->isValid(); iterator->next()) {
        nodal(iterator->getCount()) = std::exp(iterator->getCoordinate().sum());
    }
    return nodal;
}

/// Arguments: dimension, maximum level, degree, number of threads.
void BM_SparseHierarchizeBound(benchmark::State& state) {
    const int nbDim = static_cast<int>(state.range(0));
    const Murvex::SparseSpaceGridBound grid(static_cast<int>(state.range(1)), Eigen::ArrayXd::Ones(nbDim),
                                            static_cast<size_t>(state.range(2)));
    omp_set_num_threads(static_cast<int>(state.range(3)));
    const Eigen::ArrayXd nodal = nodalValues(grid);
    Eigen::ArrayXd values(nodal.size());
    for (auto _ : state) {
        values = nodal;
        grid.toHierarchize(values);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.getNbPoints()));
}
BENCHMARK(BM_SparseHierarchizeBound)
    ->Args({3, 8, 1, 1})
    ->Args({3, 8, 1, 8})
    ->Args({3, 8, 3, 1})
    ->Args({3, 8, 3, 8})
    ->Args({5, 6, 1, 1})
    ->Args({5, 6, 1, 8})
    ->Args({5, 6, 3, 1})
    ->Args({5, 6, 3, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// The floor: the copy of the values and one pass per direction that reads
/// each point's two sons from the son table and the values behind them, on
/// the calling thread. Arguments: dimension, maximum level.
void BM_SparseHierarchizeFloor(benchmark::State& state) {
    const int nbDim = static_cast<int>(state.range(0));
    const Murvex::SparseSpaceGridBound grid(static_cast<int>(state.range(1)), Eigen::ArrayXd::Ones(nbDim), 1);
    const Eigen::ArrayXd nodal = nodalValues(grid);
    const Murvex::SonTable& son = *grid.getSonTable();
    Eigen::ArrayXd values(nodal.size());
    for (auto _ : state) {
        values = nodal;
        for (int id = 0; id < nbDim; ++id) {
            for (Eigen::Index ip = 0; ip < values.size(); ++ip) {
                const std::array<int, 2>& sons = son(ip, id);
                values(ip) -= 0.25 * ((sons[0] < 0 ? 0. : nodal(sons[0])) + (sons[1] < 0 ? 0. : nodal(sons[1])));
            }
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.getNbPoints()));
}
BENCHMARK(BM_SparseHierarchizeFloor)->Args({3, 8})->Args({5, 6})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
