/*
 * Pins down how a regular grid (low values, steps, step counts) and a general grid (one array of
 * points per dimension) locate cells, number points, test bounds, cut out sub-grids and copy
 * themselves. Cell lookups and bound checks are driven by tables of cases: a row flows through
 * GetParam into a small check that builds the grid and compares both answers. Where the two
 * classes must agree, one test runs the same expectations on both; where they differ, as on grid
 * lines and for NaN, each has its own table.
 */
#include "grids/RegularSpaceGrid.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/GeneralSpaceGrid.h"
#include "tests/grids/GridTestHelpers.h"

namespace {

using gridtest::doubles;
using gridtest::one;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Murvex::GeneralSpaceGrid generalGrid(std::initializer_list<Eigen::ArrayXd> meshes) {
    return Murvex::GeneralSpaceGrid(gridtest::meshPointers(meshes));
}

// One coordinate and the pair of indices expected for it. The name becomes part of the test name,
// so it must be unique within its table and hold only letters, digits or underscores.
struct CellCase {
    const char* name;
    double x;
    int lower;
    int upper;
};

std::string caseName(const ::testing::TestParamInfo<CellCase>& info) { return info.param.name; }

// Only component 0 is compared, so the grid passed in must be one-dimensional. The coordinate is
// added to the failure text because the two lookups share one table row.
void expectCell(const Murvex::FullGrid& grid, const CellCase& c) {
    EXPECT_EQ(grid.lowerPositionCoord(one(c.x))(0), c.lower) << "x = " << c.x;
    EXPECT_EQ(grid.upperPositionCoord(one(c.x))(0), c.upper) << "x = " << c.x;
}

// Points 0, 0.5, 1, 1.5, 2 (4 steps).
class RegularCellSearch : public ::testing::TestWithParam<CellCase> {};

TEST_P(RegularCellSearch, FindsTheCell) {
    expectCell(Murvex::RegularSpaceGrid(one(0.), one(0.5), Eigen::ArrayXi::Constant(1, 4)), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Coordinates, RegularCellSearch,
    ::testing::Values(CellCase{"OnInnerLine", 1.0, 2, 3}, CellCase{"InsideCell", 1.2, 2, 3},
                      CellCase{"LastPointInLastCell", 2.0, 3, 4}, CellCase{"LowerBound", 0.0, 0, 1},
                      CellCase{"JustBelowALineCountsAsOnIt", 1.0 - 1e-15, 2, 3},
                      CellCase{"FarBelow", -1.0, 0, 0},
                      // The upper index keeps its formula below the grid: trunc(-0.4) + 1.
                      CellCase{"SlightlyBelow", -0.2, 0, 1}, CellCase{"Above", 3.1, 3, 4},
                      CellCase{"Huge", 1e13, 3, 4}, CellCase{"HugeNegative", -1e13, 0, 0},
                      CellCase{"PlusInfinity", kInf, 3, 4}, CellCase{"MinusInfinity", -kInf, 0, 0},
                      CellCase{"NotANumberInFirstCell", kNaN, 0, 0}),
    caseName);

TEST(RegularSpaceGrid, CoordinateOnAGridLineUpToRoundingStartsItsCell) {
    const Murvex::RegularSpaceGrid grid(one(0.), one(0.1), Eigen::ArrayXi::Constant(1, 10));
    // Guards the premise of the test: in doubles 0.7 / 0.1 lands just under 7, so plain truncation
    // would answer cell 6. If the quotient were exactly 7, the checks below would prove nothing
    // about rounding.
    ASSERT_LT(0.7 / 0.1, 7.);
    EXPECT_EQ(grid.lowerPositionCoord(one(0.7))(0), 7);
    EXPECT_EQ(grid.upperPositionCoord(one(0.7))(0), 8);
}

TEST(RegularSpaceGrid, SinglePointDimensionHasCellZero) {
    // Step counts 2 and 0 give 3 points and 1 point, hence 3 in total. The second dimension has no
    // neighbour to step to, so its upper index is 0 as well, whatever the coordinate.
    const Murvex::RegularSpaceGrid grid(doubles({0., 5.}), doubles({1., 1.}), (Eigen::ArrayXi(2) << 2, 0).finished());
    for (double x : {-3., 5., 5.5, 9., 1e13, kNaN}) {
        EXPECT_EQ(grid.lowerPositionCoord(doubles({1., x}))(1), 0) << x;
        EXPECT_EQ(grid.upperPositionCoord(doubles({1., x}))(1), 0) << x;
    }
    EXPECT_EQ(grid.getNbPoints(), 3u);
}

// Mesh 0, 1, 3, 7.
class GeneralCellSearch : public ::testing::TestWithParam<CellCase> {};

TEST_P(GeneralCellSearch, FindsTheCell) {
    expectCell(generalGrid({doubles({0., 1., 3., 7.})}), GetParam());
}

// A coordinate equal to an inner point belongs to the cell below it, so 3.0 gives cell 1; the
// regular grid would start a new cell there. Below the mesh the upper index stays 1, and NaN ends
// in the last cell instead of the first. Code that handles both grid classes cannot assume one
// convention.
INSTANTIATE_TEST_SUITE_P(
    Coordinates, GeneralCellSearch,
    ::testing::Values(CellCase{"InFirstCell", 0.5, 0, 1}, CellCase{"OnFirstInnerPointFallsBelow", 1.0, 0, 1},
                      CellCase{"InSecondCell", 2.0, 1, 2}, CellCase{"OnSecondInnerPointFallsBelow", 3.0, 1, 2},
                      CellCase{"InLastCell", 5.0, 2, 3}, CellCase{"LastPoint", 7.0, 2, 3},
                      CellCase{"Above", 8.0, 2, 3}, CellCase{"Below", -2.0, 0, 1},
                      CellCase{"Huge", 1e13, 2, 3}, CellCase{"HugeNegative", -1e13, 0, 1},
                      CellCase{"NotANumberInLastCell", kNaN, 2, 3}),
    caseName);

TEST(GeneralSpaceGrid, MeshSizeIsTheWidthOfTheCell) {
    const Murvex::GeneralSpaceGrid grid = generalGrid({doubles({0., 1., 3., 7.}), doubles({-1., 1.})});
    // Index (2, 0) selects the widths 7 - 3 = 4 and 1 - (-1) = 2. The conversion to matrix
    // matters: comparing Eigen arrays yields one result per coefficient, while comparing matrices
    // yields the single bool that EXPECT_EQ needs.
    EXPECT_EQ(grid.getMeshSize((Eigen::ArrayXi(2) << 2, 0).finished()).matrix(), doubles({4., 2.}).matrix());
    EXPECT_EQ(grid.getMeshSize((Eigen::ArrayXi(2) << 0, 0).finished()).matrix(), doubles({1., 2.}).matrix());
}

TEST(GeneralSpaceGrid, TwoPointMeshHasOneCell) {
    const Murvex::GeneralSpaceGrid grid = generalGrid({doubles({2., 4.})});
    // With one cell there is nothing to choose, so values below, above and NaN must still return
    // the pair 0 and 1, which are valid indices into the mesh.
    for (double x : {1., 3., 4., 5., kNaN}) {
        EXPECT_EQ(grid.lowerPositionCoord(one(x))(0), 0) << x;
        EXPECT_EQ(grid.upperPositionCoord(one(x))(0), 1) << x;
    }
}

TEST(GeneralSpaceGrid, SinglePointMeshHasCellZeroOfNoWidth) {
    const Murvex::GeneralSpaceGrid grid = generalGrid({doubles({0., 1.}), doubles({3.})});
    for (double x : {-1., 3., 8.}) {
        EXPECT_EQ(grid.lowerPositionCoord(doubles({0.5, x}))(1), 0) << x;
        EXPECT_EQ(grid.upperPositionCoord(doubles({0.5, x}))(1), 0) << x;
    }
    // The width is the distance to the next point; a single point has none, so the result must be
    // 0 rather than a read past the end of the mesh.
    EXPECT_EQ(grid.getMeshSize(Eigen::ArrayXi::Zero(2))(1), 0.);
}

TEST(RegularSpaceGrid, MeshSizeIsTheStepEverywhere) {
    const Murvex::RegularSpaceGrid grid(doubles({0., 1.}), doubles({0.5, 2.}), (Eigen::ArrayXi(2) << 4, 3).finished());
    EXPECT_EQ(grid.getMeshSize((Eigen::ArrayXi(2) << 3, 1).finished()).matrix(), doubles({0.5, 2.}).matrix());
}

TEST(FullGrids, NumberPointsWithDimensionZeroFastest) {
    // Steps 2, 3, 1 mean 3 x 4 x 2 = 24 points. The general grid below lists the same coordinates
    // explicitly, so one set of expectations can serve both.
    const Murvex::RegularSpaceGrid regular(doubles({0., 0., 0.}), doubles({1., 1., 1.}),
                                           (Eigen::ArrayXi(3) << 2, 3, 1).finished());
    const Murvex::GeneralSpaceGrid general = generalGrid({doubles({0., 1., 2.}), doubles({0., 1., 2., 3.}), doubles({0., 1.})});
    const Eigen::ArrayXi multiIndex = (Eigen::ArrayXi(3) << 2, 1, 1).finished();
    for (const Murvex::FullGrid* grid : {static_cast<const Murvex::FullGrid*>(&regular),
                                         static_cast<const Murvex::FullGrid*>(&general)}) {
        EXPECT_EQ(grid->getNbPoints(), 24u);
        EXPECT_EQ(grid->getDimensions().matrix(), (Eigen::ArrayXi(3) << 3, 4, 2).finished().matrix());
        // The strides are 1, 3 and 3 * 4 = 12, so the multi-index (2, 1, 1) becomes point 17. Data
        // stored by point number relies on this order.
        EXPECT_EQ(grid->intCoordPerDimToGlobal(multiIndex), 2 + 3 * 1 + 12 * 1);
        EXPECT_EQ(grid->getCoordinateFromIntCoord(multiIndex).matrix(), doubles({2., 1., 1.}).matrix());
        EXPECT_TRUE(grid->hasNbPoints(24));
        EXPECT_FALSE(grid->hasNbPoints(23));
    }
}

TEST(RegularSpaceGrid, ExtremeValuesAndTruncation) {
    // The upper ends follow from the steps: -1 + 4 * 0.5 = 1 and 2 + 8 * 0.25 = 4. These numbers
    // are exact in binary, which allows comparison without a tolerance.
    const Murvex::RegularSpaceGrid grid(doubles({-1., 2.}), doubles({0.5, 0.25}), (Eigen::ArrayXi(2) << 4, 8).finished());
    const std::vector<std::array<double, 2>> extremes = grid.getExtremeValues();
    ASSERT_EQ(extremes.size(), 2u);
    EXPECT_EQ(extremes[0], (std::array<double, 2>{-1., 1.}));
    EXPECT_EQ(extremes[1], (std::array<double, 2>{2., 4.}));
    Eigen::ArrayXd point = doubles({-3., 3.5});
    // Truncation changes the point in place and treats each coordinate on its own: -3 is raised to
    // -1 while 3.5 lies within [2, 4] and stays. The point therefore has to be refilled before the
    // next call.
    grid.truncatePoint(point);
    EXPECT_EQ(point.matrix(), doubles({-1., 3.5}).matrix());
    point = doubles({7., 9.});
    grid.truncatePoint(point);
    EXPECT_EQ(point.matrix(), doubles({1., 4.}).matrix());
}

TEST(GeneralSpaceGrid, ExtremeValuesAndTruncation) {
    const Murvex::GeneralSpaceGrid grid = generalGrid({doubles({0., 1., 3., 7.}), doubles({-2., 5.})});
    const std::vector<std::array<double, 2>> extremes = grid.getExtremeValues();
    ASSERT_EQ(extremes.size(), 2u);
    EXPECT_EQ(extremes[0], (std::array<double, 2>{0., 7.}));
    EXPECT_EQ(extremes[1], (std::array<double, 2>{-2., 5.}));
    Eigen::ArrayXd point = doubles({8., -3.});
    grid.truncatePoint(point);
    EXPECT_EQ(point.matrix(), doubles({7., -2.}).matrix());
}

struct InsideCase {
    const char* name;
    double low;  // lower end of a one-dimensional domain [low, low + 2]
    double x;
    bool inside;
    bool strictlyInside;
};

class InsideTolerance : public ::testing::TestWithParam<InsideCase> {};

TEST_P(InsideTolerance, IsRelativeToTheBound) {
    const InsideCase& c = GetParam();
    // Both grids hold the points low, low + 1 and low + 2, so a row of the table applies to each
    // without adjustment.
    const Murvex::RegularSpaceGrid regular(one(c.low), one(1.), Eigen::ArrayXi::Constant(1, 2));
    const Murvex::GeneralSpaceGrid general = generalGrid({doubles({c.low, c.low + 1., c.low + 2.})});
    EXPECT_EQ(regular.isInside(one(c.x)), c.inside);
    EXPECT_EQ(general.isInside(one(c.x)), c.inside);
    EXPECT_EQ(regular.isStrictlyInside(one(c.x)), c.strictlyInside);
    EXPECT_EQ(general.isStrictlyInside(one(c.x)), c.strictlyInside);
}

// The tolerance scales with the bound. Near 1 the value 1 - 1e-16 is the next double below and
// passes, while 1 - 1e-15 is several doubles away and fails. At a bound of 0 the tolerance
// vanishes, so even -1e-300 is outside. The strict test grants no such margin outward: points on a
// bound or within rounding beyond it are refused. NaN is expected to count as inside in both
// tests.
INSTANTIATE_TEST_SUITE_P(
    Bounds, InsideTolerance,
    ::testing::Values(InsideCase{"WithinRoundingBelowOne", 1., 1. - 1e-16, true, false},
                      InsideCase{"TooFarBelowOne", 1., 1. - 1e-15, false, false},
                      InsideCase{"OnLowerBound", 1., 1., true, false},
                      InsideCase{"JustAboveLowerBound", 1., 1. + 1e-15, true, true},
                      InsideCase{"OnZeroBound", 0., 0., true, false},
                      InsideCase{"TinyBelowZero", 0., -1e-300, false, false},
                      InsideCase{"OnUpperEnd", 1., 3., true, false},
                      InsideCase{"WithinRoundingAboveUpperEnd", 1., 3. + 4e-16, true, false},
                      InsideCase{"AboveUpperEnd", 1., 3. + 1e-14, false, false},
                      InsideCase{"Middle", 1., 2., true, true},
                      InsideCase{"NotANumberPasses", 1., kNaN, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FullGrids, WithoutDimensionHaveNoPoint) {
    // Braces are needed here: with parentheses, the empty temporaries would make this line a
    // function declaration.
    const Murvex::RegularSpaceGrid regular{Eigen::ArrayXd(), Eigen::ArrayXd(), Eigen::ArrayXi()};
    const Murvex::GeneralSpaceGrid general(std::vector<std::shared_ptr<Eigen::ArrayXd>>{});
    EXPECT_EQ(regular.getNbPoints(), 0u);
    EXPECT_EQ(general.getNbPoints(), 0u);
    EXPECT_EQ(Murvex::RegularSpaceGrid().getNbPoints(), 0u);
    EXPECT_EQ(Murvex::GeneralSpaceGrid().getNbPoints(), 0u);
    // No coordinate can violate a bound when there is no dimension, so a plain loop over
    // dimensions would answer true; the empty grid has to be handled separately.
    EXPECT_FALSE(regular.isInside(Eigen::ArrayXd()));
    EXPECT_FALSE(general.isInside(Eigen::ArrayXd()));
    EXPECT_FALSE(regular.isStrictlyInside(Eigen::ArrayXd()));
    EXPECT_FALSE(general.isStrictlyInside(Eigen::ArrayXd()));
    // hasNbPoints does not follow getNbPoints for these grids: both report 0 points, yet the
    // regular one accepts 1 and the general one accepts 0.
    EXPECT_TRUE(regular.hasNbPoints(1)) << "the product over no dimension is 1";
    EXPECT_TRUE(general.hasNbPoints(0));
    EXPECT_EQ(regular.getDimension(), 0);
    EXPECT_EQ(general.getDimension(), 0);
}

using Ranges = Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1>;

/// No range gives an empty grid of the grid's own class.
template <typename Grid>
void expectEmptySubGridOfItsClass(const Grid& grid) {
    const auto empty = grid.getSubGrid(Ranges());
    // A failed ASSERT leaves only this helper, not the calling test, and it protects nothing in
    // the caller. It requires a function returning void.
    ASSERT_NE(std::dynamic_pointer_cast<Grid>(empty), nullptr);
    EXPECT_EQ(empty->getNbPoints(), 0u);
}

TEST(RegularSpaceGrid, SubGridKeepsTheSelectedPoints) {
    const Murvex::RegularSpaceGrid grid(doubles({1., -2.}), doubles({0.5, 1.}), (Eigen::ArrayXi(2) << 5, 3).finished());
    Ranges ranges(2);
    // Ranges are half-open: {1, 4} keeps points 1, 2 and 3, which is 2 steps starting at 1 + 1 *
    // 0.5 = 1.5. {0, 2} keeps 2 points, so the sub-grid has 3 * 2 = 6.
    ranges(0) = {1, 4};
    ranges(1) = {0, 2};
    const auto sub = std::dynamic_pointer_cast<Murvex::RegularSpaceGrid>(grid.getSubGrid(ranges));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getNbPoints(), 6u);
    EXPECT_EQ(sub->getLowValues().matrix(), doubles({1.5, -2.}).matrix());
    EXPECT_EQ(sub->getStep().matrix(), doubles({0.5, 1.}).matrix());
    EXPECT_EQ(sub->getNbStep().matrix(), (Eigen::ArrayXi(2) << 2, 1).finished().matrix());

    expectEmptySubGridOfItsClass(grid);
}

TEST(GeneralSpaceGrid, SubGridCopiesTheSelectedMeshValues) {
    const Murvex::GeneralSpaceGrid grid = generalGrid({doubles({0., 1., 3., 7., 8.}), doubles({-1., 1.})});
    Ranges ranges(2);
    ranges(0) = {1, 4};
    // The range {1, 2} keeps the single value 1, so this dimension shrinks to one point but
    // remains a dimension, and the total is 3 * 1 = 3.
    ranges(1) = {1, 2};
    const auto sub = std::dynamic_pointer_cast<Murvex::GeneralSpaceGrid>(grid.getSubGrid(ranges));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getNbPoints(), 3u);
    EXPECT_EQ(sub->getMeshPerDimension()[0]->matrix(), doubles({1., 3., 7.}).matrix());
    EXPECT_EQ(sub->getMeshPerDimension()[1]->matrix(), doubles({1.}).matrix());
    EXPECT_NE(sub->getMeshPerDimension()[0], grid.getMeshPerDimension()[0]) << "new arrays";

    expectEmptySubGridOfItsClass(grid);
}

TEST(FullGrids, CopiesShareMeshesAndKeepEverythingElse) {
    const Murvex::GeneralSpaceGrid general = generalGrid({doubles({0., 1., 3.}), doubles({-1., 1.})});
    const Murvex::GeneralSpaceGrid generalCopy(general);
    // Compares pointers, not values: a copied grid refers to the same mesh arrays, so changing an
    // array through one grid would show in the other. A sub-grid, in contrast, gets new arrays.
    EXPECT_EQ(generalCopy.getMeshPerDimension()[0], general.getMeshPerDimension()[0]);
    EXPECT_EQ(generalCopy.getNbPoints(), 6u);
    // Checks that the strides survive the copy: 2 + 3 * 1 = 5 here, and 1 + 5 * 2 = 11 for the
    // regular grid below, whose first dimension has 5 points.
    EXPECT_EQ(generalCopy.intCoordPerDimToGlobal((Eigen::ArrayXi(2) << 2, 1).finished()), 5);

    const Murvex::RegularSpaceGrid regular(doubles({0., 1.}), doubles({0.5, 2.}), (Eigen::ArrayXi(2) << 4, 3).finished());
    const Murvex::RegularSpaceGrid regularCopy(regular);
    EXPECT_EQ(regularCopy.getNbPoints(), 20u);
    EXPECT_EQ(regularCopy.intCoordPerDimToGlobal((Eigen::ArrayXi(2) << 1, 2).finished()), 11);
}

TEST(GeneralSpaceGrid, IteratorsOutliveTheGrid) {
    std::shared_ptr<Murvex::GridIterator> iterator;
    {
        const Murvex::GeneralSpaceGrid grid = generalGrid({doubles({0., 1., 3.})});
        // The iterator starts at point 2, whose coordinate is 3. The grid is destroyed at the
        // closing brace, so the iterator must keep the meshes alive or own its data; a bare
        // reference into the grid would dangle.
        iterator = grid.getGridIteratorInc(2);
    }
    ASSERT_TRUE(iterator->isValid());
    EXPECT_EQ(iterator->getCoordinate()(0), 3.);
}

} // namespace
