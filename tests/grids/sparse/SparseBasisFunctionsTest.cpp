/*
 * Evaluates one-dimensional basis shapes, each built from a centre and a scale, at single points
 * and compares them with values worked out by hand, including points outside the support where
 * some shapes go on and one is cut to zero.
 */
#include "grids/sparse/SparseBasisFunctions.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

using Murvex::CubicLeftValue;
using Murvex::CubicRightValue;
using Murvex::LinearHatValue;
using Murvex::OneFunction;
using Murvex::QuadraticValue;

constexpr double kThird = 0.3333333333333333;

struct ShapeCase {
    const char* name;
    // One function type lets the different shape classes share a single table of cases.
    std::function<double(const double&)> shape;
    double x;
    double expected;
};

class BasisShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(BasisShape, GivesItsFormula) {
    const ShapeCase& c = GetParam();
    EXPECT_DOUBLE_EQ(c.shape(c.x), c.expected) << "x = " << c.x;
}

// With t = scale * (x - centre), the hat is coefficient * (1 - |t|), so 2 * (1 - 0.2) = 1.6, and
// the parabola is 1 - t^2. The left cubic is (1 - t^2)(3 - t) / 3, giving 0.625 at t = 0.5; at t =
// 2 the formula would give -1, but 0 is expected. The right cubic mirrors it with 3 + t and is not
// cut there, giving -5.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BasisShape,
    ::testing::Values(ShapeCase{"HatAtCentre", LinearHatValue(0.25, 4., 1.), 0.25, 1.},
                      ShapeCase{"HatHalfway", LinearHatValue(0.25, 4., 1.), 0.375, 0.5},
                      ShapeCase{"HatNegativeOutside", LinearHatValue(0.25, 4., 1.), 0.75, -1.},
                      ShapeCase{"HatWithCoefficientTwo", LinearHatValue(0., 2., 2.), 0.1, 1.6},
                      ShapeCase{"ParabolaAtCentre", QuadraticValue(0.5, 2.), 0.5, 1.},
                      ShapeCase{"ParabolaAtAQuarter", QuadraticValue(0.5, 2.), 0.25, 0.75},
                      ShapeCase{"ParabolaNegativeOutside", QuadraticValue(0.5, 2.), 1.5, -3.},
                      ShapeCase{"CubicLeftIsOneAtCentre", CubicLeftValue(kThird, 0.25, 4.), 0.25, 1.},
                      ShapeCase{"CubicLeftVanishesAtTheEnds", CubicLeftValue(kThird, 0.25, 4.), 0.5, 0.},
                      ShapeCase{"CubicLeftInside", CubicLeftValue(kThird, 0.25, 4.), 0.375, 1.25 * kThird * 0.75 * 2.},
                      ShapeCase{"CubicLeftZeroOutsideItsSupport", CubicLeftValue(kThird, 0.25, 4.), 0.75, 0.},
                      ShapeCase{"CubicRightIsOneAtCentre", CubicRightValue(kThird, 0.75, 4.), 0.75, 1.},
                      ShapeCase{"CubicRightVanishesAtMinusThree", CubicRightValue(kThird, 0.75, 4.), 0., 0.},
                      ShapeCase{"CubicRightBeyondItsSupport", CubicRightValue(kThird, 0.75, 4.), 1.25,
                                (1. - 4.) * (2. + 3.) * kThird},
                      ShapeCase{"One", OneFunction(), 123., 1.}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
