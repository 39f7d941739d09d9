// Fit of the global Hermite regression: one function on 1,000,000 particles in
// dimensions 1 to 3, and the 50 rows of a continuation value on 100,000 particles.
#include <memory>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "bench/BenchHelpers.h"
#include "regression/GlobalRegression.h"

namespace {

constexpr int kDegree = 3;

using Murvex::bench::normalParticles;
using Murvex::bench::payoffs;

void BM_GlobalHermiteFit(benchmark::State& state) {
    const int dimension = static_cast<int>(state.range(0));
    const int nbSimul = static_cast<int>(state.range(1));
    const auto particles = normalParticles(dimension, nbSimul);
    const Murvex::GlobalRegression<Murvex::Hermite> regressor(false, particles, kDegree);
    const Eigen::ArrayXd values = payoffs(*particles, 1).row(0).transpose();
    for (auto _ : state) {
        Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
        benchmark::DoNotOptimize(coefficients.data());
    }
    state.SetItemsProcessed(state.iterations() * nbSimul);
}
BENCHMARK(BM_GlobalHermiteFit)
    ->Args({1, 1000000})
    ->Args({2, 1000000})
    ->Args({3, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A continuation value on a one-dimensional grid: one fit per grid point.
void BM_GlobalHermiteContinuationValue(benchmark::State& state) {
    const auto particles = normalParticles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Murvex::bench::runContinuationValue(
        state, std::make_shared<Murvex::GlobalRegression<Murvex::Hermite>>(false, particles, kDegree),
        static_cast<int>(state.range(2)));
}
BENCHMARK(BM_GlobalHermiteContinuationValue)->Args({2, 100000, 50})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
