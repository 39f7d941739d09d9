/*
 * Checks how one-dimensional grids turn a coordinate into a mesh number, once for a constant step
 * and once for an explicit list of points. Each table row builds a grid, calls getMesh and
 * compares the number. The two kinds agree on tolerance just below a point and on coordinates past
 * the end, but treat coordinates below the first point differently.
 */
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "grids/OneDimRegularSpaceGrid.h"
#include "grids/OneDimSpaceGrid.h"

namespace {

// Expected when the quotient is too negative for an int.
constexpr int kIntMin = std::numeric_limits<int>::min();

struct RegularMeshCase {
    const char* name;
    double lowValue;
    double step;
    int nbStep;
    double x;
    int expected;
};

class OneDimRegularSpaceGridMesh : public ::testing::TestWithParam<RegularMeshCase> {};

// The scaled quotient is (x - lowValue) / step. For x = 1 - 1e-14 it is 2 - 2e-14, which the
// tolerance lifts to 2, while 1 - 1e-12 stays in mesh 1. Truncation goes towards zero: -0.25 gives
// -0.5 and so 0, and -0.75 gives -1.5 and so -1.
TEST_P(OneDimRegularSpaceGridMesh, IsThePointAtOrBelowWithinTheTolerance) {
    const RegularMeshCase& c = GetParam();
    const Murvex::OneDimRegularSpaceGrid grid(c.lowValue, c.step, c.nbStep);
    EXPECT_EQ(grid.getMesh(c.x), c.expected) << "x = " << c.x;
}

// Points 0, 0.5, ..., 2; the tolerance is 1000 x 2^-52 (about 2.2e-13) on the scaled quotient.
INSTANTIATE_TEST_SUITE_P(
    Points, OneDimRegularSpaceGridMesh,
    ::testing::Values(RegularMeshCase{"LowerBound", 0., 0.5, 4, 0., 0},
                      RegularMeshCase{"SecondPoint", 0., 0.5, 4, 0.5, 1},
                      RegularMeshCase{"InnerPoint", 0., 0.5, 4, 1., 2},
                      RegularMeshCase{"LastPointGivesTheNumberOfSteps", 0., 0.5, 4, 2., 4},
                      RegularMeshCase{"AboveTheLastPoint", 0., 0.5, 4, 3., 4},
                      RegularMeshCase{"WithinTheToleranceBelowAPoint", 0., 0.5, 4, 1. - 1e-14, 2},
                      RegularMeshCase{"BeyondTheToleranceBelowAPoint", 0., 0.5, 4, 1. - 1e-12, 1},
                      RegularMeshCase{"LessThanOneStepBelowTruncatesToZero", 0., 0.5, 4, -0.25, 0},
                      RegularMeshCase{"MoreThanOneStepBelowIsNegative", 0., 0.5, 4, -0.75, -1},
                      RegularMeshCase{"HugeQuotientAboveIsTheLastPoint", 0., 1e-300, 4, 1., 4},
                      RegularMeshCase{"HugeQuotientBelowIsTheSmallestInt", 0., 1e-300, 4, -1., kIntMin},
                      RegularMeshCase{"NaNIsTheLastPoint", 0., 1e-300, 4, std::numeric_limits<double>::quiet_NaN(),
                                      4}),
    [](const auto& info) { return std::string(info.param.name); });

// The mesh lists the points themselves, in increasing order, and may be empty.
struct MeshCase {
    const char* name;
    std::vector<double> mesh;
    double x;
    int expected;
};

class OneDimSpaceGridMesh : public ::testing::TestWithParam<MeshCase> {};

// Below the first point the result is -1 even at a tiny distance, where the regular grid still
// gives 0.
TEST_P(OneDimSpaceGridMesh, IsTheLargestPointAtMostXPlusTheTolerance) {
    const MeshCase& c = GetParam();
    const Murvex::OneDimSpaceGrid grid(Eigen::Map<const Eigen::ArrayXd>(c.mesh.data(), c.mesh.size()));
    // The cast comes before the subtraction, so an empty mesh gives -1 and not a wrapped unsigned
    // number.
    EXPECT_EQ(grid.getNbStep(), static_cast<int>(c.mesh.size()) - 1);
    EXPECT_EQ(grid.getMesh(c.x), c.expected) << "x = " << c.x;
}

// Mesh (0, 1, 3); the tolerance is 1000 x 2^-52 (about 2.2e-13) on the coordinate.
INSTANTIATE_TEST_SUITE_P(
    Points, OneDimSpaceGridMesh,
    ::testing::Values(MeshCase{"FirstPoint", {0., 1., 3.}, 0., 0}, MeshCase{"InnerPoint", {0., 1., 3.}, 1., 1},
                      MeshCase{"WithinTheToleranceBelowAPoint", {0., 1., 3.}, 1. - 1e-13, 1},
                      MeshCase{"BeyondTheToleranceBelowAPoint", {0., 1., 3.}, 1. - 1e-12, 0},
                      MeshCase{"InsideAMesh", {0., 1., 3.}, 2., 1}, MeshCase{"LastPoint", {0., 1., 3.}, 3., 2},
                      MeshCase{"AboveTheLastPoint", {0., 1., 3.}, 5., 2},
                      MeshCase{"BelowTheFirstPoint", {0., 1., 3.}, -1e-12, -1},
                      MeshCase{"EmptyMesh", {}, 0., -1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
