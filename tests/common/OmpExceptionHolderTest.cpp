/*
 * Checks that exceptions thrown inside OpenMP loops reach the code after the loop, and that hooks
 * run around a parallel section. Failing turns go through the holder's run, which stores the
 * exception, and rethrow then raises it once on the calling thread. The section test installs two
 * counting functions as hooks and takes them out again before it ends.
 */
#include "common/OmpExceptionHolder.h"

#include <omp.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ParallelSection.h"
#include "tests/common/ExpectThrow.h"

namespace {

using Murvex::OmpExceptionHolder;
using Murvex::test::throwsMessage;

TEST(OmpExceptionHolder, RethrowsTheExceptionOfAFailedTurnAfterTheLoop) {
    OmpExceptionHolder holder;
    std::vector<int> done(64, 0);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < 64; ++i) {
        // An exception may not leave an OpenMP loop body, so each turn runs inside the holder.
        // Turn 17 throws before it marks itself done, which leaves 63 marks out of 64.
        holder.run([&] {
            if (i == 17) {
                throw std::out_of_range("turn 17");
            }
            done[i] = 1;
        });
    }
    int nbDone = 0;
    for (int d : done) nbDone += d;
    EXPECT_EQ(nbDone, 63);
    EXPECT_THROW(holder.rethrow(), std::out_of_range);
    EXPECT_NO_THROW(holder.rethrow()) << "rethrow empties the holder";
}

TEST(OmpExceptionHolder, KeepsExactlyOneOfSeveralExceptions) {
    OmpExceptionHolder holder;
    holder.run([] { throw std::invalid_argument("first"); });
    holder.run([] { throw std::runtime_error("second"); });
    EXPECT_TRUE(throwsMessage<std::runtime_error>([&] { holder.rethrow(); }, "second"))
        << "a later exception replaces an earlier one";
}

TEST(OmpExceptionHolder, CarriesExceptionsOfAnyType) {
    OmpExceptionHolder holder;
    holder.run([] { throw 42; });
    EXPECT_THROW(holder.rethrow(), int);
}

int g_released = 0;
int g_restored = 0;
void* fakeRelease() {
    ++g_released;
    // The counter's address serves as the state to hand over, so fakeRestore can tell that it
    // receives exactly what the release returned.
    return &g_released;
}
void fakeRestore(void* state) {
    EXPECT_EQ(state, &g_released);
    ++g_restored;
}

TEST(ParallelSection, CallsTheInstalledHooksAroundTheScopeEvenOnException) {
    Murvex::setParallelSectionHooks(&fakeRelease, &fakeRestore);
    try {
        Murvex::ParallelSection section;
        EXPECT_EQ(g_released, 1);
        EXPECT_EQ(g_restored, 0);
        throw std::runtime_error("loop failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(g_restored, 1);
    // The hooks are global, so they are cleared here, or later sections in the process would still
    // call the fakes.
    Murvex::setParallelSectionHooks(nullptr, nullptr);
    { Murvex::ParallelSection section; }
    EXPECT_EQ(g_released, 1) << "no hooks, no calls";
}

} // namespace
