// Sparse-grid regression: the fit (meshes, normal matrix, factorisation) and
// one regression read back at every particle, on 1,000,000 standard normal
// particles in 2 to 4 dimensions, levels 3 to 5 with weights 1, degree 1, on
// 1 and 8 threads; the constructor alone (meshes, normal matrix,
// factorisation) and the fit alone (getAllSimulations on a built regressor)
// in 2 dimensions at level 4. The counters give the grid points and the
// process's peak resident memory so far (MB).
#include <memory>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include "bench/BenchHelpers.h"
#include "regression/SparseRegression.h"

namespace {

using Murvex::bench::normalParticles;
using Murvex::bench::payoffs;

constexpr int kNbSimul = 1000000;

// Linux reports ru_maxrss in kilobytes, hence the division by 1024. It is a high-water mark of the
// whole process, so a small case run after a large one still shows the large one's peak.
double peakResidentMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.;
}

// Times construction and regression together: the regressor is built inside the loop, so each
// iteration also pays for its destruction. Particles and values are made once, before timing
// starts.
void BM_SparseFitAndReconstruction(benchmark::State& state) {
    const int dimension = static_cast<int>(state.range(0));
    const int level = static_cast<int>(state.range(1));
    // omp_set_num_threads outlives this function, so the count found on entry is kept and put back
    // after the loop; otherwise the next benchmark would inherit this one's setting.
    const int nbThreads = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(2)));
    const auto particles = normalParticles(dimension, kNbSimul);
    // Row 0 holds one value per particle; transposing it into an ArrayXd gives the column passed
    // to getAllSimulations.
    const Eigen::ArrayXd values = payoffs(*particles, 1).row(0).transpose();
    int nbFunctions = 0;
    for (auto _ : state) {
        const Murvex::SparseRegression regressor(false, particles, level, Eigen::ArrayXd::Ones(dimension), 1);
        Eigen::ArrayXd conditional = regressor.getAllSimulations(values);
        benchmark::DoNotOptimize(conditional.data());
        // Read inside the loop because the regressor does not outlive the iteration; the counter
        // below reports the last value.
        nbFunctions = regressor.getNumberOfFunction();
    }
    omp_set_num_threads(nbThreads);
    state.SetItemsProcessed(state.iterations() * kNbSimul);
    state.counters["points"] = nbFunctions;
    state.counters["peakMB"] = peakResidentMegabytes();
}

void sizes(benchmark::internal::Benchmark* bench) {
    // Gives 3 dimensions x 3 levels x 2 thread counts = 18 cases. The order of the arguments must
    // match state.range(0), (1) and (2) in the benchmark.
    for (int dimension = 2; dimension <= 4; ++dimension)
        for (int level = 3; level <= 5; ++level)
            for (int threads : {1, 8}) bench->Args({dimension, level, threads});
    // Wall-clock time is what shows the gain from 8 threads; by default the library measures the
    // CPU time of the main thread, which leaves out the work of the others.
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_SparseFitAndReconstruction)->Apply(sizes);

/// Arguments: dimension, level, threads.
void BM_SparseConstruction(benchmark::State& state) {
    const int dimension = static_cast<int>(state.range(0));
    const int nbThreads = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(2)));
    const auto particles = normalParticles(dimension, kNbSimul);
    for (auto _ : state) {
        const Murvex::SparseRegression regressor(false, particles, static_cast<int>(state.range(1)),
                                                 Eigen::ArrayXd::Ones(dimension), 1);
        // Letting the address escape keeps the compiler from treating the otherwise unused
        // regressor as removable.
        benchmark::DoNotOptimize(&regressor);
    }
    omp_set_num_threads(nbThreads);
    state.SetItemsProcessed(state.iterations() * kNbSimul);
}

// The regressor is built before the loop, so only getAllSimulations is timed. The thread count is
// set before that, so construction runs with it too.
void BM_SparseFit(benchmark::State& state) {
    const int dimension = static_cast<int>(state.range(0));
    const int nbThreads = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(2)));
    const auto particles = normalParticles(dimension, kNbSimul);
    const Eigen::ArrayXd values = payoffs(*particles, 1).row(0).transpose();
    const Murvex::SparseRegression regressor(false, particles, static_cast<int>(state.range(1)),
                                             Eigen::ArrayXd::Ones(dimension), 1);
    for (auto _ : state) {
        Eigen::ArrayXd conditional = regressor.getAllSimulations(values);
        benchmark::DoNotOptimize(conditional.data());
    }
    omp_set_num_threads(nbThreads);
    state.SetItemsProcessed(state.iterations() * kNbSimul);
}

void levelFourInTwoDimensions(benchmark::internal::Benchmark* bench) {
    // Both benchmarks read the same three positions as the full sweep: dimension 2, level 4, then
    // threads.
    for (int threads : {1, 8}) bench->Args({2, 4, threads});
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_SparseConstruction)->Apply(levelFourInTwoDimensions);
BENCHMARK(BM_SparseFit)->Apply(levelFourInTwoDimensions);

} // namespace
BENCHMARK_MAIN();
