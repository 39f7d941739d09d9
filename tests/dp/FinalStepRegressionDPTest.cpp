/*
 * Checks the final step, which evaluates a pay-off for each regime, grid point and particle. The
 * tests build a small grid of 12 points and a few particles, run the step, and compare the arrays
 * it returns, one per regime with particles as rows and points as columns. Pay-offs are either a
 * shared sum, whose value identifies its arguments, or lambdas that count their calls or throw.
 * Other tests vary the thread count, or pass empty or refused input.
 */
#include "dp/FinalStepRegressionDP.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "grids/RegularSpaceGrid.h"
#include "tests/common/ExpectThrow.h"
#include "tests/common/ScopedThreadCount.h"
#include "tests/dp/TestPayOff.h"

namespace {

using namespace Murvex;
using Murvex::test::ScopedActiveLevels;
using Murvex::test::withThreads;
using Murvex::test::throwsMessage;

std::shared_ptr<SpaceGrid> squareGrid() {
    // 3 x 4 points: (0..2) x (0, 0.5, 1, 1.5)
    return std::make_shared<RegularSpaceGrid>(Eigen::ArrayXd::Zero(2), Eigen::Array2d(1., 0.5),
                                              Eigen::Array2i(2, 3));
}

Eigen::ArrayXXd someParticles(int nbSimul) {
    Eigen::ArrayXXd particles(2, nbSimul);
    for (int is = 0; is < nbSimul; ++is) {
        particles(0, is) = 0.25 * is;
        // The square makes every particle's sum different: particles 0, 1 and 2 sum to 0, -0.75
        // and -3.5. A swapped row therefore changes the value.
        particles(1, is) = -1. * is * is;
    }
    return particles;
}

TEST(FinalStepRegressionDP, ElementKNIsThePayOffOfParticleKAtPointN) {
    auto grid = squareGrid();
    const Eigen::ArrayXXd particles = someParticles(7);
    FinalStepRegressionDP step(grid, 2);
    const auto values = step.set(std::make_shared<dptest::SumPayOff>(), particles);
    ASSERT_EQ(values.size(), 2u);
    for (int ir = 0; ir < 2; ++ir) {
        ASSERT_EQ(values[ir]->rows(), 7);
        ASSERT_EQ(values[ir]->cols(), 12);
        for (auto iter = grid->getGridIterator(); iter->isValid(); iter->next()) {
            const int ip = iter->getCount();
            for (int is = 0; is < 7; ++is) {
                // For regime 1, point (2, 1.5) and particle 2, this expects 100 + 3.5 - 3.5 = 100.
                // The sums may be added in another order inside the pay-off, hence a comparison
                // that allows a few units of rounding.
                EXPECT_DOUBLE_EQ((*values[ir])(is, ip),
                                 100. * ir + iter->getCoordinate().sum() + particles.col(is).sum())
                    << "regime " << ir << " point " << ip << " particle " << is;
            }
        }
    }
}

TEST(FinalStepRegressionDP, OneAndFourThreadsGiveTheSameArrays) {
    FinalStepRegressionDP step(squareGrid(), 3);
    const auto payOff = std::make_shared<dptest::SumPayOff>();
    const auto one = withThreads(1, [&] { return step.set(payOff, someParticles(11)); });
    const auto all = withThreads(4, [&] { return step.set(payOff, someParticles(11)); });
    for (int ir = 0; ir < 3; ++ir) {
        EXPECT_TRUE((*one[ir] == *all[ir]).all()) << "regime " << ir;
    }
}

TEST(FinalStepRegressionDP, FewerThreadsThanTurnsStillWriteEveryElement) {
    FinalStepRegressionDP step(squareGrid(), 1);
    // Atomic because the step may call the pay-off from several threads at once.
    std::atomic<int> nbCalls{0};
    const PayOffFunction payOff = [&](const int&, const Eigen::ArrayXd& point, const Eigen::ArrayXd&) {
        ++nbCalls;
        return point.sum();
    };
    std::vector<std::shared_ptr<Eigen::ArrayXXd>> values;
    {
        // With one active level allowed, a parallel region opened inside the region below gets a
        // single thread, whatever the thread count setting says. That one thread must still do
        // every turn.
        const ScopedActiveLevels levels(1);
#pragma omp parallel num_threads(2)
        {
#pragma omp single
            values = step(payOff, someParticles(3));
        }
    }
    // One regime, 12 points and 3 particles give 36 calls. This has to be checked before the
    // reference run, which increments the same counter.
    EXPECT_EQ(nbCalls, 12 * 3);
    const auto reference = step(payOff, someParticles(3));
    EXPECT_TRUE((*values[0] == *reference[0]).all());
}

TEST(FinalStepRegressionDP, ZeroRegimesNeverCallThePayOff) {
    FinalStepRegressionDP step(squareGrid(), 0);
    bool called = false;
    const auto values = step([&](const int&, const Eigen::ArrayXd&, const Eigen::ArrayXd&) {
        called = true;
        return 0.;
    }, someParticles(3));
    EXPECT_TRUE(values.empty());
    EXPECT_FALSE(called);
}

TEST(FinalStepRegressionDP, GridWithoutPointsGivesEmptyEntries) {
    // The default grid has no points. The result still has one entry per regime, but the entries
    // are null, so callers must test them before use.
    FinalStepRegressionDP step(std::make_shared<RegularSpaceGrid>(), 2);
    const auto values = step.set(std::make_shared<dptest::SumPayOff>(), someParticles(3));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], nullptr);
    EXPECT_EQ(values[1], nullptr);
}

TEST(FinalStepRegressionDP, NegativeRegimesAreRefused) {
    // The constructor accepts -1; the refusal comes when the step is run, and its message names
    // operator() even though set is called.
    FinalStepRegressionDP step(squareGrid(), -1);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { step.set(std::make_shared<dptest::SumPayOff>(), someParticles(3)); },
        "In FinalStepRegressionDP::operator(): the number of regimes is -1, expected 0 or more"));
}

TEST(FinalStepRegressionDP, PayOffExceptionIsRethrownAfterTheLoop) {
    FinalStepRegressionDP step(squareGrid(), 1);
    std::atomic<int> nbCalls{0};
    const PayOffFunction payOff = [&](const int&, const Eigen::ArrayXd& point, const Eigen::ArrayXd&) {
        ++nbCalls;
        // Exact comparison works because the grid's coordinates here are multiples of 1 and 0.5,
        // which doubles hold exactly.
        if (point(0) == 1. && point(1) == 0.5) {
            throw std::out_of_range("bad point");
        }
        return 1.;
    };
    EXPECT_THROW(step(payOff, someParticles(2)), std::out_of_range);
    // How many other turns run beside the failing one is not fixed, so only the failing call
    // itself, counted before it throws, is certain.
    EXPECT_GE(nbCalls, 1);
}

TEST(FinalStepRegressionDP, RefusesMissingGridOrPayOff) {
    EXPECT_THROW(FinalStepRegressionDP(nullptr, 1), std::invalid_argument);
    FinalStepRegressionDP step(squareGrid(), 1);
    EXPECT_THROW(step.set(nullptr, someParticles(2)), std::invalid_argument);
}

} // namespace
