/*
 * Compares the two forms of interpolation on a Legendre grid. The point form computes weights for
 * one point and applies them to nodal values given later; the spectral form computes coefficients
 * for one set of nodal values and is evaluated at points given later. Both are checked against
 * hand-computed results and against polynomials of the grid's degree, and the point form also
 * against the linear interpolator. The remaining tests rebuild the spectral form from its arrays
 * and go through the grids, points and arrays that are refused.
 */
#include "grids/LegendreInterpolator.h"

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/LegendreInterpolatorSpectral.h"
#include "grids/LinearInterpolator.h"
#include "grids/RegularLegendreGrid.h"
#include "grids/RegularSpaceGrid.h"
#include "tests/common/ExpectThrow.h"
#include "tests/grids/GridTestHelpers.h"

namespace {

using Murvex::LegendreInterpolator;
using Murvex::LegendreInterpolatorSpectral;
using Murvex::RegularLegendreGrid;
using Murvex::test::throwsMessage;
using gridtest::doubles;
using gridtest::one;
using gridtest::sizes;

// Sums of W products of nodal values with weights of order 1: some ulps.
constexpr double kRoundingTolerance = 1e-13;

/// One mesh from 0 to 1 of degree 2: nodes 0, 0.5, 1.
std::shared_ptr<RegularLegendreGrid> unitMesh() {
    return std::make_shared<RegularLegendreGrid>(one(0.), one(1.), sizes({1}), sizes({2}));
}

/// Nodal values of f on the grid, by point number.
Eigen::ArrayXd nodalValues(const RegularLegendreGrid& grid, const std::function<double(const Eigen::ArrayXd&)>& f) {
    // The array starts uninitialised; the loop fills it by the iterator's count, which is the
    // point number the interpolators use to read nodal values.
    Eigen::ArrayXd values(grid.getNbPoints());
    for (auto iterator = grid.getGridIterator(); iterator->isValid(); iterator->next())
        values(iterator->getCount()) = f(iterator->getCoordinate());
    return values;
}

// The weights are the Lagrange polynomials of the nodes 0, 0.5 and 1 taken at 0.25. For the first
// node this is (0.25 - 0.5)(0.25 - 1) / ((0 - 0.5)(0 - 1)) = 0.1875 / 0.5 = 0.375. A weight can be
// negative, as the last one is, but the three add up to 1.
TEST(LegendreInterpolator, WeightsOfTheSquareAtAQuarter) {
    const auto grid = unitMesh();
    const LegendreInterpolator interpolator(grid.get(), one(0.25));
    const std::vector<std::pair<double, int>> expected = {{0.375, 0}, {0.75, 1}, {-0.125, 2}};
    // An ASSERT, since the loop below indexes three entries and must not run on a shorter list.
    ASSERT_EQ(interpolator.getWeightAndPoint().size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(interpolator.getWeightAndPoint()[k].first, expected[k].first, 1e-15) << k;
        EXPECT_EQ(interpolator.getWeightAndPoint()[k].second, expected[k].second) << k;
    }
    // The square of x at the three nodes. Applying the weights gives 0.375 x 0 + 0.75 x 0.25 -
    // 0.125 x 1 = 0.0625, which is 0.25 squared: degree 2 is reproduced, not approximated.
    const Eigen::ArrayXd square = doubles({0., 0.25, 1.});
    EXPECT_NEAR(interpolator.apply(square), 0.0625, 1e-16);
    EXPECT_NEAR(grid->createInterpolatorSpectral(square)->apply(one(0.25)), 0.0625, 1e-16);
}

// Outside the grid the two forms differ on purpose here, so they cannot be swapped freely. The
// point form moves the point to the nearest end; the spectral form evaluates the polynomial of the
// end mesh beyond its range, then limits the result to the smallest and largest nodal values of
// that mesh.
TEST(LegendreInterpolator, OutsideThePointFormClampsAndTheSpectralFormExtrapolates) {
    const auto grid = unitMesh();
    const Eigen::ArrayXd square = doubles({0., 0.25, 1.});
    // -0.5 is moved to 0, where the square is 0.
    EXPECT_NEAR(grid->createInterpolator(one(-0.5))->apply(square), 0., 1e-16);
    // xi = -2 gives 0.25, within the mesh range [0, 1].
    EXPECT_NEAR(grid->createInterpolatorSpectral(square)->apply(one(-0.5)), 0.25, 1e-15);
    // The hat (0, 1, 0) extrapolates to -3 at 1.5 and is held at the mesh minimum.
    EXPECT_EQ(grid->createInterpolatorSpectral(doubles({0., 1., 0.}))->apply(one(1.5)), 0.);
    // At the middle node the hat reaches its mesh maximum, so the limit does not cut a value that
    // is really attained.
    EXPECT_EQ(grid->createInterpolatorSpectral(doubles({0., 1., 0.}))->apply(one(0.5)), 1.);
}

// At degree 1 the nodes of a mesh are its corners, so both interpolators must give the same
// weights in the same order, compared index by index. At (0.3, -0.2) the first mesh is crossed to
// 0.6 and 0.8 of its steps, which makes the four weights the products of (0.4, 0.6) and (0.2,
// 0.8).
TEST(LegendreInterpolator, DegreeOneGivesTheLinearWeights) {
    const RegularLegendreGrid legendre(doubles({0., -1.}), doubles({0.5, 1.}), sizes({4, 2}), sizes({1, 1}));
    const Murvex::RegularSpaceGrid regular(doubles({0., -1.}), doubles({0.5, 1.}), sizes({4, 2}));
    // The box is [0, 2] x [-1, 1]. The second point lies in the last mesh of both dimensions, and
    // the third is below the box in one dimension and above it in the other, so the clamping at
    // both ends is compared too.
    for (const Eigen::ArrayXd& point : {doubles({0.3, -0.2}), doubles({1.9, 0.7}), doubles({-1., 3.})}) {
        const LegendreInterpolator polynomial(&legendre, point);
        const Murvex::LinearInterpolator linear(&regular, point);
        ASSERT_EQ(polynomial.getWeightAndPoint().size(), linear.getWeightAndPoint().size());
        for (size_t k = 0; k < linear.getWeightAndPoint().size(); ++k) {
            EXPECT_NEAR(polynomial.getWeightAndPoint()[k].first, linear.getWeightAndPoint()[k].first, 1e-15) << k;
            EXPECT_EQ(polynomial.getWeightAndPoint()[k].second, linear.getWeightAndPoint()[k].second) << k;
        }
    }
}

// One grid shape for the exactness test: the same degree is used in each of the nbDim dimensions.
struct ExactCase {
    const char* name;
    int nbDim;
    int degree;
};

// Carries the dimension and the degree, so that one test body covers lines, planes and a
// three-dimensional box.
class PolynomialOfTheGridDegree : public ::testing::TestWithParam<ExactCase> {};

// A tensor polynomial of degree p per dimension is reproduced by both forms;
// increasing in every coordinate, its extremes on a mesh are nodes, so the
// clamp of the spectral form keeps it too.
TEST_P(PolynomialOfTheGridDegree, IsInterpolatedExactly) {
    const ExactCase& c = GetParam();
    // The box runs from 0.5 to 0.5 + 3 x 0.75 = 2.75 in each dimension. The random points below
    // are drawn from this range, and the two must be changed together, since outside it the point
    // form clamps and exactness is lost.
    const RegularLegendreGrid grid(Eigen::ArrayXd::Constant(c.nbDim, 0.5), Eigen::ArrayXd::Constant(c.nbDim, 0.75),
                                   Eigen::ArrayXi::Constant(c.nbDim, 3), Eigen::ArrayXi::Constant(c.nbDim, c.degree));
    // With x at least 0.5 the factors are positive and increasing, hence so is their product. This
    // is what keeps the extremes of a mesh at its nodes.
    const auto increasing = [&](const Eigen::ArrayXd& x) {
        double value = 1.;
        for (int id = 0; id < c.nbDim; ++id) value *= std::pow(x(id), c.degree) + 0.5 * x(id) + id;
        return value;
    };
    // Turns around or changes sign within the box, about 1.4, so its extremes on a mesh can fall
    // between nodes, where the limits of the spectral form would cut it. It is therefore checked
    // with the point form alone. At degree 1 the last term is multiplied by false and the factor
    // is x - 1.4.
    const auto wavy = [&](const Eigen::ArrayXd& x) {
        double value = 1.;
        for (int id = 0; id < c.nbDim; ++id) value *= std::pow(x(id) - 1.4, c.degree) - 2. * x(id) * (c.degree > 1);
        return value;
    };
    const Eigen::ArrayXd values = nodalValues(grid, increasing);
    // applyVec takes one function per row and one grid point per column, and returns one value per
    // row; hence the transposed columns.
    Eigen::ArrayXXd table(2, values.size());
    table.row(0) = values.transpose();
    table.row(1) = nodalValues(grid, wavy).transpose();
    const auto spectral = grid.createInterpolatorSpectral(values);
    // A fixed seed repeats the same points from run to run, so a failure can be reproduced.
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> inside(0.5, 2.75);
    for (int trial = 0; trial < 20; ++trial) {
        Eigen::ArrayXd point(c.nbDim);
        for (int id = 0; id < c.nbDim; ++id) point(id) = inside(gen);
        // The tolerance grows with the value, as rounding does: at degree 10 the function exceeds
        // 24000 near 2.75. Adding 1 keeps the tolerance from vanishing where the value is close to
        // 0.
        const double scale = std::abs(increasing(point)) + 1.;
        const auto interpolator = grid.createInterpolator(point);
        const Eigen::ArrayXd both = interpolator->applyVec(table);
        EXPECT_NEAR(both(0), increasing(point), kRoundingTolerance * scale * 10);
        EXPECT_NEAR(both(1), wavy(point), kRoundingTolerance * (std::abs(wavy(point)) + 1.) * 10);
        // Exact equality: a row of a table must give the same bits as the same function applied
        // alone.
        EXPECT_EQ(both(0), interpolator->apply(values));
        EXPECT_NEAR(spectral->apply(point), increasing(point), kRoundingTolerance * scale * 10);
        // Weights that add up to 1 reproduce a constant function. The sum is tested and not the
        // single weights, which may be negative.
        double weightSum = 0.;
        for (const auto& pair : std::dynamic_pointer_cast<LegendreInterpolator>(interpolator)->getWeightAndPoint())
            weightSum += pair.first;
        EXPECT_NEAR(weightSum, 1., 10 * kRoundingTolerance);
    }
}

// Degree 10 is the highest that the spectral form accepts in its mode table. The three-dimensional
// case has (3 x 3 + 1)^3 = 1000 points, and 4^3 = 64 weights for a point.
INSTANTIATE_TEST_SUITE_P(Grids, PolynomialOfTheGridDegree,
                         ::testing::Values(ExactCase{"Line1", 1, 1}, ExactCase{"Line4", 1, 4}, ExactCase{"Line10", 1, 10},
                                           ExactCase{"Plane2", 2, 2}, ExactCase{"Plane5", 2, 5},
                                           ExactCase{"Space3", 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers restoring an interpolator from stored arrays: the four arrays are enough to rebuild it,
// but the grid is not among them and has to be attached before use.
TEST(LegendreInterpolatorSpectral, RebuiltFromItsArraysGivesTheSameValues) {
    const RegularLegendreGrid grid(doubles({0., 1.}), doubles({1., 0.5}), sizes({2, 3}), sizes({3, 2}));
    // The sine is not a polynomial, so the interpolation is inexact; the restored object is
    // compared with the built one and not with the function.
    const Eigen::ArrayXd values = nodalValues(grid, [](const Eigen::ArrayXd& x) { return std::sin(3. * x(0)) * x(1); });
    const auto built = std::dynamic_pointer_cast<LegendreInterpolatorSpectral>(grid.createInterpolatorSpectral(values));
    ASSERT_NE(built, nullptr);
    // A row per mode, (3 + 1) x (2 + 1) = 12, and a column per mesh, 2 x 3 = 6.
    EXPECT_EQ(built->getCoefficients().rows(), 12);
    EXPECT_EQ(built->getCoefficients().cols(), 6);
    // The first dimension varies fastest: mode 5 = 1 + 4 x 1 has degree 1 in both dimensions. The
    // comparison goes through matrix() because == on Eigen arrays works entry by entry, while on
    // matrices it gives one bool.
    EXPECT_EQ(built->getModes().col(5).matrix(), sizes({1, 1}).matrix());
    LegendreInterpolatorSpectral restored(built->getCoefficients(), built->getModes(), built->getMinima(),
                                          built->getMaxima());
    // Without a grid the point cannot be located in a mesh, so apply throws.
    EXPECT_THROW(restored.apply(doubles({0.5, 1.5})), std::runtime_error);
    restored.setGrid(&grid);
    for (const Eigen::ArrayXd& point : {doubles({0.1, 1.2}), doubles({1.7, 2.4}), doubles({-1., 5.})})
        EXPECT_EQ(restored.apply(point), built->apply(point));
}

// The candidates pass more and more of the checks, so that each message has its turn. The line has
// 6 meshes as needed but one dimension too few; otherDegree has the right 6 meshes and even the
// right 3 x 4 = 12 modes, and is told apart by the degrees in the mode table alone.
TEST(LegendreInterpolatorSpectral, AttachesOnlyAGridThatFits) {
    const RegularLegendreGrid grid(doubles({0., 1.}), doubles({1., 0.5}), sizes({2, 3}), sizes({3, 2}));
    const auto built = std::dynamic_pointer_cast<LegendreInterpolatorSpectral>(
        grid.createInterpolatorSpectral(Eigen::ArrayXd::Ones(grid.getNbPoints())));
    LegendreInterpolatorSpectral restored(built->getCoefficients(), built->getModes(), built->getMinima(),
                                          built->getMaxima());
    const RegularLegendreGrid otherDegree(doubles({0., 1.}), doubles({1., 0.5}), sizes({2, 3}), sizes({2, 3}));
    const RegularLegendreGrid otherSteps(doubles({0., 1.}), doubles({1., 0.5}), sizes({2, 2}), sizes({3, 2}));
    const RegularLegendreGrid line(one(0.), one(1.), sizes({6}), sizes({1}));
    const Murvex::RegularSpaceGrid regular(doubles({0., 1.}), doubles({1., 0.5}), sizes({2, 3}));
    const std::vector<std::pair<const Murvex::SpaceGrid*, std::string>> cases = {
        {nullptr, "the grid is not a Legendre grid"},
        {&regular, "the grid is not a Legendre grid"},
        {&line, "the mode table has 2 rows, the grid has dimension 1"},
        {&otherSteps, "6 meshes, the grid has 4"},
        {&otherDegree, "mode 3 has degree 3 in dimension 0, the grid has degree 2"}};
    // setGrid must accept a grid that does not fit without throwing; the refusal comes from apply
    // as a runtime_error, or from checkGrid as an invalid_argument. The message here labels a
    // failure, while the two checks after the loop compare the text.
    for (const auto& [candidate, message] : cases) {
        restored.setGrid(candidate);
        EXPECT_THROW(restored.apply(doubles({0.5, 1.5})), std::runtime_error) << message;
        EXPECT_THROW(restored.checkGrid(candidate), std::invalid_argument) << message;
    }
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { restored.checkGrid(&otherSteps); },
                                                     "In LegendreInterpolatorSpectral::checkGrid: 6 meshes, the grid has 4"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { restored.checkGrid(&otherDegree); },
        "In LegendreInterpolatorSpectral::checkGrid: mode 3 has degree 3 in dimension 0, the grid has degree 2"));
    // A fitting grid works again after the refusals. The nodal values were all 1, so the mesh
    // minimum and maximum are both 1 and the result is exactly 1.
    restored.setGrid(&grid);
    EXPECT_EQ(restored.apply(doubles({0.5, 1.5})), 1.);
}

TEST(LegendreInterpolatorSpectral, RefusesInconsistentArrays) {
    // Three modes on two meshes: the mode table needs 3 columns, and the minima and maxima need 2
    // entries each.
    const Eigen::ArrayXXd coefficients = Eigen::ArrayXXd::Zero(3, 2);
    const Eigen::ArrayXXi modes = (Eigen::ArrayXXi(1, 3) << 0, 1, 2).finished();
    const Eigen::ArrayXd two = Eigen::ArrayXd::Zero(2);
    // The unaltered arrays are accepted, so each refusal below comes from the one argument that
    // was changed.
    EXPECT_NO_THROW(LegendreInterpolatorSpectral(coefficients, modes, two, two));
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { LegendreInterpolatorSpectral(Eigen::ArrayXXd::Zero(4, 2), modes, two, two); },
         "the mode table has 3 columns for coefficients of 4 modes"},
        {[&] { LegendreInterpolatorSpectral(coefficients, (Eigen::ArrayXXi(1, 3) << 0, 11, 2).finished(), two, two); },
         "the mode table holds degrees from 0 to 11, expected 0 to 10"},
        {[&] { LegendreInterpolatorSpectral(coefficients, (Eigen::ArrayXXi(1, 3) << 0, -1, 2).finished(), two, two); },
         "the mode table holds degrees from -1 to 2, expected 0 to 10"},
        {[&] { LegendreInterpolatorSpectral(coefficients, modes, Eigen::ArrayXd::Zero(3), two); },
         "3 minima and 2 maxima for coefficients of 2 meshes"}};
    for (const auto& [build, message] : cases) {
        EXPECT_TRUE(throwsMessage<std::invalid_argument>(
            [&] { build(); }, "In LegendreInterpolatorSpectral::LegendreInterpolatorSpectral: " + message));
    }
}

// Both forms need at least one complete mesh. The point and the values are sized from the
// candidate itself, so a wrong size cannot be what causes the refusal in the loop.
TEST(LegendreInterpolators, RefuseGridsWithoutWholeMeshesAndWrongSizes) {
    const RegularLegendreGrid grid(one(0.), one(1.), sizes({2}), sizes({2}));
    Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1> ranges(1);
    // Starts at point 1, the middle node of the first mesh, so the sub-grid cuts that mesh.
    ranges(0) = {1, 4};
    const auto sub = grid.getSubGrid(ranges);
    const RegularLegendreGrid noMesh(one(0.), one(1.), sizes({0}), sizes({2}));
    const RegularLegendreGrid empty;
    // The casts give the braced list a single element type, the common base pointer.
    for (const Murvex::SpaceGrid* candidate : {static_cast<const Murvex::SpaceGrid*>(sub.get()),
                                               static_cast<const Murvex::SpaceGrid*>(&noMesh),
                                               static_cast<const Murvex::SpaceGrid*>(&empty)}) {
        EXPECT_THROW(candidate->createInterpolator(Eigen::ArrayXd::Zero(candidate->getDimension())),
                     std::invalid_argument);
        EXPECT_THROW(candidate->createInterpolatorSpectral(Eigen::ArrayXd::Zero(candidate->getNbPoints())),
                     std::invalid_argument);
    }
    EXPECT_THROW(LegendreInterpolator(nullptr, one(0.)), std::invalid_argument);
    EXPECT_THROW(grid.createInterpolator(doubles({0., 1.})), std::invalid_argument);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { grid.createInterpolatorSpectral(Eigen::ArrayXd::Zero(4)); },
        "In LegendreInterpolatorSpectral::LegendreInterpolatorSpectral: 4 values, the grid has 5 points"));
    // The five values fit, so construction succeeds; it is apply that refuses a point of two
    // coordinates on a line.
    EXPECT_THROW(grid.createInterpolatorSpectral(Eigen::ArrayXd::Zero(5))->apply(doubles({0., 1.})),
                 std::invalid_argument);
}

// A wrong number of values must be refused even when no read would go past the end, because the
// values then belong to another grid.
TEST(LegendreInterpolator, ApplyTakesOneValuePerPointOfItsGrid) {
    // Degree 2 on two meshes: five points; the point reads points 2 to 4.
    const RegularLegendreGrid grid(one(0.), one(1.), sizes({2}), sizes({2}));
    const auto interpolator = grid.createInterpolator(one(1.7));
    using Murvex::test::throwsMessage;
    const std::string in = "In LegendreInterpolator::";
    // Points 2 to 4 exist among six values, so the count of the grid is what refuses them.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { interpolator->apply(Eigen::ArrayXd::Ones(6)); },
                                                     in + "apply: 6 values per function, the interpolator's grid "
                                                          "has 5 points"));
    // Four values end at point 3, and reading point 4 would go past them; this case has its own
    // message.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { interpolator->apply(Eigen::ArrayXd::Ones(4)); },
                                                     in + "apply: 4 values per function, the interpolator reads "
                                                          "point 4"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { interpolator->applyVec(Eigen::ArrayXXd::Ones(2, 6)); },
                                                     in + "applyVec: 6 values per function, the interpolator's "
                                                          "grid has 5 points"));
    // Values given as points x functions.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { interpolator->applyVec(Eigen::ArrayXXd::Ones(5, 3)); },
                                                     in + "applyVec: 3 values per function, the interpolator reads "
                                                          "point 4"));
    // A square table gives no hint of its orientation, but its 6 columns still do not match the 5
    // points.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { interpolator->applyVec(Eigen::ArrayXXd::Ones(6, 6)); },
                                                     in + "applyVec: 6 values per function, the interpolator's "
                                                          "grid has 5 points"));
    EXPECT_DOUBLE_EQ(interpolator->apply(Eigen::ArrayXd::Ones(5)), 1.);
    // A 5 x 5 table is valid whichever way the caller meant it; rows are taken as functions,
    // giving five results.
    EXPECT_EQ(interpolator->applyVec(Eigen::ArrayXXd::Ones(5, 5)).size(), 5);
}

} // namespace
