// Construction plus applyVec of LegendreInterpolator, and evaluation of
// LegendreInterpolatorSpectral, on Legendre grids of [0, 1]^d with 4 meshes
// per dimension.
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "grids/LegendreInterpolator.h"
#include "grids/RegularLegendreGrid.h"

namespace {

constexpr int kNbMesh = 4;
constexpr int kNbFunctions = 10;

std::shared_ptr<Murvex::RegularLegendreGrid> unitCubeGrid(int nbDim, int degree) {
    return std::make_shared<Murvex::RegularLegendreGrid>(
        Eigen::ArrayXd::Zero(nbDim), Eigen::ArrayXd::Constant(nbDim, 1. / kNbMesh), Eigen::ArrayXi::Constant(nbDim, kNbMesh),
        Eigen::ArrayXi::Constant(nbDim, degree));
}

std::vector<Eigen::ArrayXd> randomPoints(int nbDim, int nbPoints) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> uniform(0., 1.);
    std::vector<Eigen::ArrayXd> points(nbPoints, Eigen::ArrayXd(nbDim));
    for (Eigen::ArrayXd& point : points) {
        for (int id = 0; id < nbDim; ++id) point(id) = uniform(gen);
    }
    return points;
}

// Args: dimension, degree. One item is one point: its interpolator built and
// applied to a table of kNbFunctions functions.
void BM_LegendreInterpolatorConstructApplyVec(benchmark::State& state) {
    const int nbDim = static_cast<int>(state.range(0));
    const auto grid = unitCubeGrid(nbDim, static_cast<int>(state.range(1)));
    std::mt19937 gen(7);
    std::normal_distribution<double> normal(0., 1.);
    Eigen::ArrayXXd table(kNbFunctions, grid->getNbPoints());
    for (Eigen::Index i = 0; i < table.size(); ++i) table(i) = normal(gen);
    const std::vector<Eigen::ArrayXd> points = randomPoints(nbDim, 1000);
    for (auto _ : state) {
        for (const Eigen::ArrayXd& point : points) {
            const Murvex::LegendreInterpolator interpolator(grid.get(), point);
            Eigen::ArrayXd result = interpolator.applyVec(table);
            benchmark::DoNotOptimize(result.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_LegendreInterpolatorConstructApplyVec)
    ->ArgsProduct({{1, 2, 3}, {2, 4, 8}})
    ->Unit(benchmark::kMicrosecond);

// Args: dimension, degree. One item is one point evaluated by the spectral form.
void BM_LegendreInterpolatorSpectralApply(benchmark::State& state) {
    const int nbDim = static_cast<int>(state.range(0));
    const auto grid = unitCubeGrid(nbDim, static_cast<int>(state.range(1)));
    Eigen::ArrayXd values(grid->getNbPoints());
    for (auto iterator = grid->getGridIterator(); iterator->isValid(); iterator->next()) {
        values(iterator->getCount()) = std::exp(iterator->getCoordinate().sum());
    }
    const auto spectral = grid->createInterpolatorSpectral(values);
    // The points side by side, as NumPy holds them; each is copied into one
    // reused argument.
    const std::vector<Eigen::ArrayXd> scattered = randomPoints(nbDim, 100000);
    Eigen::ArrayXXd points(nbDim, scattered.size());
    for (size_t ip = 0; ip < scattered.size(); ++ip) points.col(ip) = scattered[ip];
    Eigen::ArrayXd point(nbDim);
    for (auto _ : state) {
        double sum = 0.;
        for (Eigen::Index ip = 0; ip < points.cols(); ++ip) {
            point = points.col(ip);
            sum += spectral->apply(point);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.cols()));
}
BENCHMARK(BM_LegendreInterpolatorSpectralApply)
    ->ArgsProduct({{1, 2, 3}, {4}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
