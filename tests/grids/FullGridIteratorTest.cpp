/*
 * Checks how the full-grid iterators number, split and walk grid points, with dimension 0 varying
 * fastest. An iterator may first be narrowed to one process's contiguous share and moved forward
 * inside it by jumpToAndInc, then stepped by next or nextInc until isValid turns false. Parallel
 * loops are modelled by starting each thread at its own number and stepping by the team size. Most
 * grids start at 0 with step 1, so a coordinate equals its index and can be compared directly.
 */
#include "grids/FullGridIterator.h"

#include <omp.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/FullGeneralGridIterator.h"
#include "grids/FullRegularGridIterator.h"
#include "grids/GeneralSpaceGrid.h"
#include "common/OmpExceptionHolder.h"
#include "common/ParallelSection.h"
#include "grids/RegularSpaceGrid.h"
#include "tests/grids/GridTestHelpers.h"

namespace {

using Murvex::GridIterator;
using gridtest::doubles;
using gridtest::sizes;

/// Point numbers visited from the iterator's current position to the end of its share.
std::vector<int> walk(GridIterator& iterator) {
    // Uses the iterator up: it is invalid afterwards, and a second walk without a reset returns an
    // empty list.
    std::vector<int> counts;
    while (iterator.isValid()) {
        counts.push_back(iterator.getCount());
        iterator.next();
    }
    return counts;
}

// The end is excluded: range(4, 7) is 4, 5, 6, and equal bounds give an empty list, as for an
// empty share.
std::vector<int> range(int first, int last) {
    std::vector<int> result;
    for (int i = first; i < last; ++i) result.push_back(i);
    return result;
}

// Shares are contiguous and follow rank order. Each rank gets nbPoints / nbProcesses points and
// the first ranks one more while a remainder is left: 10 points over 3 ranks give 4, 3 and 3,
// hence [0, 4), [4, 7) and [7, 10).
struct ShareCase {
    const char* name;
    int nbPoints;
    int nbProcesses;
    int rank;
    int jump;
    int first;        // first point of the share
    int last;         // end of the share (excluded)
    bool validAfter;  // valid after jumpToAndInc
};

class ShareOfPoints : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareOfPoints, WalksExactlyItsShare) {
    const ShareCase& c = GetParam();
    Murvex::FullRegularGridIterator iterator(doubles({0.}), doubles({1.}), sizes({c.nbPoints}));
    iterator.jumpToAndInc(c.rank, c.nbProcesses, c.jump);
    // The size of the share does not depend on the jump, so it is also checked where the jump
    // leaves nothing to visit.
    EXPECT_EQ(iterator.getNbPointRelative(), c.last - c.first);
    // Coordinates and positions are read only in the valid cases; past the end they have no point
    // to refer to.
    ASSERT_EQ(iterator.isValid(), c.validAfter);
    if (c.validAfter) {
        EXPECT_EQ(iterator.getRelativePosition(), c.jump);
        EXPECT_EQ(iterator.getCoordinate()(0), c.first + c.jump) << "the multi-index follows the jump";
    }
    EXPECT_EQ(walk(iterator), c.validAfter ? range(c.first + c.jump, c.last) : std::vector<int>());
}

// A jump equal to the share size already ends the walk: rank 1 of 10 over 3 starts at 4, and 4 + 3
// = 7 is its excluded end. With 5 points over 2 ranks, rank 1 has [3, 5), and a jump of 1 leaves
// point 4 alone.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ShareOfPoints,
    ::testing::Values(ShareCase{"TenOverThreeRank0", 10, 3, 0, 0, 0, 4, true},
                      ShareCase{"TenOverThreeRank1", 10, 3, 1, 0, 4, 7, true},
                      ShareCase{"TenOverThreeRank2", 10, 3, 2, 0, 7, 10, true},
                      ShareCase{"TwoOverThreeRank2IsEmpty", 2, 3, 2, 0, 2, 2, false},
                      ShareCase{"TwoOverThreeRank1", 2, 3, 1, 0, 1, 2, true},
                      ShareCase{"FiveOverTwoRank1Jump1", 5, 2, 1, 1, 3, 5, true},
                      ShareCase{"JumpEqualToShareSize", 10, 3, 1, 3, 4, 7, false},
                      ShareCase{"JumpBeyondShare", 10, 3, 0, 9, 0, 4, false},
                      ShareCase{"WholeGridFromPoint3", 10, 1, 0, 3, 0, 10, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FullGridIterator, JumpRebuildsTheMultiIndexWithDimensionZeroFastest) {
    // Strides 1, 3, 12: point 11 = 2 + 3 x 3 + 12 x 0.
    Murvex::FullRegularGridIterator iterator(doubles({0., 0., 0.}), doubles({1., 1., 1.}), sizes({3, 4, 2}));
    iterator.jumpToAndInc(1, 3, 3);  // 24 points: rank 1 has [8, 16), current 11
    ASSERT_TRUE(iterator.isValid());
    EXPECT_EQ(iterator.getCount(), 11);
    // Comparing two Eigen arrays gives an array of booleans; comparing them as matrices gives the
    // single bool that the assertion needs.
    EXPECT_EQ(iterator.getCoordinate().matrix(), doubles({2., 3., 0.}).matrix());
    // Indices 2 and 3 are the last of their dimensions, so this one step carries through both
    // dimensions and raises the third index.
    iterator.next();
    EXPECT_EQ(iterator.getCoordinate().matrix(), doubles({0., 0., 1.}).matrix());
    EXPECT_EQ(iterator.getCount(), 12);
}

TEST(FullGridIterator, WalksThreeByTwoWithDimensionZeroFastest) {
    // The grid takes numbers of steps while the iterator above takes numbers of points: {2, 1}
    // steps here mean 3 x 2 points, the same as the two meshes below.
    const Murvex::RegularSpaceGrid regular(doubles({0., 10.}), doubles({0.5, 2.}), sizes({2, 1}));
    auto mesh0 = std::make_shared<Eigen::ArrayXd>(doubles({0., 1., 3.}));
    auto mesh1 = std::make_shared<Eigen::ArrayXd>(doubles({-1., 4.}));
    const Murvex::GeneralSpaceGrid general({mesh0, mesh1});
    const std::vector<std::array<int, 2>> expectedIndices = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};

    std::shared_ptr<GridIterator> onRegular = regular.getGridIterator();
    std::shared_ptr<GridIterator> onGeneral = general.getGridIterator();
    for (int ip = 0; ip < 6; ++ip) {
        ASSERT_TRUE(onRegular->isValid()) << ip;
        ASSERT_TRUE(onGeneral->isValid()) << ip;
        const auto [i0, i1] = expectedIndices[ip];
        EXPECT_EQ(onRegular->getCount(), ip);
        EXPECT_EQ(onGeneral->getCount(), ip);
        EXPECT_EQ(onRegular->getCoordinate().matrix(), doubles({0.5 * i0, 10. + 2. * i1}).matrix());
        EXPECT_EQ(onGeneral->getCoordinate().matrix(), doubles({(*mesh0)(i0), (*mesh1)(i1)}).matrix());
        onRegular->next();
        onGeneral->next();
    }
    EXPECT_FALSE(onRegular->isValid());
    EXPECT_FALSE(onGeneral->isValid());
    // Stepping an exhausted iterator must be harmless, as loops with a stride may go on past the
    // end.
    onRegular->next();
    EXPECT_FALSE(onRegular->isValid()) << "stays invalid";
}

TEST(FullGridIterator, StartsAfterItsJumpAndResetsToIt) {
    const Murvex::RegularSpaceGrid grid(doubles({0., 0.}), doubles({1., 1.}), sizes({2, 1}));
    // Six points in 3 x 2: number 4 = 1 + 3 x 1 has indices (1, 1). A start at 6, the number of
    // points, is already past the end.
    std::shared_ptr<GridIterator> fromFour = grid.getGridIteratorInc(4);
    ASSERT_TRUE(fromFour->isValid());
    EXPECT_EQ(fromFour->getCoordinate().matrix(), doubles({1., 1.}).matrix());
    EXPECT_EQ(fromFour->getCount(), 4);
    EXPECT_FALSE(grid.getGridIteratorInc(6)->isValid());

    std::shared_ptr<GridIterator> fromTwo = grid.getGridIteratorInc(2);
    fromTwo->nextInc(10);
    EXPECT_FALSE(fromTwo->isValid());
    // Reset returns to the starting offset given at creation, not to point 0.
    fromTwo->reset();
    ASSERT_TRUE(fromTwo->isValid());
    EXPECT_EQ(fromTwo->getCount(), 2);
    EXPECT_EQ(fromTwo->getCoordinate().matrix(), doubles({2., 0.}).matrix());
}

// Unlike the starting offset above, a share set by jumpToAndInc is forgotten on reset. Rank 2 of 3
// has [7, 10), so the jump of 1 leads to point 8, yet the walk after reset covers the whole grid.
// A caller that wants its share again must call jumpToAndInc again.
TEST(FullGridIterator, ResetDropsTheShare) {
    Murvex::FullRegularGridIterator iterator(doubles({0.}), doubles({1.}), sizes({10}));
    iterator.jumpToAndInc(2, 3, 1);
    EXPECT_EQ(iterator.getCount(), 8);
    iterator.reset();
    EXPECT_EQ(iterator.getNbPointRelative(), 10);
    EXPECT_EQ(walk(iterator), range(0, 10));
}

TEST(FullGridIterator, NextIncStopsAtTheEndOfTheShare) {
    Murvex::FullRegularGridIterator iterator(doubles({0.}), doubles({1.}), sizes({10}));
    iterator.jumpToAndInc(0, 2, 0);  // [0, 5)
    iterator.nextInc(3);
    EXPECT_EQ(iterator.getCount(), 3);
    // From 3, a step of 3 would reach 6, but the position stops at 5, the excluded end of the
    // share.
    iterator.nextInc(3);
    EXPECT_FALSE(iterator.isValid());
    EXPECT_EQ(iterator.getCount(), 5) << "one step past the share, then no more";
}

// The number of points is a product over the dimensions, which is 1 when there are none. A grid
// without points is a different case, tested next.
TEST(FullGridIterator, WithoutDimensionVisitsOnePointThenStops) {
    Murvex::FullRegularGridIterator iterator{Eigen::ArrayXd(), Eigen::ArrayXd(), Eigen::ArrayXi()};
    ASSERT_TRUE(iterator.isValid());
    EXPECT_EQ(iterator.getCount(), 0);
    EXPECT_EQ(iterator.getCoordinate().size(), 0);
    iterator.next();
    EXPECT_FALSE(iterator.isValid());
}

TEST(FullGridIterator, GridsWithoutPointGiveInvalidIterators) {
    const Murvex::RegularSpaceGrid regular;
    const Murvex::GeneralSpaceGrid general;
    const Murvex::GeneralSpaceGrid emptyMesh({std::make_shared<Eigen::ArrayXd>()});
    // The casts give the three pointers one common type, which the braced list needs in order to
    // be deduced.
    for (const Murvex::SpaceGrid* grid : {static_cast<const Murvex::SpaceGrid*>(&regular),
                                          static_cast<const Murvex::SpaceGrid*>(&general),
                                          static_cast<const Murvex::SpaceGrid*>(&emptyMesh)}) {
        ASSERT_EQ(grid->getNbPoints(), 0u);
        std::shared_ptr<GridIterator> iterator = grid->getGridIterator();
        EXPECT_FALSE(iterator->isValid()) << "a walk over no point must not hand out point 0";
        EXPECT_EQ(iterator->getNbPointRelative(), 0);
        // Reset must not turn an empty walk into a valid one; a loop after it would otherwise read
        // a point that does not exist.
        iterator->reset();
        EXPECT_FALSE(iterator->isValid());
        EXPECT_FALSE(grid->getGridIteratorInc(0)->isValid());
    }
}

// Validity here does not follow from the relative point count, which is 0; iterators obtained from
// a grid without points behave differently and are invalid from the start.
TEST(FullGridIterator, DefaultConstructedIteratorsStartValid) {
    EXPECT_TRUE(Murvex::FullRegularGridIterator().isValid());
    EXPECT_TRUE(Murvex::FullGeneralGridIterator().isValid());
    EXPECT_EQ(Murvex::FullGeneralGridIterator().getCount(), 0);
    EXPECT_EQ(Murvex::FullGeneralGridIterator().getNbPointRelative(), 0);
}

/// Each thread of a real parallel region walks its turn of the points.
std::vector<int> visitsByThreadTurns(const Murvex::SpaceGrid& grid, int nbThreads) {
    std::vector<int> visits(grid.getNbPoints(), 0);
    std::vector<int> visitor(grid.getNbPoints(), -1);
    // Holds an exception thrown inside the region, because one that escaped a thread there would
    // end the program.
    Murvex::OmpExceptionHolder failure;
    {
        Murvex::ParallelSection section;
#pragma omp parallel num_threads(nbThreads)
        failure.run([&] {
            const int iThread = omp_get_thread_num();
            // The runtime may grant fewer threads than asked for. The stride must be the real team
            // size, or the turns of the absent threads would never be visited.
            const int nbTeam = omp_get_num_threads();
            std::shared_ptr<GridIterator> iterator = grid.getGridIterator();
            // Rank 0 of one process keeps the whole grid as the share, so the thread number is the
            // only offset.
            iterator->jumpToAndInc(0, 1, iThread);
            while (iterator->isValid()) {
                const int ip = iterator->getCount();
                if (ip % nbTeam != iThread) throw std::logic_error("point " + std::to_string(ip) + " out of turn");
                ++visits[ip];  // disjoint: point ip belongs to thread ip mod nbTeam only
                iterator->nextInc(nbTeam);
            }
        });
    }
    // Thrown on the calling thread once the region has closed, so the test fails with the message
    // of the point out of turn.
    failure.rethrow();
    return visits;
}

TEST(FullGridIterator, ThreadTurnsVisitEveryPointOnce) {
    const Murvex::RegularSpaceGrid regular(doubles({0., 0., 0.}), doubles({1., 1., 1.}), sizes({4, 2, 3}));  // 60
    auto mesh = std::make_shared<Eigen::ArrayXd>(doubles({0., 1., 3., 7., 8., 9., 11.}));
    const Murvex::GeneralSpaceGrid general({mesh, mesh});  // 49
    // With 7 threads on the 7 x 7 grid, each thread keeps one index in dimension 0 and moves only
    // in dimension 1. With 64, more than either grid has points, the last threads start past the
    // end and visit nothing.
    for (int nbThreads : {1, 2, 3, 4, 7, 64}) {
        for (const Murvex::SpaceGrid* grid : {static_cast<const Murvex::SpaceGrid*>(&regular),
                                              static_cast<const Murvex::SpaceGrid*>(&general)}) {
            const std::vector<int> visits = visitsByThreadTurns(*grid, nbThreads);
            EXPECT_EQ(visits, std::vector<int>(grid->getNbPoints(), 1)) << nbThreads << " threads";
        }
    }
}

TEST(FullGridIterator, ThreadTurnsWithIncrementedIteratorsVisitEveryPointOnce) {
    const Murvex::RegularSpaceGrid grid(doubles({0., 0.}), doubles({1., 1.}), sizes({4, 2}));  // 15 points
    // The turns run one after another here, so the counts do not depend on the runtime's thread
    // limits. With 16 turns over 15 points, the last turn starts at 15 and is empty.
    for (int nbThreads : {1, 2, 4, 15, 16}) {
        std::vector<int> visits(grid.getNbPoints(), 0);
        for (int iThread = 0; iThread < nbThreads; ++iThread) {
            std::shared_ptr<GridIterator> iterator = grid.getGridIteratorInc(iThread);
            while (iterator->isValid()) {
                EXPECT_EQ(iterator->getCount() % nbThreads, iThread);
                ++visits[iterator->getCount()];
                iterator->nextInc(nbThreads);
            }
        }
        EXPECT_EQ(visits, std::vector<int>(grid.getNbPoints(), 1)) << nbThreads << " threads";
    }
}

TEST(FullGridIterator, SharesOfAllRanksCoverTheGridInOrder) {
    for (int nbPoints : {1, 2, 10, 17}) {
        // Twenty processes exceed each point count, so the last ranks get empty shares of size
        // nbPoints / nbProcesses = 0.
        for (int nbProcesses : {1, 2, 3, 5, 20}) {
            std::vector<int> all;
            for (int rank = 0; rank < nbProcesses; ++rank) {
                Murvex::FullRegularGridIterator iterator(doubles({0.}), doubles({1.}), sizes({nbPoints}));
                iterator.jumpToAndInc(rank, nbProcesses, 0);
                const int size = iterator.getNbPointRelative();
                EXPECT_TRUE(size == nbPoints / nbProcesses || size == nbPoints / nbProcesses + 1);
                const std::vector<int> share = walk(iterator);
                EXPECT_EQ(static_cast<int>(share.size()), size);
                all.insert(all.end(), share.begin(), share.end());
            }
            // Shares are joined in rank order, so equality with the full range rules out gaps,
            // overlaps and shares out of order in one comparison.
            EXPECT_EQ(all, range(0, nbPoints)) << nbPoints << " points, " << nbProcesses << " processes";
        }
    }
}

} // namespace
