// Grid kernel regression: the set-up (normalisation, principal axes, sorted
// axes, grid, windows, cells) and one fit read back at every particle, on
// standard normal particles in 1 to 3 dimensions from 10,000 to 1,000,000
// particles (time per particle shows the N log N growth), and at 20,000
// particles, the size of the brute-force NumPy twin. Then the set-up alone on
// 1,000,000 two-dimensional particles on 1, 4 and 8 threads, and the value
// of a stored continuation value (GridAndRegressedValue::getValue) at one
// stock point and one point of the particles' space, beside the regressor's
// own getValue from coefficients already interpolated.
#include <omp.h>

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "bench/BenchHelpers.h"
#include "grids/RegularSpaceGrid.h"
#include "regression/GridAndRegressedValue.h"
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

// Args: number of threads, dimension, number of particles.
void BM_KernelSetUpThreads(benchmark::State& state) {
    const int defaultThreads = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const auto particles = normalParticles(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    for (auto _ : state) {
        const Murvex::LocalGridKernelRegression regressor(false, particles, kBandwidth, kGridCoefficient);
        benchmark::DoNotOptimize(&regressor);
    }
    omp_set_num_threads(defaultThreads);
    state.SetItemsProcessed(state.iterations() * particles->cols());
}
BENCHMARK(BM_KernelSetUpThreads)
    ->Args({1, 2, 1000000})
    ->Args({4, 2, 1000000})
    ->Args({8, 2, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A continuation value on a stock grid of 11 points over the payoffs of
// `dimension`-dimensional particles, evaluated at points cycling through 64
// stock levels and particles. Args: dimension, number of particles.
struct StoredValue {
    StoredValue(int dimension, int nbSimul) : particles(normalParticles(dimension, nbSimul)) {
        regressor = std::make_shared<Murvex::LocalGridKernelRegression>(false, particles, kBandwidth, kGridCoefficient);
        grid = std::make_shared<Murvex::RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Constant(1, 0.1),
                                                          Eigen::ArrayXi::Constant(1, 10));
        const Eigen::ArrayXXd values = payoffs(*particles, 11).transpose();
        value = Murvex::GridAndRegressedValue(grid, regressor, values);
        for (int i = 0; i < kNbQueries; ++i) {
            stocks.emplace_back(Eigen::ArrayXd::Constant(1, (i + 0.5) / kNbQueries));
            points.emplace_back(particles->col(i));
        }
    }
    static constexpr int kNbQueries = 64;
    std::shared_ptr<Eigen::ArrayXXd> particles;
    std::shared_ptr<Murvex::LocalGridKernelRegression> regressor;
    std::shared_ptr<Murvex::RegularSpaceGrid> grid;
    Murvex::GridAndRegressedValue value;
    std::vector<Eigen::ArrayXd> stocks;
    std::vector<Eigen::ArrayXd> points;
};

void BM_KernelStoredValue(benchmark::State& state) {
    const StoredValue stored(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stored.value.getValue(stored.stocks[i], stored.points[i]));
        i = (i + 1) % StoredValue::kNbQueries;
    }
    state.SetItemsProcessed(state.iterations());
}

// The reference: the regressor's value from the coefficients at one stock level.
void BM_KernelValueOfCoefficients(benchmark::State& state) {
    const StoredValue stored(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Eigen::ArrayXd coefficients =
        stored.regressor->getCoordBasisFunction(payoffs(*stored.particles, 1).row(0).transpose());
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stored.regressor->getValue(stored.points[i], coefficients));
        i = (i + 1) % StoredValue::kNbQueries;
    }
    state.SetItemsProcessed(state.iterations());
}

void storedSizes(benchmark::internal::Benchmark* bench) {
    bench->Args({1, 100000})->Args({2, 1000000})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_KernelStoredValue)->Apply(storedSizes);
BENCHMARK(BM_KernelValueOfCoefficients)->Apply(storedSizes);

} // namespace
BENCHMARK_MAIN();
