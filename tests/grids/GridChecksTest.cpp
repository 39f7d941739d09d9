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
#include "grids/RegularSpaceGrid.h"
#include "tests/common/ExpectThrow.h"
#include "tests/grids/GridTestHelpers.h"

namespace {

using gridtest::doubles;
using gridtest::one;
using gridtest::sizes;
using Murvex::test::throwsMessage;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RefusedGrid {
    const char* name;
    std::function<void()> build;
    const char* message;
};

class GridConstructors : public ::testing::TestWithParam<RefusedGrid> {};

TEST_P(GridConstructors, RefuseBadArguments) {
    const RefusedGrid& c = GetParam();
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { c.build(); }, c.message));
}

Murvex::RegularSpaceGrid regular(const Eigen::ArrayXd& low, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep) {
    return Murvex::RegularSpaceGrid(low, step, nbStep);
}

Murvex::GeneralSpaceGrid general(std::vector<std::shared_ptr<Eigen::ArrayXd>> meshes) {
    return Murvex::GeneralSpaceGrid(meshes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridConstructors,
    ::testing::Values(
        RefusedGrid{"LengthsDiffer", [] { regular(doubles({0., 0.}), one(1.), sizes({2, 2})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: 2 lower bounds, 1 steps and 2 numbers of steps, "
                    "expected one per dimension"},
        RefusedGrid{"ZeroStep", [] { regular(one(0.), one(0.), sizes({3})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: step 0.000000 in dimension 0, it must be positive"},
        RefusedGrid{"NegativeStep", [] { regular(doubles({0., 0.}), doubles({1., -0.5}), sizes({3, 3})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: step -0.500000 in dimension 1, it must be positive"},
        RefusedGrid{"NaNStep", [] { regular(one(0.), one(kNaN), sizes({3})); },
                    "In RegularSpaceGrid::RegularSpaceGrid: step nan in dimension 0, it must be positive"},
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
                        general({std::make_shared<Eigen::ArrayXd>(one(0.)),
                                 std::make_shared<Eigen::ArrayXd>(doubles({0., kNaN}))});
                    },
                    "In GeneralSpaceGrid::GeneralSpaceGrid: the mesh of dimension 1 is not increasing at point 1 "
                    "(0.000000 then nan)"},
        RefusedGrid{"MeshPointsBeyondInt",
                    [] {
                        const auto mesh = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::LinSpaced(70000, 0., 1.));
                        general({mesh, mesh});
                    },
                    "In GeneralSpaceGrid::GeneralSpaceGrid: the grid has 70000 x 70000 points, more than "
                    "2147483647"},
        RefusedGrid{"OneDimZeroStep", [] { Murvex::OneDimRegularSpaceGrid(0., 0., 4); },
                    "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: step is 0.000000, it must be positive"},
        RefusedGrid{"OneDimNegativeStep", [] { Murvex::OneDimRegularSpaceGrid(0., -1., 4); },
                    "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: step is -1.000000, it must be positive"},
        RefusedGrid{"OneDimNaNStep", [] { Murvex::OneDimRegularSpaceGrid(0., kNaN, 4); },
                    "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: step is nan, it must be positive"},
        RefusedGrid{"InterpolatorOnEmptyGrid",
                    [] { Murvex::RegularSpaceGrid().createInterpolator(Eigen::ArrayXd()); },
                    "In LinearInterpolator::LinearInterpolator: the grid has no point"},
        RefusedGrid{"InterpolatorAtPointOfOtherDimension",
                    [] { regular(one(0.), one(1.), sizes({2})).createInterpolator(doubles({0.5, 0.5})); },
                    "In LinearInterpolator::LinearInterpolator: the point has 2 coordinates, the grid has "
                    "dimension 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GeneralSpaceGrid, EmptyMeshMakesAGridWithoutPointOrEnds) {
    const Murvex::GeneralSpaceGrid grid(gridtest::meshPointers({Eigen::ArrayXd(), doubles({0., 1.})}));
    EXPECT_EQ(grid.getNbPoints(), 0u);
    EXPECT_FALSE(grid.isInside(doubles({0., 0.5})));
    EXPECT_FALSE(grid.isStrictlyInside(doubles({0., 0.5})));
    Eigen::ArrayXd point = doubles({7., 3.});
    grid.truncatePoint(point);
    EXPECT_EQ(point(0), 7.) << "no mesh to truncate to";
    EXPECT_EQ(point(1), 1.);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { grid.getExtremeValues(); },
        "In GeneralSpaceGrid::getExtremeValues: the mesh of dimension 0 has no point"));
}

TEST(GridChecks, PointCountIsTheProductWithinTheIntRange) {
    EXPECT_EQ(Murvex::checkedNbPoints(Eigen::ArrayXi(), "f"), 0);
    EXPECT_EQ(Murvex::checkedNbPoints(sizes({46340, 46341}), "f"), 2147441940);
    EXPECT_THROW(Murvex::checkedNbPoints(sizes({46341, 46341}), "f"), std::invalid_argument);
    EXPECT_THROW(Murvex::checkedNbPoints(sizes({65536, 65536, 65536, 65536}), "f"), std::invalid_argument)
        << "the product is checked as it grows, never computed past 64 bits";
}

} // namespace
