// Local regressions on a fixed grid of 10 x 10 cells of equal size over
// [-3, 3)^2: building the regressor (assignment of the particles to cells,
// cell matrices and their factorisation; also on 1 and 8 threads) and one fit
// with reconstruction on 1,000,000 standard normal particles in two dimensions.
#include <omp.h>

#include <memory>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "bench/BenchHelpers.h"
#include "regression/LocalSameSizeConstRegression.h"
#include "regression/LocalSameSizeLinearRegression.h"

namespace {

using Murvex::bench::normalParticles;
using Murvex::bench::payoffs;

// The grid [-3, 3)^dimension cut into nbStep cells per dimension.
template <class Regression, class... Particles>
Regression sameSizeOnSquare(int dimension, int nbStep, const Particles&... particles) {
    // Each cell is 6 / nbStep wide, so 10 steps give 0.6 and the last cell ends at 3. The pack
    // sits between the flag and the lower bounds because the constructor takes its arguments in
    // that order; callers name Regression and let the pack be deduced.
    return Regression(false, particles..., Eigen::ArrayXd::Constant(dimension, -3.),
                      Eigen::ArrayXd::Constant(dimension, 6. / nbStep), Eigen::ArrayXi::Constant(dimension, nbStep));
}

// Arguments: dimension, number of particles, cells per dimension. The particles are drawn before
// the loop, so their generation is not timed, whereas the regressor is created and destroyed in
// every iteration and both count.
template <class Regression>
void BM_SameSizeBuild(benchmark::State& state) {
    const int dimension = static_cast<int>(state.range(0));
    const int nbSimul = static_cast<int>(state.range(1));
    const auto particles = normalParticles(dimension, nbSimul);
    for (auto _ : state) {
        Regression regressor = sameSizeOnSquare<Regression>(dimension, static_cast<int>(state.range(2)), particles);
        benchmark::DoNotOptimize(regressor);
    }
    state.SetItemsProcessed(state.iterations() * nbSimul);
}

// The build on a given number of threads (last argument), restored afterwards.
template <class Regression>
void BM_SameSizeBuildThreads(benchmark::State& state) {
    // The thread setting outlives this function, so the old value is read before it is
    // overwritten; otherwise later benchmarks in the same run would inherit the count.
    const int kept = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(3)));
    // Reads arguments 0 to 2 only, which leaves the fourth free for the thread count.
    BM_SameSizeBuild<Regression>(state);
    omp_set_num_threads(kept);
}

template <class Regression>
void BM_SameSizeFitAndReconstruction(benchmark::State& state) {
    const int dimension = static_cast<int>(state.range(0));
    const int nbSimul = static_cast<int>(state.range(1));
    const auto particles = normalParticles(dimension, nbSimul);
    // Built once outside the loop, so that the timing covers getAllSimulations alone.
    const Regression regressor = sameSizeOnSquare<Regression>(dimension, static_cast<int>(state.range(2)), particles);
    // One function, hence row 0 with no shift: a particle at (0.5, -0.2) gets 0.3, one at (-1,
    // 0.4) gets 0.
    const Eigen::ArrayXd values = payoffs(*particles, 1).row(0).transpose();
    for (auto _ : state) {
        Eigen::ArrayXd conditional = regressor.getAllSimulations(values);
        benchmark::DoNotOptimize(conditional.data());
    }
    state.SetItemsProcessed(state.iterations() * nbSimul);
}

void BM_LocalSameSizeLinearBuild(benchmark::State& state) {
    BM_SameSizeBuild<Murvex::LocalSameSizeLinearRegression>(state);
}
void BM_LocalSameSizeLinearFitAndReconstruction(benchmark::State& state) {
    BM_SameSizeFitAndReconstruction<Murvex::LocalSameSizeLinearRegression>(state);
}
void BM_LocalSameSizeConstBuild(benchmark::State& state) {
    BM_SameSizeBuild<Murvex::LocalSameSizeConstRegression>(state);
}
void BM_LocalSameSizeLinearBuildThreads(benchmark::State& state) {
    BM_SameSizeBuildThreads<Murvex::LocalSameSizeLinearRegression>(state);
}
void BM_LocalSameSizeConstBuildThreads(benchmark::State& state) {
    BM_SameSizeBuildThreads<Murvex::LocalSameSizeConstRegression>(state);
}
void BM_LocalSameSizeConstFitAndReconstruction(benchmark::State& state) {
    BM_SameSizeFitAndReconstruction<Murvex::LocalSameSizeConstRegression>(state);
}
// The 100 cells are filled very unevenly by normal particles: about 51,000 of the 1,000,000 fall
// in a cell touching the origin, about 50 in a corner cell.
BENCHMARK(BM_LocalSameSizeLinearBuild)->Args({2, 1000000, 10})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalSameSizeLinearFitAndReconstruction)
    ->Args({2, 1000000, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LocalSameSizeConstBuild)->Args({2, 1000000, 10})->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time matters here, since the main thread's CPU time would leave out work done by
// other OpenMP threads.
BENCHMARK(BM_LocalSameSizeLinearBuildThreads)
    ->Args({2, 1000000, 10, 1})
    ->Args({2, 1000000, 10, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LocalSameSizeConstBuildThreads)
    ->Args({2, 1000000, 10, 1})
    ->Args({2, 1000000, 10, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LocalSameSizeConstFitAndReconstruction)
    ->Args({2, 1000000, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
