/*
 * Checks how parallelFor deals turns to threads, prepares each thread and passes on failures. The
 * bodies write to slots indexed by thread or by turn, so threads never share an element and the
 * results can be compared after the loop.
 */
#include "common/ParallelFor.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Murvex::parallelFor;
using Murvex::teamSize;

// Turns are dealt in static blocks, so each thread's share, and so its partial
// sum, depends only on the thread count.
std::vector<double> partialSums(int nbThreads) {
    std::vector<double> sums(teamSize(nbThreads), 0.);
    // The terms differ in size and their sum is rounded, so the exact comparison below notices a
    // share that changes between runs.
    parallelFor(1000, nbThreads, [&](int it, int i) { sums[it] += 1. / (1. + i); });
    return sums;
}

TEST(ParallelFor, GivesEveryThreadTheSameStaticShareOnEveryRun) {
    for (int nbThreads : {1, 3, 4}) {
        const std::vector<double> first = partialSums(nbThreads);
        EXPECT_EQ(first.size(), static_cast<size_t>(nbThreads));
        EXPECT_EQ(partialSums(nbThreads), first) << nbThreads << " threads";
    }
}

TEST(ParallelFor, RunsEveryTurnOnceAndPreparesEachThreadFirst) {
    const int nbThreads = 4;
    std::vector<int> prepared(nbThreads, 0);
    std::vector<int> turns(100, 0);
    parallelFor(
        100, nbThreads, [&](int it) { prepared[it] = 1; },
        [&](int it, int i) {
            // Throwing here ends the test as a failure, because parallelFor rethrows it on the
            // calling thread.
            if (!prepared[it])
                throw std::logic_error("turn before prepare");
            ++turns[i];
        });
    for (int i = 0; i < 100; ++i) EXPECT_EQ(turns[i], 1) << "turn " << i;
}

TEST(ParallelFor, RethrowsAFailedTurnOrPreparationAfterTheLoop) {
    EXPECT_THROW(parallelFor(64, 4, [](int, int i) { if (i == 17) throw std::out_of_range("turn 17"); }),
                 std::out_of_range);
    // Thread numbers run from 0 to 3 here, so the preparation with number 2 needs a team of at
    // least three threads to fail.
    EXPECT_THROW(parallelFor(
                     64, 4, [](int it) { if (it == 2) throw std::runtime_error("no scratch"); }, [](int, int) {}),
                 std::runtime_error);
}

} // namespace
