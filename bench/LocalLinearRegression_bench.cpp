// Local linear regression on 10 x 10 cells of equal particle counts: building
// the regressor, one fit with reconstruction, and both on 1,000,000 particles in
// two dimensions (the build also on 1 and 8 threads); building on 100,000
// particles in one dimension with 20 meshes; a continuation value of 50 grid
// points on 100,000 particles.
#include <omp.h>

#include <memory>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "bench/BenchHelpers.h"
#include "regression/GridAndRegressedValue.h"
#include "regression/LocalLinearRegression.h"

namespace {

using Murvex::bench::normalParticles;
using Murvex::bench::payoffs;

// Meshes, cells, normal matrices and their factorisation.
void BM_LocalLinearBuild(benchmark::State& state) {
    const int dimension = static_cast<int>(state.range(0));
    const int nbSimul = static_cast<int>(state.range(1));
    const auto particles = normalParticles(dimension, nbSimul);
    const Eigen::ArrayXi nbMesh = Eigen::ArrayXi::Constant(dimension, static_cast<int>(state.range(2)));
    for (auto _ : state) {
        Murvex::LocalLinearRegression regressor(false, particles, nbMesh);
        benchmark::DoNotOptimize(regressor);
    }
    state.SetItemsProcessed(state.iterations() * nbSimul);
}
BENCHMARK(BM_LocalLinearBuild)
    ->Args({2, 1000000, 10})
    ->Args({1, 100000, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The build on a given number of threads (last argument), restored afterwards.
void BM_LocalLinearBuildThreads(benchmark::State& state) {
    const int kept = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(3)));
    BM_LocalLinearBuild(state);
    omp_set_num_threads(kept);
}
BENCHMARK(BM_LocalLinearBuildThreads)
    ->Args({2, 1000000, 10, 1})
    ->Args({2, 1000000, 10, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The regressor built, then one fit with reconstruction.
void BM_LocalLinearBuildFitAndReconstruction(benchmark::State& state) {
    const int dimension = static_cast<int>(state.range(0));
    const int nbSimul = static_cast<int>(state.range(1));
    const auto particles = normalParticles(dimension, nbSimul);
    const Eigen::ArrayXi nbMesh = Eigen::ArrayXi::Constant(dimension, static_cast<int>(state.range(2)));
    const Eigen::ArrayXd values = payoffs(*particles, 1).row(0).transpose();
    for (auto _ : state) {
        const Murvex::LocalLinearRegression regressor(false, particles, nbMesh);
        Eigen::ArrayXd conditional = regressor.getAllSimulations(values);
        benchmark::DoNotOptimize(conditional.data());
    }
    state.SetItemsProcessed(state.iterations() * nbSimul);
}
BENCHMARK(BM_LocalLinearBuildFitAndReconstruction)
    ->Args({2, 1000000, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One fit (second members and solves) and the reconstruction at every particle.
void BM_LocalLinearFitAndReconstruction(benchmark::State& state) {
    const int dimension = static_cast<int>(state.range(0));
    const int nbSimul = static_cast<int>(state.range(1));
    const auto particles = normalParticles(dimension, nbSimul);
    const Eigen::ArrayXi nbMesh = Eigen::ArrayXi::Constant(dimension, static_cast<int>(state.range(2)));
    const Murvex::LocalLinearRegression regressor(false, particles, nbMesh);
    const Eigen::ArrayXd values = payoffs(*particles, 1).row(0).transpose();
    for (auto _ : state) {
        Eigen::ArrayXd conditional = regressor.getAllSimulations(values);
        benchmark::DoNotOptimize(conditional.data());
    }
    state.SetItemsProcessed(state.iterations() * nbSimul);
}
BENCHMARK(BM_LocalLinearFitAndReconstruction)->Args({2, 1000000, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

// A continuation value on a one-dimensional grid: one fit per grid point.
void BM_LocalLinearContinuationValue(benchmark::State& state) {
    const int dimension = static_cast<int>(state.range(0));
    const auto particles = normalParticles(dimension, static_cast<int>(state.range(1)));
    Murvex::bench::runContinuationValue(
        state,
        std::make_shared<Murvex::LocalLinearRegression>(
            false, particles, Eigen::ArrayXi::Constant(dimension, static_cast<int>(state.range(3)))),
        static_cast<int>(state.range(2)));
}
BENCHMARK(BM_LocalLinearContinuationValue)->Args({2, 100000, 50, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

// The forward hot path: one evaluation of a stored continuation value of 50
// stock points on 100,000 particles in one dimension (20 meshes), against the
// same evaluation of the continuation value it was stored from.
struct StoredValue {
    StoredValue()
        : grid(std::make_shared<Murvex::RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                         Eigen::ArrayXi::Constant(1, 49))),
          regressor(std::make_shared<Murvex::LocalLinearRegression>(false, normalParticles(1, 100000),
                                                                    Eigen::ArrayXi::Constant(1, 20))),
          continuation(grid, regressor, payoffs(*regressor->getParticles(), 50).transpose()),
          stored(continuation) {}
    std::shared_ptr<Murvex::SpaceGrid> grid;
    std::shared_ptr<Murvex::BaseRegression> regressor;
    Murvex::ContinuationValue continuation;
    Murvex::GridAndRegressedValue stored;
};

template <class Evaluate>
void runGetValue(benchmark::State& state, Evaluate&& evaluate) {
    Eigen::ArrayXd stock(1);
    Eigen::ArrayXd coordinates(1);
    double sum = 0.;
    int call = 0;
    for (auto _ : state) {
        stock(0) = 0.001 * (call % 997);
        coordinates(0) = -2. + 0.004 * (call % 1009);
        sum += evaluate(stock, coordinates);
        ++call;
    }
    benchmark::DoNotOptimize(sum);
}

void BM_GridAndRegressedValueGetValue(benchmark::State& state) {
    const StoredValue value;
    runGetValue(state, [&](const Eigen::ArrayXd& stock, const Eigen::ArrayXd& coordinates) {
        return value.stored.getValue(stock, coordinates);
    });
}
BENCHMARK(BM_GridAndRegressedValueGetValue)->UseRealTime();

void BM_ContinuationValueGetValue(benchmark::State& state) {
    const StoredValue value;
    runGetValue(state, [&](const Eigen::ArrayXd& stock, const Eigen::ArrayXd& coordinates) {
        return value.continuation.getValue(stock, coordinates);
    });
}
BENCHMARK(BM_ContinuationValueGetValue)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
