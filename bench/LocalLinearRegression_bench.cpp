// Local linear regression on 10 x 10 cells of equal particle counts: building
// the regressor, one fit with reconstruction, and both on 1,000,000 particles in
// two dimensions; building on 100,000 particles in one dimension with 20
// meshes; a continuation value of 50 grid points on 100,000 particles.
#include <memory>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "bench/BenchHelpers.h"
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

} // namespace

BENCHMARK_MAIN();
