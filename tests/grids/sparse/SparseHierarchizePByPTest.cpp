/*
 * Checks that computing hierarchical surpluses for a chosen set of points gives the same numbers
 * as the in-place transform of the entire grid. A parameterised fixture builds a grid, samples a
 * function into `nodal` and transforms a copy into `whole`, which serves as the reference. The
 * tests feed `nodal` to the list form, the level form and their row-wise variants, with prefilled
 * output arrays so that an unwritten or wrongly written entry shows. Separate tests pin a few
 * surpluses by hand and check that a bad degree, array length or point number raises
 * std::invalid_argument.
 */
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "tests/common/ExpectThrow.h"
#include "tests/common/ScopedThreadCount.h"
#include "tests/grids/GridTestHelpers.h"
#include "tests/grids/sparse/SparseGridTestHelpers.h"

namespace {

using Murvex::LevelPointMap;
using Murvex::SparsePoint;
using Murvex::SparseSpaceGrid;
using Murvex::test::withThreads;
using Murvex::test::throwsMessage;
using gridtest::doubles;
using sparsetest::makeGrid;
using sparsetest::nodalValues;

/// The point-by-point and the whole-grid forms group the same sums differently.
constexpr double kAgreementTolerance = 1e-12;

// Flattens the data set, a map from level to a map from position to number, into one list. The
// order is that of the two maps, so a point's place in the list need not equal its number; results
// have to be looked up through `point.point`.
std::vector<SparsePoint> allPoints(const SparseSpaceGrid& grid) {
    std::vector<SparsePoint> points;
    for (const auto& level : *grid.getDataSet()) {
        for (const auto& point : level.second) {
            points.push_back({static_cast<int>(point.second), point.first, level.first});
        }
    }
    return points;
}

// The sine of the coordinate sum keeps this from being a plain product over the directions, so its
// surpluses are not simply products of one-dimensional ones.
double smooth(const Eigen::ArrayXd& x) {
    double value = 1.;
    for (int id = 0; id < x.size(); ++id) value *= std::exp(0.7 * x(id)) + x(id) * x(id) * x(id);
    return value + std::sin(x.sum());
}

// The length of `weight` sets the number of dimensions: {1., 1., 1.} gives a three-dimensional
// grid.
struct PByPCase {
    const char* name;
    bool withBoundary;
    size_t degree;
    int levelMax;
    std::vector<double> weight;
};

class PointByPoint : public ::testing::TestWithParam<PByPCase> {
protected:
    // toHierarchize overwrites its argument, so `whole` starts as a copy and `nodal` keeps the
    // values that the point-by-point calls need as input.
    void SetUp() override {
        const PByPCase& c = GetParam();
        grid = makeGrid(c.withBoundary, c.levelMax,
                        Eigen::Map<const Eigen::ArrayXd>(c.weight.data(), c.weight.size()), c.degree);
        nodal = nodalValues(*grid, smooth);
        whole = nodal;
        grid->toHierarchize(whole);
    }

    std::unique_ptr<SparseSpaceGrid> grid;
    Eigen::ArrayXd nodal;
    Eigen::ArrayXd whole;
};

TEST_P(PointByPoint, ListOfAllPointsGivesTheWholeGridSurplusesWithOneAndEightThreads) {
    // 1e300 marks entries that were not written: one left over would miss `whole` by far in the
    // loop below.
    Eigen::ArrayXd one = Eigen::ArrayXd::Constant(grid->getNbPoints(), 1e300);
    Eigen::ArrayXd eight = one;
    withThreads(1, [&] { grid->toHierarchizePByP(nodal, allPoints(*grid), one); });
    withThreads(8, [&] { grid->toHierarchizePByP(nodal, allPoints(*grid), eight); });
    // The thread count must not change a single value, so this comparison has no tolerance.
    EXPECT_TRUE((one == eight).all());
    for (Eigen::Index ip = 0; ip < one.size(); ++ip) {
        EXPECT_NEAR(one(ip), whole(ip), kAgreementTolerance) << "point " << ip;
    }
}

TEST_P(PointByPoint, EveryLevelGivesItsWholeGridSurplusesWithOneAndEightThreads) {
    // The level forms take an iterator into the data set, not a key or a list, hence the explicit
    // iterator loop.
    for (LevelPointMap::const_iterator level = grid->getDataSet()->begin(); level != grid->getDataSet()->end();
         ++level) {
        Eigen::ArrayXd one = Eigen::ArrayXd::Constant(grid->getNbPoints(), 1e300);
        Eigen::ArrayXd eight = one;
        withThreads(1, [&] { grid->toHierarchizePByPLevel(nodal, level, one); });
        withThreads(8, [&] { grid->toHierarchizePByPLevel(nodal, level, eight); });
        EXPECT_TRUE((one == eight).all());
        for (const auto& point : level->second) {
            EXPECT_NEAR(one(point.second), whole(point.second), kAgreementTolerance) << "point " << point.second;
        }
        // The loop above has shown that the level's own entries are close to `whole`, so they no
        // longer hold 1e300. If the number of changed entries equals the size of the level, no
        // entry of another level was touched.
        int nbWritten = 0;
        for (Eigen::Index ip = 0; ip < one.size(); ++ip) nbWritten += one(ip) != 1e300 ? 1 : 0;
        EXPECT_EQ(nbWritten, static_cast<int>(level->second.size())) << "only the level's points are written";
    }
}

TEST_P(PointByPoint, VectorFormsGiveTheScalarNumbers) {
    Eigen::ArrayXXd rows(2, grid->getNbPoints());
    rows.row(0) = nodal.transpose();
    // The second row differs from the first, so a mix-up of rows would show. Row 0 is compared
    // with the scalar form, and row 1 with the result of the level form further down.
    rows.row(1) = 2. * nodal.transpose() - 1.;
    Eigen::ArrayXXd surplus = Eigen::ArrayXXd::Zero(2, grid->getNbPoints());
    grid->toHierarchizePByPVec(rows, allPoints(*grid), surplus);
    Eigen::ArrayXd first = Eigen::ArrayXd::Zero(grid->getNbPoints());
    grid->toHierarchizePByP(nodal, allPoints(*grid), first);
    EXPECT_TRUE((surplus.row(0).transpose() == first).all());
    // One array collects the results of the successive level calls. This works because a call
    // leaves the columns of other levels alone; a call that cleared them would lose what earlier
    // levels wrote.
    Eigen::ArrayXXd byLevel = Eigen::ArrayXXd::Zero(2, grid->getNbPoints());
    for (LevelPointMap::const_iterator level = grid->getDataSet()->begin(); level != grid->getDataSet()->end();
         ++level) {
        grid->toHierarchizePByPLevelVec(rows, level, byLevel);
    }
    EXPECT_TRUE((byLevel == surplus).all());
}

// Both kinds of grid are run with degrees 1 to 3. The one-dimensional cases go deepest, to levels
// 7 and 8, where a point has the longest chain of ancestors.
INSTANTIATE_TEST_SUITE_P(Kinds, PointByPoint,
                         ::testing::Values(PByPCase{"BoundLinear2D", true, 1, 4, {1., 1.}},
                                           PByPCase{"BoundQuadratic2D", true, 2, 4, {1., 1.}},
                                           PByPCase{"BoundCubic3D", true, 3, 4, {1., 1., 1.}},
                                           PByPCase{"BoundCubic1DDeep", true, 3, 7, {1.}},
                                           PByPCase{"NoBoundLinear3D", false, 1, 4, {1., 1., 1.}},
                                           PByPCase{"NoBoundQuadratic2D", false, 2, 5, {1., 1.}},
                                           PByPCase{"NoBoundCubic2D", false, 3, 6, {1., 1.}},
                                           PByPCase{"NoBoundCubic1DDeep", false, 3, 8, {1.}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SparsePointByPoint, WritesOnlyTheListedPoints) {
    const auto grid = makeGrid(false, 3, doubles({1.}), 1);
    const Eigen::ArrayXd nodal = nodalValues(*grid, [](const Eigen::ArrayXd& x) { return x(0); });
    Eigen::ArrayXd surplus = Eigen::ArrayXd::Constant(grid->getNbPoints(), 7.);
    // The prefilled 7 must survive a call with no points, and the same array is then reused for
    // the call with two.
    grid->toHierarchizePByP(nodal, {}, surplus);
    EXPECT_TRUE((surplus == 7.).all()) << "an empty list computes nothing";
    std::vector<SparsePoint> two;
    for (const SparsePoint& point : allPoints(*grid)) {
        if (point.level(0) == 2) two.push_back(point);
    }
    grid->toHierarchizePByP(nodal, two, surplus);
    for (const SparsePoint& point : allPoints(*grid)) {
        // On level 2 the points lie at 0.25 and 0.75, and the root at 0.5 contributes its value
        // 0.5 to both. The surpluses are 0.25 - 0.5 = -0.25 and 0.75 - 0.5 = 0.25. These numbers
        // are exact in binary, so EXPECT_EQ is enough; levels 1 and 3 keep the 7.
        const double expected = point.level(0) == 2 ? (point.position(0) == 0 ? -0.25 : 0.25) : 7.;
        EXPECT_EQ(surplus(point.point), expected) << "point " << point.point;
    }
}

TEST(SparsePointByPoint, UnknownDegreeWritesNothing) {
    for (bool withBoundary : {true, false}) {
        for (size_t degree : {0, 4}) {
            // A grid can be built with an unsupported degree; the error is raised when the
            // surpluses are asked for.
            const auto grid = makeGrid(withBoundary, 2, doubles({1., 1.}), degree);
            const Eigen::ArrayXd nodal = Eigen::ArrayXd::Ones(grid->getNbPoints());
            Eigen::ArrayXd surplus = Eigen::ArrayXd::Constant(grid->getNbPoints(), 3.);
            // The capture spans both calls, so the text is expected twice, each time with its
            // trailing space.
            testing::internal::CaptureStdout();
            EXPECT_THROW(grid->toHierarchizePByP(nodal, allPoints(*grid), surplus), std::invalid_argument);
            EXPECT_THROW(grid->toHierarchizePByPLevel(nodal, grid->getDataSet()->begin(), surplus),
                         std::invalid_argument);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "degree not provided degree not provided ");
            EXPECT_TRUE((surplus == 3.).all());
        }
    }
}

TEST(SparsePointByPoint, RefusesArraysAndPointsThatDoNotFit) {
    // This grid has 5 points, numbered 0 to 4: the two ends, the centre and the two points of
    // level 2. The array sizes below are chosen against that count.
    const auto grid = makeGrid(true, 2, doubles({1.}), 1);
    const Eigen::ArrayXd nodal = Eigen::ArrayXd::Ones(5);
    Eigen::ArrayXd shortSurplus = Eigen::ArrayXd::Zero(4);
    EXPECT_THROW(grid->toHierarchizePByP(nodal, allPoints(*grid), shortSurplus), std::invalid_argument);
    Eigen::ArrayXd surplus = Eigen::ArrayXd::Zero(5);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { grid->toHierarchizePByP(Eigen::ArrayXd::Ones(3), allPoints(*grid), surplus); },
        "In SparseSpaceGridBound::toHierarchizePByP: 3 values, the grid has 5 points"));
    std::vector<SparsePoint> outside = allPoints(*grid);
    // 5 is one past the highest point number, the smallest value that is out of range.
    outside[1].point = 5;
    EXPECT_THROW(grid->toHierarchizePByP(nodal, outside, surplus), std::invalid_argument);
    Eigen::ArrayXXd rows = Eigen::ArrayXXd::Ones(2, 5);
    // The columns fit here, but the output has one row for two rows of input.
    Eigen::ArrayXXd oneRow = Eigen::ArrayXXd::Zero(1, 5);
    EXPECT_THROW(grid->toHierarchizePByPVec(rows, allPoints(*grid), oneRow), std::invalid_argument);
    // A grid without points refuses the call even with an empty list, while toHierarchize on such
    // a grid returns and leaves the values as they are.
    Murvex::SparseSpaceGridNoBound empty;
    EXPECT_THROW(empty.toHierarchizePByP(Eigen::ArrayXd(), {}, surplus), std::invalid_argument);
}

} // namespace
