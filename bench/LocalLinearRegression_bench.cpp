// Local linear regression on 10 x 10 cells of equal particle counts: building
// the regressor and one fit with reconstruction on 1,000,000 particles in two
// dimensions, and a continuation value of 50 grid points on 100,000 particles.
#include <cmath>
#include <memory>
#include <random>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "grids/RegularSpaceGrid.h"
#include "regression/ContinuationValue.h"
#include "regression/LocalLinearRegression.h"

namespace {

// The NumPy twin draws its own standard normal particles and builds values
// of the same form; only the sizes have to match.
std::shared_ptr<Eigen::ArrayXXd> normalParticles(int dimension, int nbSimul) {
    std::mt19937 gen(42);
    std::normal_distribution<double> normal(0., 1.);
    auto particles = std::make_shared<Eigen::ArrayXXd>(dimension, nbSimul);
    for (Eigen::Index i = 0; i < particles->size(); ++i)
        (*particles)(i) = normal(gen);
    return particles;
}

Eigen::ArrayXXd payoffs(const Eigen::ArrayXXd& particles, int nbFunctions) {
    Eigen::ArrayXXd values(nbFunctions, particles.cols());
    const Eigen::ArrayXd sum = particles.colwise().sum().transpose();
    for (int ir = 0; ir < nbFunctions; ++ir)
        values.row(ir) = (sum - 0.02 * ir).max(0.).transpose();
    return values;
}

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
BENCHMARK(BM_LocalLinearBuild)->Args({2, 1000000, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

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
    const int nbSimul = static_cast<int>(state.range(1));
    const int nbPoints = static_cast<int>(state.range(2));
    const auto particles = normalParticles(dimension, nbSimul);
    const auto regressor = std::make_shared<Murvex::LocalLinearRegression>(
        false, particles, Eigen::ArrayXi::Constant(dimension, static_cast<int>(state.range(3))));
    const auto grid = std::make_shared<Murvex::RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                                 Eigen::ArrayXi::Constant(1, nbPoints - 1));
    const Eigen::ArrayXXd values = payoffs(*particles, nbPoints).transpose();
    for (auto _ : state) {
        Murvex::ContinuationValue continuation(grid, regressor, values);
        benchmark::DoNotOptimize(continuation);
    }
    state.SetItemsProcessed(state.iterations() * nbSimul);
}
BENCHMARK(BM_LocalLinearContinuationValue)->Args({2, 100000, 50, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
