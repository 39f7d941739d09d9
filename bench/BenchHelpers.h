#pragma once

// Inputs shared by the regression benchmarks. The NumPy twins draw their own
// standard normal particles and build values of the same form; only the sizes
// have to match.
#include <memory>
#include <random>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "grids/RegularSpaceGrid.h"
#include "regression/BaseRegression.h"
#include "regression/ContinuationValue.h"

namespace Murvex {
namespace bench {

/// Standard normal particles, dimension x nbSimul, seeded.
inline std::shared_ptr<Eigen::ArrayXXd> normalParticles(int dimension, int nbSimul) {
    std::mt19937 gen(42);
    std::normal_distribution<double> normal(0., 1.);
    auto particles = std::make_shared<Eigen::ArrayXXd>(dimension, nbSimul);
    for (Eigen::Index i = 0; i < particles->size(); ++i)
        (*particles)(i) = normal(gen);
    return particles;
}

/// Row r: max(sum of the coordinates - 0.02 r, 0) at every particle.
inline Eigen::ArrayXXd payoffs(const Eigen::ArrayXXd& particles, int nbFunctions) {
    Eigen::ArrayXXd values(nbFunctions, particles.cols());
    const Eigen::ArrayXd sum = particles.colwise().sum().transpose();
    for (int ir = 0; ir < nbFunctions; ++ir)
        values.row(ir) = (sum - 0.02 * ir).max(0.).transpose();
    return values;
}

/// Times continuation values on a one-dimensional grid of `nbPoints` points:
/// one fit per grid point of the payoffs.
inline void runContinuationValue(benchmark::State& state, const std::shared_ptr<BaseRegression>& regressor,
                                 int nbPoints) {
    const std::shared_ptr<Eigen::ArrayXXd> particles = regressor->getParticles();
    const auto grid = std::make_shared<RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                         Eigen::ArrayXi::Constant(1, nbPoints - 1));
    const Eigen::ArrayXXd values = payoffs(*particles, nbPoints).transpose();
    for (auto _ : state) {
        ContinuationValue continuation(grid, regressor, values);
        benchmark::DoNotOptimize(continuation);
    }
    state.SetItemsProcessed(state.iterations() * particles->cols());
}

} // namespace bench
} // namespace Murvex
