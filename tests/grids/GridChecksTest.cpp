/*
 * Checks which arguments the space grids and the linear interpolator refuse, and with which words.
 * A table pairs bad constructions with their full messages, and one parameterised test runs
 * through it. Plain tests then take the other side of the limits: boxes that are extreme but still
 * valid, a general grid with an empty mesh, and point counts just below and above the largest int.
 * The builders regular and general keep the table entries short, and the gridtest helpers supply
 * the Eigen arrays.
 */
#include "grids/GridChecks.h"

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/GeneralSpaceGrid.h"
#include "grids/LinearInterpolator.h"
#include "grids/OneDimRegularSpaceGrid.h"
#include "grids/OneDimSpaceGrid.h"
#include "grids/RegularLegendreGrid.h"
#include "grids/RegularSpaceGrid.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "tests/common/ExpectThrow.h"
#include "tests/grids/GridTestHelpers.h"

namespace {

using gridtest::doubles;
using gridtest::one;
using gridtest::sizes;
using Murvex::SparseSpaceGridBound;
using Murvex::SparseSpaceGridNoBound;
using Murvex::test::throwsMessage;

// NaN compares false with every number, so a check written as step <= 0 would let it through; the
// table therefore gives it entries of its own beside zero and negative values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One refused construction. The lambda in build runs inside the test, not while the table is being
// filled, so the exception is raised where the test can catch it. The message is the whole
// expected text, starting with the constructor that refuses.
struct RefusedGrid {
    // Becomes the last part of the test name, so it must be unique in the table and made of
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    std::function<void()> build;
    const char* message;
};

// The instantiated tests are registered under Cases/GridConstructors, so they stay apart from the
// plain TEST further down that shares the suite name.
class GridConstructors : public ::testing::TestWithParam<RefusedGrid> {};

// The exception type and the text both count: a construction refused for another reason, or in
// another dimension, must not pass for the expected refusal.
TEST_P(GridConstructors, RefuseBadArguments) {
    const RefusedGrid& c = GetParam();
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { c.build(); }, c.message));
}

// Builds the box that runs from low(i) to low(i) + nbStep(i) * step(i) in dimension i. The valid
// boxes of a later test use it too, so a refusal and its accepted neighbour go through the same
// constructor.
Murvex::RegularSpaceGrid regular(const Eigen::ArrayXd& low, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep) {
    return Murvex::RegularSpaceGrid(low, step, nbStep);
}

// Takes the vector by value so that a case can write its meshes as a braced list:
// general({nullptr}) holds one null pointer, that is one dimension without a mesh.
Murvex::GeneralSpaceGrid general(std::vector<std::shared_ptr<Eigen::ArrayXd>> meshes) {
    return Murvex::GeneralSpaceGrid(meshes);
}

// A number of steps n gives n + 1 points, so 2147483647 steps exceed an int in a single dimension,
// and 2000 steps in three dimensions give 2001 x 2001 x 2001 = 8012006001 points. Finite arguments
// can still have an infinite end: 1e308 + 2 x 1e308 is above the largest double, about 1.8e308.
// The message names the class being built, so the same condition has separate entries for several
// grid types.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridConstructors,
    ::testing::Values(
        RefusedGrid{"LengthsDiffer", [] { regular(doubles({0., 0.}), one(1.), sizes({2, 2})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: 2 lower bounds, 1 steps and 2 numbers of steps, "
                    "expected one per dimension"},
        RefusedGrid{"ZeroStep", [] { regular(one(0.), one(0.), sizes({3})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: step 0 in dimension 0, expected a positive finite number"},
        RefusedGrid{"NegativeStep", [] { regular(doubles({0., 0.}), doubles({1., -0.5}), sizes({3, 3})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: step -0.5 in dimension 1, expected a positive finite "
                    "number"},
        RefusedGrid{"NaNStep", [] { regular(one(0.), one(kNaN), sizes({3})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: step nan in dimension 0, expected a positive finite "
                    "number"},
        RefusedGrid{"InfiniteStep", [] { regular(one(0.), one(kInf), sizes({3})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: step inf in dimension 0, expected a positive finite "
                    "number"},
        RefusedGrid{"NaNLowerBound", [] { regular(doubles({0., kNaN}), doubles({1., 1.}), sizes({2, 2})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: lower bound nan in dimension 1, expected a finite number"},
        RefusedGrid{"InfiniteLowerBound", [] { regular(one(-kInf), one(1.), sizes({2})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: lower bound -inf in dimension 0, expected a finite "
                    "number"},
        RefusedGrid{"UpperEndBeyondTheDoubles", [] { regular(one(1e308), one(1e308), sizes({2})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: upper end inf in dimension 0 (lower bound 1e+308, 2 x "
                    "step 1e+308), expected a finite number"},
        RefusedGrid{"LegendreUpperEndBeyondTheDoubles",
                    [] { Murvex::RegularLegendreGrid(one(-1e308), one(1e308), sizes({3}), sizes({2})); },
                    "In RegularLegendreGrid::RegularLegendreGrid: upper end inf in dimension 0 (lower bound -1e+308, "
                    "3 x step 1e+308), expected a finite number"},
        RefusedGrid{"NegativeNumberOfSteps", [] { regular(one(0.), one(1.), sizes({-5})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: number of steps -5 in dimension 0, it must not be "
                    "negative"},
        RefusedGrid{"LargestIntSteps",
                    [] { regular(one(0.), one(1.), sizes({std::numeric_limits<int>::max()})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: number of steps 2147483647 in dimension 0, the points "
                    "would not fit in an int"},
        RefusedGrid{"PointsBeyondInt",
                    [] { regular(Eigen::ArrayXd::Zero(3), Eigen::ArrayXd::Ones(3), sizes({2000, 2000, 2000})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: the grid has 2001 x 2001 x 2001 points, more than "
                    "2147483647"},
        RefusedGrid{"NullMesh", [] { general({nullptr}); },
                    "In GeneralSpaceGrid::GeneralSpaceGrid: the mesh of dimension 0 is null"},
        RefusedGrid{"MeshNotIncreasing",
                    [] { general({std::make_shared<Eigen::ArrayXd>(doubles({0., 2., 2., 3.}))}); },
                    "In GeneralSpaceGrid::GeneralSpaceGrid: the mesh of dimension 0 is not increasing at point 2 "
                    "(2.000000 then 2.000000)"},
        RefusedGrid{"MeshWithNaN",
                    [] {
                        // The first mesh is valid, so the message has to name dimension 1 and,
                        // within it, point 1; a report stuck on the first dimension would show
                        // here.
                        general({std::make_shared<Eigen::ArrayXd>(one(0.)),
                                 std::make_shared<Eigen::ArrayXd>(doubles({0., kNaN}))});
                    },
                    "In GeneralSpaceGrid::GeneralSpaceGrid: the mesh of dimension 1 holds nan at point 1, expected a "
                    "finite number"},
        RefusedGrid{"MeshWithInfinity", [] { general({std::make_shared<Eigen::ArrayXd>(doubles({0., kInf}))}); },
                    "In GeneralSpaceGrid::GeneralSpaceGrid: the mesh of dimension 0 holds inf at point 1, expected a "
                    "finite number"},
        RefusedGrid{"MeshPointsBeyondInt",
                    [] {
                        // 70000 increasing points pass the checks on the mesh itself and fit in an
                        // int; the product over two dimensions, 4900000000, does not.
                        const auto mesh = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::LinSpaced(70000, 0., 1.));
                        // The same array serves both dimensions, so the oversized grid is
                        // requested with one mesh in memory.
                        general({mesh, mesh});
                    },
                    "In GeneralSpaceGrid::GeneralSpaceGrid: the grid has 70000 x 70000 points, more than "
                    "2147483647"},
        RefusedGrid{"OneDimZeroStep", [] { Murvex::OneDimRegularSpaceGrid(0., 0., 4); },
                    "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: step 0 in dimension 0, expected a positive "
                    "finite number"},
        RefusedGrid{"OneDimNegativeStep", [] { Murvex::OneDimRegularSpaceGrid(0., -1., 4); },
                    "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: step -1 in dimension 0, expected a positive "
                    "finite number"},
        RefusedGrid{"OneDimNaNStep", [] { Murvex::OneDimRegularSpaceGrid(0., kNaN, 4); },
                    "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: step nan in dimension 0, expected a positive "
                    "finite number"},
        RefusedGrid{"OneDimInfiniteStep", [] { Murvex::OneDimRegularSpaceGrid(0., kInf, 4); },
                    "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: step inf in dimension 0, expected a positive "
                    "finite number"},
        RefusedGrid{"OneDimNaNLowerBound", [] { Murvex::OneDimRegularSpaceGrid(kNaN, 1., 4); },
                    "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: lower bound nan in dimension 0, expected a "
                    "finite number"},
        RefusedGrid{"OneDimNegativeNumberOfSteps", [] { Murvex::OneDimRegularSpaceGrid(0., 1., -1); },
                    "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: number of steps -1 in dimension 0, it must not "
                    "be negative"},
        RefusedGrid{"OneDimUpperEndBeyondTheDoubles", [] { Murvex::OneDimRegularSpaceGrid(1e308, 1e308, 1); },
                    "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: upper end inf in dimension 0 (lower bound "
                    "1e+308, step 1e+308), expected a finite number"},
        RefusedGrid{"OneDimMeshNotIncreasing", [] { Murvex::OneDimSpaceGrid(doubles({0., 2., 1.})); },
                    "In OneDimSpaceGrid::OneDimSpaceGrid: the mesh of dimension 0 is not increasing at point 2 "
                    "(2.000000 then 1.000000)"},
        RefusedGrid{"OneDimMeshRepeatedPoint", [] { Murvex::OneDimSpaceGrid(doubles({0., 1., 1.})); },
                    "In OneDimSpaceGrid::OneDimSpaceGrid: the mesh of dimension 0 is not increasing at point 2 "
                    "(1.000000 then 1.000000)"},
        RefusedGrid{"OneDimMeshWithInfinity", [] { Murvex::OneDimSpaceGrid(doubles({-kInf, 0.})); },
                    "In OneDimSpaceGrid::OneDimSpaceGrid: the mesh of dimension 0 holds -inf at point 0, expected a "
                    "finite number"},
        RefusedGrid{"OneDimMeshOfOneNaN", [] { Murvex::OneDimSpaceGrid(one(kNaN)); },
                    "In OneDimSpaceGrid::OneDimSpaceGrid: the mesh of dimension 0 holds nan at point 0, expected a "
                    "finite number"},
        RefusedGrid{"SparseNaNLowerBound",
                    [] { SparseSpaceGridBound(doubles({0., kNaN}), doubles({1., 1.}), 2, doubles({1., 1.}), 1); },
                    "In SparseSpaceGridBound::SparseSpaceGridBound: lower bound nan in dimension 1, expected a "
                    "finite number"},
        RefusedGrid{"SparseInfiniteLowerBound", [] { SparseSpaceGridNoBound(one(kInf), one(1.), 2, one(1.), 1); },
                    "In SparseSpaceGridNoBound::SparseSpaceGridNoBound: lower bound inf in dimension 0, expected a "
                    "finite number"},
        RefusedGrid{"SparseLowerAboveUpper", [] { SparseSpaceGridNoBound(one(1.), one(-1.), 2, one(1.), 1); },
                    "In SparseSpaceGridNoBound::SparseSpaceGridNoBound: domain size -1 in dimension 0, expected a "
                    "positive finite number"},
        RefusedGrid{"SparseZeroWidth",
                    [] { SparseSpaceGridBound(doubles({0., 0.}), doubles({1., 0.}), 2, doubles({1., 1.}), 1); },
                    "In SparseSpaceGridBound::SparseSpaceGridBound: domain size 0 in dimension 1, expected a "
                    "positive finite number"},
        RefusedGrid{"SparseNaNDomainSize", [] { SparseSpaceGridBound(one(0.), one(kNaN), 2, one(1.), 1); },
                    "In SparseSpaceGridBound::SparseSpaceGridBound: domain size nan in dimension 0, expected a "
                    "positive finite number"},
        RefusedGrid{"SparseInfiniteDomainSize", [] { SparseSpaceGridNoBound(one(0.), one(kInf), 2, one(1.), 1); },
                    "In SparseSpaceGridNoBound::SparseSpaceGridNoBound: domain size inf in dimension 0, expected a "
                    "positive finite number"},
        RefusedGrid{"SparseUpperEndBeyondTheDoubles",
                    [] { SparseSpaceGridBound(one(1e308), one(1e308), 2, one(1.), 1); },
                    "In SparseSpaceGridBound::SparseSpaceGridBound: upper end inf in dimension 0 (lower bound "
                    "1e+308, domain size 1e+308), expected a finite number"},
        RefusedGrid{"InterpolatorOnEmptyGrid",
                    [] { Murvex::RegularSpaceGrid().createInterpolator(Eigen::ArrayXd()); },
                    "In LinearInterpolator::LinearInterpolator: the grid has no point"},
        RefusedGrid{"InterpolatorAtPointOfOtherDimension",
                    [] { regular(one(0.), one(1.), sizes({2})).createInterpolator(doubles({0.5, 0.5})); },
                    "In LinearInterpolator::LinearInterpolator: the point has 2 coordinates, the grid has "
                    "dimension 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Neighbours of the refused cases that must still build. A check made too strict, for instance on
// the size of a bound instead of the computed end, would fail here.
TEST(GridConstructors, BuildBoxesAtTheEdgeOfTheirRefusals) {
    // The bound and the step are huge, yet the upper end, read as [0][1], is -1e308 + 1 x 1e308 =
    // 0, which is finite.
    EXPECT_EQ(regular(one(-1e308), one(1e308), sizes({1})).getExtremeValues()[0][1], 0.);
    // Zero steps are allowed, since a number of steps is refused when negative: 0 + 1 = 1 point.
    // The step must be positive even then, and 1e-300 is.
    EXPECT_EQ(regular(one(0.), one(1e-300), sizes({0})).getNbPoints(), 1u) << "a dimension of one point";
    // The one point is at 5 with no mesh to its right; the coordinate 7, two steps further, still
    // gets index 0 and not 2.
    EXPECT_EQ(Murvex::OneDimRegularSpaceGrid(5., 1., 0).getMesh(7.), 0);
    // A single point has no neighbour to compare with, so the increasing order holds by itself,
    // and the number of steps is 1 - 1 = 0.
    EXPECT_EQ(Murvex::OneDimSpaceGrid(one(3.)).getNbStep(), 0);
    // The second argument of a sparse grid is the width of the domain, not its upper bound, so the
    // end is -1e308 + 1e308 = 0.
    EXPECT_EQ(SparseSpaceGridNoBound(one(-1e308), one(1e308), 1, one(1.), 1).getExtremeValues()[0][1], 0.);
    // A width of 1e-300 is positive, hence accepted, and the point count does not suffer from it.
    EXPECT_EQ(SparseSpaceGridBound(one(0.), one(1e-300), 1, one(1.), 1).getNbPoints(), 3u);
}

// An empty mesh is accepted by the constructor, unlike a null one. The queries must then cope with
// a dimension that has neither a first nor a last value.
TEST(GeneralSpaceGrid, EmptyMeshMakesAGridWithoutPointOrEnds) {
    // Dimension 0 is empty and dimension 1 runs from 0 to 1, so the point count is 0 x 2 = 0.
    const Murvex::GeneralSpaceGrid grid(gridtest::meshPointers({Eigen::ArrayXd(), doubles({0., 1.})}));
    EXPECT_EQ(grid.getNbPoints(), 0u);
    // 0.5 lies within dimension 1, so the answer comes from the empty dimension 0.
    EXPECT_FALSE(grid.isInside(doubles({0., 0.5})));
    EXPECT_FALSE(grid.isStrictlyInside(doubles({0., 0.5})));
    Eigen::ArrayXd point = doubles({7., 3.});
    // Changes the point in place, dimension by dimension: 3 is brought back to the end 1, while 7
    // stays as it is.
    grid.truncatePoint(point);
    EXPECT_EQ(point(0), 7.) << "no mesh to truncate to";
    EXPECT_EQ(point(1), 1.);
    // With no end to return, this query throws where the ones above still give an answer.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { grid.getExtremeValues(); },
        "In GeneralSpaceGrid::getExtremeValues: the mesh of dimension 0 has no point"));
}

// Tests the count on its own, from numbers of points and not of steps, so large products need no
// large meshes.
TEST(GridChecks, PointCountIsTheProductWithinTheIntRange) {
    // No dimension at all gives 0 points, not the 1 of an empty product.
    EXPECT_EQ(Murvex::checkedNbPoints(Eigen::ArrayXi(), "f"), 0);
    // 46340 x 46341 is 41707 below the largest int, 2147483647, and must come back exactly.
    EXPECT_EQ(Murvex::checkedNbPoints(sizes({46340, 46341}), "f"), 2147441940);
    // One more point in the first dimension gives 2147488281, which is 4634 above the limit.
    EXPECT_THROW(Murvex::checkedNbPoints(sizes({46341, 46341}), "f"), std::invalid_argument);
    // 65536 to the fourth power is 2^64, which wraps to 0 in 64 unsigned bits, so a test of the
    // final product alone would accept it. After two factors the product is 2^32, already too
    // large.
    EXPECT_THROW(Murvex::checkedNbPoints(sizes({65536, 65536, 65536, 65536}), "f"), std::invalid_argument)
        << "the product is checked as it grows, never computed past 64 bits";
}

} // namespace
