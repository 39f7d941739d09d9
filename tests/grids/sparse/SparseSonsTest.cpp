/*
 * Checks the tables that link the points of a sparse grid in each direction, and refineLevel,
 * which adds a single level. A table has a row per point number and a column per direction, and
 * its entries are left and right pairs of point numbers. Expected pairs are mostly given by
 * coordinates and turned into numbers, so these tests do not depend on how a grid numbers its
 * points. refineLevel adds points but leaves the tables behind; recomputeSons brings them up to
 * date and returns the number of the root.
 */
#include "grids/sparse/SparseSons.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "tests/common/ScopedThreadCount.h"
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
using Murvex::test::withThreads;
using gridtest::doubles;

using Pair = std::array<int, 2>;
constexpr Pair kNone = {-1, -1};

/// Point number of the point at these unit coordinates, -1 when there is none.
int pointAt(const SparseSpaceGrid& grid, const Eigen::ArrayXd& coordinates) {
    const auto all = sparsetest::coordinatesByNumber(grid);
    for (size_t ip = 0; ip < all.size(); ++ip) {
        // Exact comparison works because the coordinates used are dyadic fractions such as 0.25,
        // which a double holds without rounding.
        if ((all[ip] == coordinates).all()) return static_cast<int>(ip);
    }
    return -1;
}

// When neither point exists the result is {-1, -1}, the same as kNone, so an expected pair has to
// name coordinates that are in the grid.
Pair pairAt(const SparseSpaceGrid& grid, std::initializer_list<double> left, std::initializer_list<double> right) {
    return {pointAt(grid, doubles(left)), pointAt(grid, doubles(right))};
}

TEST(SparseSons, BoundLevelOneHasNoSonsAndItsCentreSeesBothBoundaries) {
    const SparseSpaceGridBound grid(1, doubles({1.}), 1);
    const SonTable& son = *grid.getSonTable();
    ASSERT_EQ(son.rows(), 3);
    ASSERT_EQ(son.cols(), 1);
    // The three points are 0, 0.5 and 1. Sons would be the quarter points of level 2, which this
    // grid does not have.
    for (int ip = 0; ip < 3; ++ip) EXPECT_EQ(son(ip, 0), kNone) << "point " << ip;
    const int centre = pointAt(grid, doubles({0.5}));
    EXPECT_EQ(grid.getRoot(), centre);
    EXPECT_EQ((*grid.getBoundaryNeighbours())(centre, 0), pairAt(grid, {0.}, {1.}));
}

TEST(SparseSons, BoundLevelTwoCentreHasTheQuarterPointsAsSons) {
    const SparseSpaceGridBound grid(2, doubles({1.}), 1);
    const SonTable& son = *grid.getSonTable();
    EXPECT_EQ(son(pointAt(grid, doubles({0.5})), 0), pairAt(grid, {0.25}, {0.75}));
    // Boundary points have no sons in their own direction, and the quarter points are on the
    // deepest level.
    for (double u : {0., 1., 0.25, 0.75}) EXPECT_EQ(son(pointAt(grid, doubles({u})), 0), kNone) << "u = " << u;
}

TEST(SparseSons, NoBoundTwoDimRootHasSonsInBothDirections) {
    const SparseSpaceGridNoBound grid(2, doubles({1., 1.}), 1);
    const SonTable& son = *grid.getSonTable();
    ASSERT_EQ(grid.getRoot(), 0);
    // Column 0 moves along x and column 1 along y, while the other coordinate stays the same.
    EXPECT_EQ(son(0, 0), pairAt(grid, {0.25, 0.5}, {0.75, 0.5}));
    EXPECT_EQ(son(0, 1), pairAt(grid, {0.5, 0.25}, {0.5, 0.75}));
    for (int ip = 1; ip < 5; ++ip) {
        EXPECT_EQ(son(ip, 0), kNone);
        EXPECT_EQ(son(ip, 1), kNone);
    }
}

TEST(SparseSons, BoundTwoDimNeighboursOfCentresInTheirDirection) {
    const SparseSpaceGridBound grid(2, doubles({1., 1.}), 1);
    const SonTable& neighbours = *grid.getBoundaryNeighbours();
    const SonTable& son = *grid.getSonTable();
    // Being a centre is a matter of one direction: (0.5, 0.25) is one along x, so its neighbours
    // in column 0 keep y = 0.25.
    EXPECT_EQ(neighbours(pointAt(grid, doubles({0.5, 0.25})), 0), pairAt(grid, {0., 0.25}, {1., 0.25}));
    EXPECT_EQ(neighbours(pointAt(grid, doubles({0.25, 0.5})), 1), pairAt(grid, {0.25, 0.}, {0.25, 1.}));
    // On the edge x = 0 this point is still a centre along y and has sons there, though none along
    // x.
    EXPECT_EQ(son(pointAt(grid, doubles({0., 0.5})), 1), pairAt(grid, {0., 0.25}, {0., 0.75}));
    EXPECT_EQ(son(pointAt(grid, doubles({0., 0.5})), 0), kNone);
    EXPECT_EQ(son(pointAt(grid, doubles({0.25, 0.5})), 1), kNone) << "level (2, 2) does not exist";
}

// Compares the two tables entry by entry in storage order. The first difference ends the check,
// since a misplaced row would otherwise report nearly every entry.
template <class Grid>
void expectSameTablesForOneAndEightThreads(const Eigen::ArrayXd& weight, int level) {
    const Grid one = withThreads(1, [&] { return Grid(level, weight, 1); });
    const Grid eight = withThreads(8, [&] { return Grid(level, weight, 1); });
    ASSERT_EQ(one.getNbPoints(), eight.getNbPoints());
    EXPECT_EQ(one.getRoot(), eight.getRoot());
    const SonTable& a = *one.getSonTable();
    const SonTable& b = *eight.getSonTable();
    ASSERT_EQ(a.size(), b.size());
    for (Eigen::Index i = 0; i < a.size(); ++i) ASSERT_EQ(a.data()[i], b.data()[i]) << "entry " << i;
}

TEST(SparseSons, TablesDoNotDependOnTheNumberOfThreads) {
    expectSameTablesForOneAndEightThreads<SparseSpaceGridBound>(doubles({1., 1., 1.}), 5);
    expectSameTablesForOneAndEightThreads<SparseSpaceGridNoBound>(doubles({1., 2., 1., 1.}), 5);
    // The template serves both kinds of grid and compares son tables only, so the boundary
    // neighbours are compared here.
    const SparseSpaceGridBound one = withThreads(1, [] { return SparseSpaceGridBound(4, doubles({1., 1.}), 1); });
    const SparseSpaceGridBound eight = withThreads(8, [] { return SparseSpaceGridBound(4, doubles({1., 1.}), 1); });
    const SonTable& a = *one.getBoundaryNeighbours();
    const SonTable& b = *eight.getBoundaryNeighbours();
    for (Eigen::Index i = 0; i < a.size(); ++i) ASSERT_EQ(a.data()[i], b.data()[i]) << "entry " << i;
}

TEST(SparseSons, PointNumberBeyondTheTableRaisesAfterTheRegion) {
    LevelPointMap dataSet;
    // The only point has the number 5, while the call below announces a single point, so its row
    // would lie outside the table.
    dataSet[LevelIndex::Ones(1)][PositionIndex::Zero(1)] = 5;
    SonTable son;
    EXPECT_THROW(Murvex::computeSonsNoBound(dataSet, 1, 1, son), std::invalid_argument);
    EXPECT_EQ(Murvex::computeSonsNoBound(LevelPointMap(), 1, 0, son), -1) << "no root level";
}

// ---------------------------------------------------------------- refineLevel

TEST(SparseRefineLevel, BoundCentreLevelGetsTwoPointsAndStaleTables) {
    SparseSpaceGridBound grid(1, doubles({1.}), 1);
    const auto level = grid.getDataSet()->find(LevelIndex::Ones(1));
    const auto added = grid.refineLevel(level, 0);
    EXPECT_EQ(static_cast<int>(added->first(0)), 2);
    ASSERT_EQ(added->second.size(), 2U);
    // New points continue from the old count: 0 to 2 are taken, so the sons of the centre get 3
    // and 4.
    EXPECT_EQ(added->second.begin()->second, 3U);
    EXPECT_EQ(std::next(added->second.begin())->second, 4U);
    EXPECT_EQ(grid.getNbPoints(), 5U);
    const auto coordinates = sparsetest::coordinatesByNumber(grid);
    EXPECT_EQ(coordinates[3](0), 0.25);
    EXPECT_EQ(coordinates[4](0), 0.75);
    EXPECT_EQ(grid.getSonTable()->rows(), 3) << "the son table waits for recomputeSons";
    // The rebuilt table has rows for points 3 and 4, and the returned root is still the centre,
    // number 2.
    EXPECT_EQ(grid.recomputeSons(), 2);
    EXPECT_EQ((*grid.getSonTable())(2, 0), (Pair{3, 4}));
}

TEST(SparseRefineLevel, NoBoundTwoDimNumbersSonsInParentOrder) {
    SparseSpaceGridNoBound grid(2, doubles({1., 1.}), 1);
    LevelIndex key(2);
    key << 2, 1;
    const auto added = grid.refineLevel(grid.getDataSet()->find(key), 1);
    std::vector<std::pair<std::vector<unsigned int>, size_t>> points;
    for (const auto& point : added->second) points.push_back({{point.first(0), point.first(1)}, point.second});
    // Along the refined direction a parent at position p has its sons at 2p and 2p + 1. Parent (0,
    // 0) gives (0, 0) and (0, 1), then (1, 0) gives (1, 0) and (1, 1), numbered from 5, the old
    // point count.
    const std::vector<std::pair<std::vector<unsigned int>, size_t>> expected = {
        {{0, 0}, 5}, {{0, 1}, 6}, {{1, 0}, 7}, {{1, 1}, 8}};
    EXPECT_EQ(points, expected);
    EXPECT_EQ(grid.getNbPoints(), 9U);
}

TEST(SparseRefineLevel, TablesAfterRefinementEqualThoseOfTheBuiltGrid) {
    // Refining (1, 1) upward to level 2 in one direction gives the grid of level 2 with weights (1, 2)
    // plus level (1, 2): its son tables must describe the new points.
    SparseSpaceGridBound grid(1, doubles({1., 1.}), 1);
    const auto root = grid.getDataSet()->find(LevelIndex::Ones(2));
    grid.refineLevel(root, 0);
    grid.refineLevel(grid.getDataSet()->find(LevelIndex::Ones(2)), 1);
    grid.recomputeSons();
    const SonTable& son = *grid.getSonTable();
    EXPECT_EQ(son(pointAt(grid, doubles({0.5, 0.5})), 0), pairAt(grid, {0.25, 0.5}, {0.75, 0.5}));
    EXPECT_EQ(son(pointAt(grid, doubles({0.5, 0.5})), 1), pairAt(grid, {0.5, 0.25}, {0.5, 0.75}));
    // This point of level (1, 1) lies on the edge x = 1, and level (1, 2) gives it sons along y
    // just as it does for the centre.
    EXPECT_EQ(son(pointAt(grid, doubles({1., 0.5})), 1), pairAt(grid, {1., 0.25}, {1., 0.75}));
    EXPECT_EQ((*grid.getBoundaryNeighbours())(pointAt(grid, doubles({0.5, 0.25})), 0),
              pairAt(grid, {0., 0.25}, {1., 0.25}));
}

TEST(SparseRefineLevel, RefusesLevelsBeyondTheLimitAndKeepsExistingLevels) {
    SparseSpaceGridNoBound grid(2, doubles({1.}), 1);
    const auto root = grid.getDataSet()->find(LevelIndex::Ones(1));
    const auto existing = grid.refineLevel(root, 0);
    EXPECT_EQ(static_cast<int>(existing->first(0)), 2);
    EXPECT_EQ(grid.getNbPoints(), 3U) << "an existing son level is returned unchanged";
    // The grid has one direction, number 0, so direction 1 is out of range.
    EXPECT_THROW(grid.refineLevel(root, 1), std::invalid_argument);
    // A data set whose only level is the highest one.
    LevelIndex top(1);
    top << 21;
    auto dataSet = std::make_shared<LevelPointMap>();
    (*dataSet)[top][PositionIndex::Zero(1)] = 0;
    // Putting the grid together from ready parts reaches level 21 with one point, without building
    // the levels below it. The root is -1 because there is no level 1. A son would be on level 22,
    // past the limit.
    SparseSpaceGridNoBound deep(doubles({0.}), doubles({1.}), 21, doubles({1.}), dataSet, 1, 1,
                                std::make_shared<SonTable>(), -1);
    EXPECT_THROW(deep.refineLevel(dataSet->find(top), 0), std::invalid_argument);
    EXPECT_EQ(deep.getNbPoints(), 1U);
}

TEST(SparseRefineLevel, CopiesAndIteratorsMadeBeforeKeepTheOldPoints) {
    SparseSpaceGridNoBound grid(2, doubles({1., 1.}), 1);
    const SparseSpaceGridNoBound copy(grid);
    EXPECT_EQ(copy.getDataSet(), grid.getDataSet()) << "a copy shares the data set";
    EXPECT_EQ(copy.getSonTable().get(), grid.getSonTable().get());
    auto iterator = grid.getGridIterator();
    const auto oldSons = grid.getSonTable();
    LevelIndex key(2);
    key << 2, 1;
    // The copy and the iterator share the data set at this point, so the grid has to take one of
    // its own before it adds level (3, 1) with 4 points.
    grid.refineLevel(grid.getDataSet()->find(key), 0);
    grid.recomputeSons();
    EXPECT_NE(copy.getDataSet(), grid.getDataSet());
    EXPECT_EQ(copy.getDataSet()->size(), 3U);
    EXPECT_EQ(grid.getDataSet()->size(), 4U);
    EXPECT_EQ(copy.getNbPoints(), 5U);
    // oldSons is the table the copy still uses: recomputeSons must write to a new one, or the copy
    // would get 9 rows for its 5 points.
    EXPECT_EQ(oldSons->rows(), 5) << "tables shared with the copy are not rewritten";
    EXPECT_EQ(grid.getSonTable()->rows(), 9);
    int nbVisited = 0;
    for (; iterator->isValid(); iterator->next()) ++nbVisited;
    EXPECT_EQ(nbVisited, 5);
}

TEST(SparseRefineLevel, ReaderFormSharesWhatItIsGiven) {
    const SparseSpaceGridBound built(2, doubles({1., 1.}), 3);
    // This constructor takes finished parts. The equal pointers below show that it keeps the given
    // data set and neighbour table instead of copying or rebuilding them.
    const SparseSpaceGridBound read(built.getLowValues(), built.getSizeDomain(), built.getLevelMax(),
                                    built.getWeight(), built.getDataSet(), built.getNbPoints(), built.getDegree(),
                                    built.getSonTable(), built.getBoundaryNeighbours(), built.getRoot());
    EXPECT_EQ(read.getDataSet(), built.getDataSet());
    EXPECT_EQ(read.getBoundaryNeighbours().get(), built.getBoundaryNeighbours().get());
    EXPECT_EQ(read.getNbPoints(), 21U);
    EXPECT_EQ(read.getRoot(), built.getRoot());
    EXPECT_EQ(read.getDegree(), 3U);
}

} // namespace
