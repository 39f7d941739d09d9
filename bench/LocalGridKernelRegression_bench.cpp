// Grid kernel regression: the set-up (normalisation, principal axes, sorted
// axes, grid, windows, cells) and one fit read back at every particle, on
// standard normal particles in 1 to 3 dimensions from 10,000 to 1,000,000
// particles (time per particle shows the N log N growth), and at 20,000
// particles, the size of the brute-force NumPy twin.
#include <memory>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "bench/BenchHelpers.h"
#include "regression/kernel/LocalGridKernelRegression.h"

namespace {

using Murvex::bench::normalParticles;
using Murvex::bench::payoffs;

// Windows of 10 % of the particles and one grid point per 100 simulations.
constexpr double kBandwidth = 0.1;
constexpr double kGridCoefficient = 0.01;

void BM_KernelSetUpAndFit(benchmark::State& state) {
    const auto particles = normalParticles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Eigen::ArrayXd values = payoffs(*particles, 1).row(0).transpose();
    for (auto _ : state) {
        const Murvex::LocalGridKernelRegression regressor(false, particles, kBandwidth, kGridCoefficient);
        Eigen::ArrayXd conditional = regressor.getAllSimulations(values);
        benchmark::DoNotOptimize(conditional.data());
    }
    state.SetItemsProcessed(state.iterations() * particles->cols());
}

void BM_KernelFit(benchmark::State& state) {
    const auto particles = normalParticles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Eigen::ArrayXd values = payoffs(*particles, 1).row(0).transpose();
    const Murvex::LocalGridKernelRegression regressor(false, particles, kBandwidth, kGridCoefficient);
    for (auto _ : state) {
        Eigen::ArrayXd conditional = regressor.getAllSimulations(values);
        benchmark::DoNotOptimize(conditional.data());
    }
    state.SetItemsProcessed(state.iterations() * particles->cols());
}

void scaling(benchmark::internal::Benchmark* bench) {
    for (int dimension = 1; dimension <= 3; ++dimension) {
        bench->Args({dimension, 20000});
        for (int nbSimul : {10000, 100000, 1000000}) bench->Args({dimension, nbSimul});
    }
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_KernelSetUpAndFit)->Apply(scaling);
BENCHMARK(BM_KernelFit)->Apply(scaling);

} // namespace
BENCHMARK_MAIN();
