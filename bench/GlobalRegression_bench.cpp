// Global regressions of total degree 3 on 1,000,000 particles in dimensions 1
// to 3: the Hermite fit alone, fit plus reconstruction (getAllSimulations) and
// the reconstruction alone for the canonical and Hermite bases, the
// constructor of every basis (the canonical one computes the powers of degree
// 3 its basis uses at the particles; the others keep the particles) and the
// 50 rows of a Hermite continuation value on 100,000 particles.
#include <memory>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "bench/BenchHelpers.h"
#include "regression/GlobalRegression.h"

namespace {

constexpr int kDegree = 3;

using Murvex::bench::normalParticles;
using Murvex::bench::payoffs;

/// Particles of range(0) dimensions and range(1) simulations, a regressor on
/// them and the payoff of their sum.
template <class Family>
struct Problem {
    explicit Problem(const benchmark::State& state)
        : particles(normalParticles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))),
          regressor(false, particles, kDegree),
          values(payoffs(*particles, 1).row(0).transpose()) {}
    std::shared_ptr<Eigen::ArrayXXd> particles;
    Murvex::GlobalRegression<Family> regressor;
    Eigen::ArrayXd values;
};

void BM_GlobalHermiteFit(benchmark::State& state) {
    const Problem<Murvex::Hermite> problem(state);
    for (auto _ : state) {
        Eigen::ArrayXd coefficients = problem.regressor.getCoordBasisFunction(problem.values);
        benchmark::DoNotOptimize(coefficients.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

template <class Family>
void BM_GlobalAllSimulations(benchmark::State& state) {
    const Problem<Family> problem(state);
    for (auto _ : state) {
        Eigen::ArrayXd conditional = problem.regressor.getAllSimulations(problem.values);
        benchmark::DoNotOptimize(conditional.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

template <class Family>
void BM_GlobalReconstruction(benchmark::State& state) {
    const Problem<Family> problem(state);
    const Eigen::ArrayXd coefficients = problem.regressor.getCoordBasisFunction(problem.values);
    for (auto _ : state) {
        Eigen::ArrayXd rebuilt = problem.regressor.reconstruction(coefficients);
        benchmark::DoNotOptimize(rebuilt.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

template <class Family>
void BM_GlobalConstruction(benchmark::State& state) {
    const auto particles = normalParticles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const Murvex::GlobalRegression<Family> regressor(false, particles, kDegree);
        benchmark::DoNotOptimize(&regressor);
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void dimensionsOneToThree(benchmark::internal::Benchmark* bench) {
    bench->Args({1, 1000000})->Args({2, 1000000})->Args({3, 1000000})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_GlobalHermiteFit)->Apply(dimensionsOneToThree);
BENCHMARK_TEMPLATE(BM_GlobalAllSimulations, Murvex::Canonical)->Apply(dimensionsOneToThree);
BENCHMARK_TEMPLATE(BM_GlobalAllSimulations, Murvex::Hermite)->Apply(dimensionsOneToThree);
BENCHMARK_TEMPLATE(BM_GlobalReconstruction, Murvex::Canonical)->Apply(dimensionsOneToThree);
BENCHMARK_TEMPLATE(BM_GlobalReconstruction, Murvex::Hermite)->Apply(dimensionsOneToThree);
BENCHMARK_TEMPLATE(BM_GlobalConstruction, Murvex::Canonical)->Apply(dimensionsOneToThree);
BENCHMARK_TEMPLATE(BM_GlobalConstruction, Murvex::Hermite)->Apply(dimensionsOneToThree);
BENCHMARK_TEMPLATE(BM_GlobalConstruction, Murvex::Tchebychev)->Apply(dimensionsOneToThree);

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
