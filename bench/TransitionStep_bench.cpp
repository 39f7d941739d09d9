// Backward step of the gas storage of examples/gas_storage.py with the native
// optimizer: 200,000 particles, local linear regression on 8
// meshes. Args: number of OpenMP threads (0 = the runtime's default), number
// of stock steps (10 as in the example: 11 stock levels).
#include <omp.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchHelpers.h"
#include "dp/TransitionStepRegressionDP.h"
#include "examples/native/GasStorageOptimizer.h"
#include "gs/BinaryFileArchive.h"
#include "grids/RegularSpaceGrid.h"
#include "regression/LocalLinearRegression.h"

namespace {

using namespace Murvex;

constexpr int kNbSimul = 200000;
constexpr int kNbStep = 52;

struct Storage {
    explicit Storage(int nbLevel) {
        Eigen::ArrayXd forward(kNbStep + 1);
        for (int k = 0; k <= kNbStep; ++k) forward(k) = 20. + 4. * std::cos(2. * M_PI * k / kNbStep);
        optimizer = std::make_shared<GasStorageOptimizer>(10., 20., 100., forward, 1. / kNbStep, 0.03, 0.9, 4.);
        optimizer->setStep(26);
        grid = std::make_shared<RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Constant(1, 100. / nbLevel),
                                                  Eigen::ArrayXi::Constant(1, nbLevel));
        auto particles = bench::normalParticles(1, kNbSimul);
        *particles *= 0.3;
        regressor = std::make_shared<LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(1, 8));
        auto values = std::make_shared<Eigen::ArrayXXd>(kNbSimul, grid->getNbPoints());
        for (int ip = 0; ip < values->cols(); ++ip) {
            values->col(ip) = 300. * ip / nbLevel * (particles->row(0).transpose() + 1.);
        }
        previous.push_back(values);
    }
    std::shared_ptr<GasStorageOptimizer> optimizer;
    std::shared_ptr<SpaceGrid> grid;
    std::shared_ptr<BaseRegression> regressor;
    std::vector<std::shared_ptr<Eigen::ArrayXXd>> previous;
};

// A backward loop reuses the memory of the dates before: one untimed step
// first, so that no timed step pays for touching fresh memory (the result
// arrays, the heaps of the threads), whatever ran before in the process.
void warmUp(const TransitionStepRegressionDP& step, const Storage& storage) {
    auto result = step.oneStep(storage.previous, storage.regressor);
    benchmark::DoNotOptimize(result);
}

void BM_GasStorageBackwardStep(benchmark::State& state) {
    const Storage storage(static_cast<int>(state.range(1)));
    const int defaultThreads = omp_get_max_threads();
    if (state.range(0) > 0) omp_set_num_threads(static_cast<int>(state.range(0)));
    const TransitionStepRegressionDP step(storage.grid, storage.grid, storage.optimizer);
    warmUp(step, storage);
    for (auto _ : state) {
        auto result = step.oneStep(storage.previous, storage.regressor);
        benchmark::DoNotOptimize(result);
    }
    state.counters["threads"] = omp_get_max_threads();
    omp_set_num_threads(defaultThreads);
    state.SetItemsProcessed(state.iterations() * kNbSimul * storage.grid->getNbPoints());
}
BENCHMARK(BM_GasStorageBackwardStep)
    ->Args({1, 10})
    ->Args({8, 10})
    ->Args({0, 10})
    ->Args({1, 50})
    ->Args({8, 50})
    ->Args({0, 50})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The same step followed by the storage of its continuation values, as a
// backward loop that keeps them for the forward simulation does.
void BM_GasStorageBackwardStepAndDump(benchmark::State& state) {
    const Storage storage(static_cast<int>(state.range(1)));
    const int defaultThreads = omp_get_max_threads();
    if (state.range(0) > 0) omp_set_num_threads(static_cast<int>(state.range(0)));
    const TransitionStepRegressionDP step(storage.grid, storage.grid, storage.optimizer);
    const std::string name = "/tmp/murvex_step_dump_bench_" + std::to_string(getpid());
    auto archive = std::make_shared<gs::BinaryFileArchive>(name.c_str(), "w");
    int date = 0;
    warmUp(step, storage);
    for (auto _ : state) {
        auto result = step.oneStep(storage.previous, storage.regressor);
        step.dumpContinuationValues(archive, "storage", date++, storage.previous, result.second, storage.regressor);
        benchmark::DoNotOptimize(result);
    }
    archive.reset();
    std::remove((name + ".0.gsbd").c_str());
    std::remove((name + ".gsbmf").c_str());
    state.counters["threads"] = omp_get_max_threads();
    omp_set_num_threads(defaultThreads);
    state.SetItemsProcessed(state.iterations() * kNbSimul * storage.grid->getNbPoints());
}
BENCHMARK(BM_GasStorageBackwardStepAndDump)
    ->Args({1, 50})
    ->Args({8, 10})
    ->Args({8, 50})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
