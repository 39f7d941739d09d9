/*
 * Checks sparse grids with and without boundary points, from construction through iteration down
 * to the geometry helpers. A grid keeps a data set that maps each level to its positions and each
 * position to a point number, and the numbering and iterator tests compare it with what
 * coordinatesByNumber or a walk reports. Two orders must be kept apart: point numbers are given
 * depth first at construction, while iterators follow the order of the data set. The case structs
 * feed parameterised tests whose bodies rebuild the grid or iterator for each case, so no state
 * passes between them.
 */
#include "grids/sparse/SparseSpaceGrid.h"

#include <omp.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/sparse/SparseGeometry.h"
#include "grids/sparse/SparseGridBoundIterator.h"
#include "grids/sparse/SparseGridNoBoundIterator.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "tests/common/ExpectThrow.h"
#include "tests/grids/GridTestHelpers.h"
#include "tests/grids/sparse/SparseGridTestHelpers.h"

namespace {

using Murvex::LevelIndex;
using Murvex::LevelPointMap;
using Murvex::PositionIndex;
using Murvex::SonTable;
using Murvex::SparseSpaceGrid;
using Murvex::SparseSpaceGridBound;
using Murvex::SparseSpaceGridNoBound;
using Murvex::test::throwsMessage;
using gridtest::doubles;
using sparsetest::makeGrid;
using sparsetest::coordinatesByNumber;

using sparsetest::levels;
using sparsetest::positions;

/// Point number of (level, position) in the grid's data set.
int numberOf(const SparseSpaceGrid& grid, const LevelIndex& level, const PositionIndex& position) {
    return static_cast<int>(grid.getDataSet()->at(level).at(position));
}

// ---------------------------------------------------------------- numbering

struct NumberingCase {
    const char* name;
    bool withBoundary;
    // Sets the bound on the weighted level sum: in d dimensions a level is admitted when the sum
    // of weight times level is at most levelMax + d - 1. For levelMax 2 and weights {1., 1.} the
    // bound is 3, which admits (1,1), (2,1) and (1,2).
    int levelMax;
    std::vector<double> weight;
    std::vector<std::vector<double>> coordinates; // by point number
};

class SparseNumbering : public ::testing::TestWithParam<NumberingCase> {};

Eigen::ArrayXd fromVector(const std::vector<double>& values) {
    // The map only views the vector's storage; converting it to the returned ArrayXd copies the
    // values, so the result may outlive the argument. An empty vector gives an array of length 0.
    return Eigen::Map<const Eigen::ArrayXd>(values.data(), static_cast<Eigen::Index>(values.size()));
}

TEST_P(SparseNumbering, NumbersPointsDepthFirst) {
    const NumberingCase& c = GetParam();
    const auto grid = makeGrid(c.withBoundary, c.levelMax, fromVector(c.weight));
    // Has to be fatal, because the loop below indexes both lists by point number and would run
    // past the shorter one.
    ASSERT_EQ(grid->getNbPoints(), c.coordinates.size());
    const std::vector<Eigen::ArrayXd> coordinates = coordinatesByNumber(*grid);
    for (size_t ip = 0; ip < c.coordinates.size(); ++ip) {
        EXPECT_TRUE((coordinates[ip] == fromVector(c.coordinates[ip])).all())
            << "point " << ip << " is at " << coordinates[ip].transpose();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Construction, SparseNumbering,
    ::testing::Values(
        NumberingCase{"BoundOneDimLevel1", true, 1, {1.}, {{0.}, {1.}, {0.5}}},
        NumberingCase{"BoundOneDimLevel2", true, 2, {1.}, {{0.}, {1.}, {0.5}, {0.25}, {0.75}}},
        NumberingCase{"NoBoundOneDimLevel2", false, 2, {1.}, {{0.5}, {0.25}, {0.75}}},
        NumberingCase{"NoBoundOneDimLevel3",
                      false,
                      3,
                      {1.},
                      {{0.5}, {0.25}, {0.125}, {0.375}, {0.75}, {0.625}, {0.875}}},
        NumberingCase{"NoBoundTwoDimLevel1", false, 1, {1., 1.}, {{0.5, 0.5}}},
        NumberingCase{"NoBoundTwoDimLevel2",
                      false,
                      2,
                      {1., 1.},
                      {{0.5, 0.5}, {0.25, 0.5}, {0.75, 0.5}, {0.5, 0.25}, {0.5, 0.75}}},
        NumberingCase{"BoundTwoDimLevel2",
                      true,
                      2,
                      {1., 1.},
                      {{0., 0.},    {1., 0.},    {0.5, 0.},    {0.25, 0.},   {0.75, 0.},   {0., 1.},    {1., 1.},
                       {0.5, 1.},   {0.25, 1.},  {0.75, 1.},   {0., 0.5},    {1., 0.5},    {0.5, 0.5},  {0.25, 0.5},
                       {0.75, 0.5}, {0., 0.25},  {1., 0.25},   {0.5, 0.25},  {0., 0.75},   {1., 0.75},  {0.5, 0.75}}},
        NumberingCase{"BoundWeightsOneTwoLevel3",
                      true,
                      3,
                      {1., 2.},
                      {{0., 0.}, {1., 0.}, {0.5, 0.}, {0.25, 0.}, {0.75, 0.}, {0., 1.}, {1., 1.}, {0.5, 1.},
                       {0.25, 1.}, {0.75, 1.}, {0., 0.5}, {1., 0.5}, {0.5, 0.5}, {0.25, 0.5}, {0.75, 0.5}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SparseSpaceGrid, WeightsOneTwoAdmitOnlyLevelsWithinTheBound) {
    // The bound is 3 + 2 - 1 = 4. Level (1,1) sums to 3 and (2,1) to 4, while (3,1) and (1,2) both
    // reach 5 and stay out.
    const SparseSpaceGridNoBound grid(3, doubles({1., 2.}), 1);
    std::vector<LevelIndex> keys;
    for (const auto& level : *grid.getDataSet()) keys.push_back(level.first);
    ASSERT_EQ(keys.size(), 2U);
    EXPECT_TRUE((keys[0] == levels({1, 1})).all());
    EXPECT_TRUE((keys[1] == levels({2, 1})).all());
}

TEST(SparseSpaceGrid, WeightedSumJustAboveTheBoundStillAdmitsTheLevel) {
    // 1.1 + nine times 0.1 is 2.000000000000001, above the bound 2 by a few eps.
    const SparseSpaceGridNoBound grid(1, doubles({0.1, 1.}), 1);
    // The ten admitted levels hold 1 + 2 + 4 + ... + 512 = 1023 points. Level 11 sums to 2.1, far
    // beyond a rounding error.
    EXPECT_EQ(grid.getDataSet()->count(levels({10, 1})), 1U);
    EXPECT_EQ(grid.getDataSet()->count(levels({11, 1})), 0U);
    EXPECT_EQ(grid.getNbPoints(), 1023U);
}

// The weight 1.5 makes the level set uneven in its directions. Lowering one component of a stored
// level by one must lead to another stored level; checking single steps suffices, since repeated
// steps reach the all-ones level.
TEST(SparseSpaceGrid, EveryPointNumberOccursOnceAndTheLevelSetIsClosedDownwards) {
    for (bool withBoundary : {true, false}) {
        const auto grid = makeGrid(withBoundary, 4, doubles({1., 1.5, 1.}));
        std::set<size_t> numbers;
        for (const auto& level : *grid->getDataSet()) {
            for (Eigen::Index id = 0; id < level.first.size(); ++id) {
                if (level.first(id) > 1) {
                    LevelIndex father = level.first;
                    --father(id);
                    EXPECT_EQ(grid->getDataSet()->count(father), 1U);
                }
            }
            for (const auto& point : level.second) numbers.insert(point.second);
        }
        // As many distinct numbers as points, the largest being the count minus one, means that
        // the numbers are exactly 0 to getNbPoints() - 1.
        EXPECT_EQ(numbers.size(), grid->getNbPoints());
        EXPECT_EQ(*numbers.rbegin(), grid->getNbPoints() - 1);
    }
}

TEST(SparseSpaceGrid, BoxFormMapsTheUnitCoordinates) {
    // A unit coordinate u maps to low + u * size. On level 1 with boundary, positions 0, 1 and 2
    // stand for 0., 0.5 and 1., so positions (2,0) give 2 + 1 * 3 = 5 and -1 + 0 * 2 = -1.
    const SparseSpaceGridBound grid(doubles({2., -1.}), doubles({3., 2.}), 1, doubles({1., 1.}), 1);
    const std::vector<Eigen::ArrayXd> coordinates = coordinatesByNumber(grid);
    ASSERT_EQ(coordinates.size(), 9U);
    EXPECT_TRUE((coordinates[numberOf(grid, levels({1, 1}), positions({2, 0}))] == doubles({5., -1.})).all());
    EXPECT_TRUE((coordinates[grid.getRoot()] == doubles({3.5, 0.})).all());
    const auto extremes = grid.getExtremeValues();
    ASSERT_EQ(extremes.size(), 2U);
    EXPECT_EQ(extremes[0][0], 2.);
    EXPECT_EQ(extremes[0][1], 5.);
    EXPECT_EQ(extremes[1][0], -1.);
    EXPECT_EQ(extremes[1][1], 1.);
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    const char* name;
    bool withBoundary;
    std::vector<double> lowValues;
    std::vector<double> sizeDomain;
    int levelMax;
    std::vector<double> weight;
    // Text after the constructor's name; the test puts the name of the chosen grid kind in front
    // of it.
    const char* message;
};

class SparseRefusal : public ::testing::TestWithParam<RefusalCase> {};

void makeGridOnBox(const RefusalCase& c) {
    if (c.withBoundary) {
        SparseSpaceGridBound(fromVector(c.lowValues), fromVector(c.sizeDomain), c.levelMax, fromVector(c.weight), 1);
    } else {
        SparseSpaceGridNoBound(fromVector(c.lowValues), fromVector(c.sizeDomain), c.levelMax, fromVector(c.weight), 1);
    }
}

TEST_P(SparseRefusal, RaisesBeforeBuilding) {
    const RefusalCase& c = GetParam();
    const char* kind = c.withBoundary ? "SparseSpaceGridBound" : "SparseSpaceGridNoBound";
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { makeGridOnBox(c); },
                                                     std::string("In ") + kind + "::" + kind + ": " + c.message));
}

// INT_MAX as levelMax has to end at the same level limit as 22, so the bound must not wrap around.
// With weight 1e-300 the first direction adds almost nothing towards the bound 2 + 2 - 1 = 3, and
// only the level limit stops it. Six directions at levelMax 20 exceed 2147483647 points, the
// largest 32-bit signed value, which matters because numberOf casts point numbers to int.
INSTANTIATE_TEST_SUITE_P(
    Construction, SparseRefusal,
    ::testing::Values(
        RefusalCase{"EmptyWeight", true, {}, {}, 2, {}, "the weight is empty, expected one entry per dimension"},
        RefusalCase{"ShortLowerBounds", false, {0.}, {1., 1.}, 2, {1., 1.},
                    "1 lower bounds, 2 domain sizes and 2 weights, expected equal lengths"},
        RefusalCase{"LongWeight", true, {0.}, {1.}, 2, {1., 1.},
                    "1 lower bounds, 1 domain sizes and 2 weights, expected equal lengths"},
        RefusalCase{"ZeroWeight", false, {0., 0.}, {1., 1.}, 2, {1., 0.},
                    "weight 1 is 0, expected a positive finite number"},
        RefusalCase{"NegativeWeight", true, {0.}, {1.}, 2, {-1.}, "weight 0 is -1, expected a positive finite number"},
        RefusalCase{"NaNWeight", true, {0.}, {1.}, 2, {std::numeric_limits<double>::quiet_NaN()},
                    "weight 0 is nan, expected a positive finite number"},
        RefusalCase{"NoLevel", false, {0.}, {1.}, 1, {2.},
                    "maximum level 1 admits no level, the all-ones level has the weighted sum 2 above the bound 1"},
        RefusalCase{"LevelBeyondTheTables", false, {0.}, {1.}, 22, {1.},
                    "the level set reaches level 22 in direction 0, the highest level is 21"},
        RefusalCase{"HugeLevelDoesNotOverflow", true, {0.}, {1.}, std::numeric_limits<int>::max(), {1.},
                    "the level set reaches level 22 in direction 0, the highest level is 21"},
        RefusalCase{"TinyWeightEndsAtTheLevelLimit", false, {0., 0.}, {1., 1.}, 2, {1e-300, 1.},
                    "the level set reaches level 22 in direction 0, the highest level is 21"},
        RefusalCase{"TooManyPoints", true, {0., 0., 0., 0., 0., 0.}, {1., 1., 1., 1., 1., 1.}, 20, {1., 1., 1., 1., 1., 1.},
                    "the grid would have more than 2147483647 points"}),
    [](const auto& info) { return std::string(info.param.name); });

// A levelMax below one is reported twice: by the exception, whose text ends in a space, and by a
// printed line that adds a newline.
TEST(SparseSpaceGrid, LevelBelowOnePrintsAndRaises) {
    for (bool withBoundary : {true, false}) {
        for (int level : {0, -1}) {
            // GoogleTest allows one stdout capture at a time, so each must be collected before the
            // next one starts.
            testing::internal::CaptureStdout();
            EXPECT_THROW(makeGrid(withBoundary, level, doubles({1.})), std::invalid_argument);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "Level should be above 0 \n");
        }
    }
    testing::internal::CaptureStdout();
    try {
        SparseSpaceGridNoBound(doubles({0.}), doubles({1.}), 0, doubles({1.}), 1);
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "Level should be above 0 ");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Level should be above 0 \n");
}

// ---------------------------------------------------------------- iterators

/// Point numbers from the iterator's position to the end of its share.
std::vector<int> walk(Murvex::GridIterator& iterator) {
    // Uses the iterator up: it is taken by reference and is invalid afterwards. An iterator that
    // is invalid on entry gives an empty list.
    std::vector<int> counts;
    for (; iterator.isValid(); iterator.next()) counts.push_back(iterator.getCount());
    return counts;
}

/// Point numbers of the whole walk of `grid`, in walk order.
std::vector<int> walkOrder(const SparseSpaceGrid& grid) { return walk(*grid.getGridIterator()); }

std::vector<int> slice(const std::vector<int>& values, size_t first, size_t last) {
    return std::vector<int>(values.begin() + first, values.begin() + last);
}

TEST(SparseGridIterator, WalksLevelsInDataSetOrderNotInNumberOrder) {
    const SparseSpaceGridBound grid(1, doubles({1.}), 1);
    // Level 1 positions 0, 1, 2 (numbers 0, 2, 1).
    EXPECT_EQ(walkOrder(grid), (std::vector<int>{0, 2, 1}));
    // The centre is visited second but numbered last, so a walk index must not be used as a point
    // number.
    EXPECT_EQ(grid.getRoot(), 2);
    const SparseSpaceGridNoBound centre(1, doubles({1., 1.}), 1);
    auto iterator = centre.getGridIterator();
    ASSERT_TRUE(iterator->isValid());
    EXPECT_TRUE((iterator->getCoordinate() == doubles({0.5, 0.5})).all());
    iterator->next();
    EXPECT_FALSE(iterator->isValid());
    EXPECT_THROW(iterator->getCount(), std::out_of_range);
    EXPECT_THROW(iterator->getCoordinate(), std::out_of_range);
}

TEST(SparseGridIterator, CoordinatesUseTheBox) {
    const SparseSpaceGridBound grid(doubles({2.}), doubles({3.}), 1, doubles({1.}), 1);
    // The argument counts walk steps and is not a point number: step 2 of the walk 0, 2, 1 is
    // point number 1, at the upper end 2 + 1 * 3 = 5.
    auto iterator = grid.getGridIteratorInc(2);
    ASSERT_TRUE(iterator->isValid());
    EXPECT_EQ(iterator->getCount(), 1);
    EXPECT_EQ(iterator->getCoordinate()(0), 5.);
}

struct SparseShareCase {
    const char* name;
    int rank;
    int nbProcesses;
    int jump;
    size_t first; // walk index of the first point visited
    size_t last;  // end of the share (excluded)
    // Size of the whole share; the jump does not reduce it.
    int nbPointRelative;
};

class SparseShare : public ::testing::TestWithParam<SparseShareCase> {};

/// A one-dimensional data set of 10 points on the levels 1 to 4 (1, 2, 4 and 3
/// points), numbered 9 down to 0 along the walk, so that walk index and point
/// number differ.
std::shared_ptr<LevelPointMap> tenPointDataSet() {
    auto dataSet = std::make_shared<LevelPointMap>();
    const int sizes[4] = {1, 2, 4, 3};
    // Lowered before each use, so the first point gets number 9 and the last gets 0.
    size_t number = 10;
    for (char l = 1; l <= 4; ++l) {
        for (unsigned int p = 0; p < static_cast<unsigned int>(sizes[l - 1]); ++p) {
            (*dataSet)[levels({l})][positions({p})] = --number;
        }
    }
    return dataSet;
}

std::vector<int> reversedRange(size_t first, size_t last) {
    std::vector<int> numbers;
    for (size_t i = first; i < last; ++i) numbers.push_back(9 - static_cast<int>(i));
    return numbers;
}

TEST_P(SparseShare, WalksItsShareOfTheWalk) {
    const SparseShareCase& c = GetParam();
    Murvex::SparseGridNoBoundIterator iterator(tenPointDataSet(), doubles({0.}), doubles({1.}));
    iterator.jumpToAndInc(c.rank, c.nbProcesses, c.jump);
    EXPECT_EQ(iterator.getNbPointRelative(), c.nbPointRelative);
    // When the share is empty or the jump uses it up, there is no current point, and the relative
    // position is left unchecked.
    if (c.first < c.last) {
        EXPECT_EQ(iterator.getRelativePosition(), c.jump);
    }
    EXPECT_EQ(walk(iterator), reversedRange(c.first, c.last));
}

// Ten points among three ranks split as 4, 3 and 3, the remainder going to the lowest rank. Jumps
// count from the start of the share: rank 1 owns walk indices 4 to 6, so jump 2 starts at 6 and
// jump 3 leaves nothing. With twelve ranks there are too few points, and rank 11 gets none.
INSTANTIATE_TEST_SUITE_P(Shares, SparseShare,
                         ::testing::Values(SparseShareCase{"Rank0Of3", 0, 3, 0, 0, 4, 4},
                                           SparseShareCase{"Rank1Of3", 1, 3, 0, 4, 7, 3},
                                           SparseShareCase{"Rank2Of3", 2, 3, 0, 7, 10, 3},
                                           SparseShareCase{"Rank1Of3Jump2", 1, 3, 2, 6, 7, 3},
                                           SparseShareCase{"JumpPastTheShare", 1, 3, 3, 7, 7, 3},
                                           SparseShareCase{"Rank2Of12IsOnePoint", 2, 12, 0, 2, 3, 1},
                                           SparseShareCase{"Rank11Of12IsEmpty", 11, 12, 0, 10, 10, 0},
                                           SparseShareCase{"WholeWalkFrom3", 0, 1, 3, 3, 10, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SparseGridIterator, ShareOfTenWalksThreePointsFromTheFifth) {
    Murvex::SparseGridNoBoundIterator iterator(tenPointDataSet(), doubles({0.}), doubles({1.}));
    iterator.jumpToAndInc(1, 3, 0);
    EXPECT_EQ(iterator.getRelativePosition(), 0);
    // Levels 1 and 2 take walk indices 0 to 2, so index 4 is position 1 of level 3, at (2 * 1 + 1)
    // / 8 = 0.375, and carries number 5.
    EXPECT_EQ(iterator.getCount(), 9 - 4);
    EXPECT_EQ(iterator.getCoordinate()(0), 0.375) << "level 3, position 1";
    iterator.next();
    iterator.next();
    EXPECT_TRUE(iterator.isValid());
    iterator.next();
    EXPECT_FALSE(iterator.isValid());
    // Reset goes back to the start of the walk, not of the share, and keeps the share.
    iterator.reset();
    EXPECT_TRUE(iterator.isValid());
    EXPECT_EQ(iterator.getCount(), 9);
    EXPECT_EQ(iterator.getNbPointRelative(), 3);
    // The relative position is measured from the start of the share at index 4, so index 0 gives 0
    // - 4 = -4. A reset alone therefore does not restart a share.
    EXPECT_EQ(iterator.getRelativePosition(), -4);
}

TEST(SparseGridIterator, ResetMovesByTheConstructionJump) {
    const SparseSpaceGridNoBound grid(3, doubles({1.}), 1);
    const std::vector<int> order = walkOrder(grid);
    auto iterator = grid.getGridIteratorInc(2);
    // Increments add up: 2 from construction plus 3 is index 5. Five more give 10, past the seven
    // points, which invalidates the iterator without raising.
    iterator->nextInc(3);
    EXPECT_EQ(iterator->getCount(), order[5]);
    iterator->nextInc(5);
    EXPECT_FALSE(iterator->isValid());
    // Unlike a share set by jumpToAndInc, the jump given at construction is restored, so the
    // second walk covers indices 2 to 6.
    iterator->reset();
    EXPECT_EQ(iterator->getCount(), order[2]);
    EXPECT_EQ(walk(*iterator), slice(order, 2, 7));
}

TEST(SparseGridIterator, SharesOfThreadsVisitEveryPointOnce) {
    const SparseSpaceGridBound grid(3, doubles({1., 1.}), 1);
    const int nbThreads = 4;
    std::vector<int> visits(grid.getNbPoints(), 0);
    // The threads are simulated one after the other. Each has the whole walk as its share, starts
    // at its own index and moves by 4, so thread 1 takes 1, 5, 9 and so on; the four sequences
    // cover the walk without overlap.
    for (int it = 0; it < nbThreads; ++it) {
        auto iterator = grid.getGridIterator();
        iterator->jumpToAndInc(0, 1, it);
        for (; iterator->isValid(); iterator->nextInc(nbThreads)) ++visits[iterator->getCount()];
    }
    EXPECT_EQ(visits, std::vector<int>(grid.getNbPoints(), 1));
}

TEST(SparseGridIterator, LevelIteratorWalksOneLevelOnly) {
    const SparseSpaceGridNoBound grid(4, doubles({1., 1.}), 1);
    // Level (3,1) has 4 * 1 points. Another level has to follow it in the data set, or an iterator
    // that ran on into the next level would go unnoticed.
    const auto level = grid.getDataSet()->find(levels({3, 1}));
    ASSERT_NE(level, grid.getDataSet()->end());
    ASSERT_NE(std::next(level), grid.getDataSet()->end());
    std::vector<int> expected;
    for (const auto& point : level->second) expected.push_back(static_cast<int>(point.second));
    ASSERT_EQ(expected.size(), 4U);
    EXPECT_EQ(walk(*grid.getLevelGridIterator(level)), expected);
    EXPECT_EQ(walk(*grid.getLevelGridIteratorInc(level, 1)), slice(expected, 1, 4));
    auto share = grid.getLevelGridIterator(level);
    share->jumpToAndInc(1, 2, 0);
    EXPECT_EQ(share->getNbPointRelative(), 2);
    EXPECT_EQ(walk(*share), slice(expected, 2, 4));
}

TEST(SparseGridIterator, DefaultAndEmptyIteratorsStartInvalid) {
    Murvex::SparseGridBoundIterator bound;
    Murvex::SparseGridNoBoundIterator noBound;
    for (Murvex::SparseGridIterator* iterator : {static_cast<Murvex::SparseGridIterator*>(&bound),
                                                 static_cast<Murvex::SparseGridIterator*>(&noBound)}) {
        EXPECT_FALSE(iterator->isValid());
        // Moving or resetting an iterator that has no points must leave it invalid without
        // raising; the getters do raise.
        iterator->next();
        iterator->reset();
        EXPECT_FALSE(iterator->isValid());
        EXPECT_THROW(iterator->getCount(), std::out_of_range);
        EXPECT_THROW(iterator->getCoordinate(), std::out_of_range);
    }
    const SparseSpaceGridBound empty;
    EXPECT_EQ(empty.getNbPoints(), 0U);
    EXPECT_FALSE(empty.getGridIterator()->isValid());
    EXPECT_FALSE(empty.getGridIteratorInc(0)->isValid());
    EXPECT_EQ(empty.getDimension(), 0);
    const auto emptySet = std::make_shared<LevelPointMap>();
    Murvex::SparseGridNoBoundIterator overEmpty(emptySet, doubles({0.}), doubles({1.}));
    EXPECT_FALSE(overEmpty.isValid());
    overEmpty.jumpToAndInc(0, 2, 0);
    EXPECT_FALSE(overEmpty.isValid());
}

TEST(SparseGridIterator, RefusesAShareOfNoProcess) {
    // The process count must be positive and the rank below it. Rank 3 of 2 raises, whereas rank
    // 11 of 12 is a valid request that may yield an empty share.
    const SparseSpaceGridNoBound grid(2, doubles({1.}), 1);
    EXPECT_THROW(grid.getGridIterator()->jumpToAndInc(0, 0, 0), std::invalid_argument);
    EXPECT_THROW(grid.getGridIterator()->jumpToAndInc(3, 2, 0), std::invalid_argument);
}

// ---------------------------------------------------------------- domain

struct InsideCase {
    const char* name;
    double x;
    bool inside;
    bool strictlyInside;
};

class SparseInside : public ::testing::TestWithParam<InsideCase> {};

TEST_P(SparseInside, UsesAbsoluteAndRelativeTolerances) {
    const InsideCase& c = GetParam();
    for (bool withBoundary : {true, false}) {
        const auto grid = makeGrid(withBoundary, 2, doubles({1.}));
        EXPECT_EQ(grid->isInside(doubles({c.x})), c.inside) << "x = " << c.x;
        EXPECT_EQ(grid->isStrictlyInside(doubles({c.x})), c.strictlyInside) << "x = " << c.x;
    }
}

// The tolerance lies between 1e-13, still accepted beyond either end, and 1e-12, refused. The
// value 1. - 1e-16 rounds to the double just below 1.; it is less than the end and yet not
// strictly inside, so the strict test keeps a margin too.
INSTANTIATE_TEST_SUITE_P(UnitInterval, SparseInside,
                         ::testing::Values(InsideCase{"Centre", 0.5, true, true},
                                           InsideCase{"JustAboveWithinTolerance", 1. + 1e-13, true, false},
                                           InsideCase{"AboveTheTolerance", 1. + 1e-12, false, false},
                                           InsideCase{"JustBelowTheUpperEnd", 1. - 1e-16, true, false},
                                           InsideCase{"LowerEnd", 0., true, false},
                                           InsideCase{"JustBelowTheLowerEnd", -1e-13, true, false},
                                           InsideCase{"BelowTheLowerEnd", -1e-12, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SparseSpaceGrid, TruncatesIntoTheDomain) {
    const SparseSpaceGridBound grid(2, doubles({1., 1., 1.}), 1);
    Eigen::ArrayXd point = doubles({-0.5, 2., 0.3});
    grid.truncatePoint(point);
    EXPECT_TRUE((point == doubles({0., 1., 0.3})).all());
    // A point without coordinates has none outside the domain, so it counts as inside even for
    // this three-dimensional grid.
    EXPECT_TRUE(grid.isInside(Eigen::ArrayXd()));
}

// ---------------------------------------------------------------- geometry

struct AncestorCase {
    const char* name;
    bool withBoundary;
    char level;
    unsigned int position;
    char ancestorLevel;
    unsigned int ancestorPosition;
};

class OppositeAncestor : public ::testing::TestWithParam<AncestorCase> {};

// The support of a point reaches one step of its level to either side. One end is the point's
// father, and the functions find the other. Level 3 position 1 lies at 0.375 with support 0.25 to
// 0.5; the father is 0.25, so the answer is 0.5 on level 1.
TEST_P(OppositeAncestor, IsAtTheFarEndOfTheSupport) {
    const AncestorCase& c = GetParam();
    // Both arguments are overwritten with the result, hence the copies of the constant case.
    char level = c.level;
    unsigned int position = c.position;
    if (c.withBoundary) {
        Murvex::oppositeAncestorBound(level, position);
    } else {
        Murvex::oppositeAncestorNoBound(level, position);
    }
    EXPECT_EQ(static_cast<int>(level), static_cast<int>(c.ancestorLevel));
    EXPECT_EQ(position, c.ancestorPosition);
}

// The centre is position 1 of level 1 with boundary and position 0 without, so Level3Position1
// ends differently in the two kinds. Level 2 position 0 and level 4 position 7 have supports that
// touch 0. and 1., which gives the boundary positions 0 and 2.
INSTANTIATE_TEST_SUITE_P(Geometry, OppositeAncestor,
                         ::testing::Values(AncestorCase{"Level3Position1", true, 3, 1, 1, 1},
                                           AncestorCase{"Level5Position5", true, 5, 5, 3, 1},
                                           AncestorCase{"Level2Position0", true, 2, 0, 1, 0},
                                           AncestorCase{"Level2Position1", true, 2, 1, 1, 2},
                                           AncestorCase{"Level4Position3", true, 4, 3, 1, 1},
                                           AncestorCase{"Level4Position7IsLast", true, 4, 7, 1, 2},
                                           AncestorCase{"NoBoundLevel3Position1", false, 3, 1, 1, 0},
                                           AncestorCase{"NoBoundLevel5Position5", false, 5, 5, 3, 1},
                                           AncestorCase{"NoBoundLevel4Position2", false, 4, 2, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SparseGeometry, UnitCoordinatesOfBothKinds) {
    // From level 2 on both kinds use (2 * p + 1) / 2^l, so level 3 position 1 is 3/8. On level 1
    // positions 0 and 2 are the two ends with boundary, while without it position 0 is the centre.
    EXPECT_TRUE((Murvex::unitCoordinatesBound(levels({1, 1, 3}), positions({0, 2, 1})) == doubles({0., 1., 0.375}))
                    .all());
    EXPECT_TRUE((Murvex::unitCoordinatesNoBound(levels({1, 2, 3}), positions({0, 1, 1})) ==
                 doubles({0.5, 0.75, 0.375}))
                    .all());
    // Levels of a stored data set beyond the tables stay defined.
    EXPECT_EQ(Murvex::unitCoordinatesNoBound(levels({40}), positions({0}))(0), std::ldexp(1., -40));
    // Level l has 2^(l-1) positions, the last being 2^(l-1) - 1. For level 40 that is too large
    // for a 32-bit unsigned int, so the result is the largest unsigned value; level 21 still gives
    // the exact number.
    EXPECT_EQ(Murvex::sparseLastPosition(40), ~0U);
    EXPECT_EQ(Murvex::sparseLastPosition(21), (1U << 20) - 1U);
}

} // namespace
