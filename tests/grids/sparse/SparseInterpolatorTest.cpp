/*
 * Checks the evaluation of sparse grid expansions at single points. createInterpolator fixes a
 * point and returns an object that can be applied to different surplus arrays, while the spectral
 * form fixes the values and is applied to different points. The tests compare both with
 * hand-computed sums, nodal values and polynomials that the basis reproduces. The remaining ones
 * cover misuse, such as an interpolator without a grid or an array of the wrong length, a son
 * table with a cycle, and an interpolator that outlives its grid.
 */
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/sparse/SparseBoundInterpolator.h"
#include "grids/sparse/SparseInterpolatorSpectral.h"
#include "grids/sparse/SparseNoBoundInterpolator.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "tests/common/ExpectThrow.h"
#include "tests/grids/GridTestHelpers.h"
#include "tests/grids/sparse/SparseGridTestHelpers.h"

namespace {

using Murvex::CubicLeftValue;
using Murvex::CubicRightValue;
using Murvex::LinearHatValue;
using Murvex::QuadraticValue;
using Murvex::SparseSpaceGrid;
using Murvex::SparseSpaceGridBound;
using Murvex::SparseSpaceGridNoBound;
using Murvex::test::throwsMessage;
using gridtest::doubles;
using gridtest::one;
using sparsetest::makeGrid;
using sparsetest::nodalValues;

/// Sums of a handful of products of values of order 1.
constexpr double kSumTolerance = 1e-14;

struct PinnedCase {
    const char* name;
    bool withBoundary;
    int levelMax;
    size_t degree;
    double x;
    // Surplus of point k is k + 1; expected value of the expansion.
    double expected;
};

class PinnedInterpolation : public ::testing::TestWithParam<PinnedCase> {};

// Evaluates the sum of surplus times basis function. For BoundLinearAtAQuarter the functions of
// points 0, 1 and 2 are 0.75, 0.25 and 0.5 at u = 0.25, and the surpluses 1, 2 and 3 give 0.75 +
// 0.5 + 1.5 = 2.75.
TEST_P(PinnedInterpolation, GivesTheHandComputedValue) {
    const PinnedCase& c = GetParam();
    const auto grid = makeGrid(c.withBoundary, c.levelMax, doubles({1.}), c.degree);
    // LinSpaced yields 1, 2, ..., n. Different surpluses make a wrong point number visible, which
    // an array of ones would hide.
    const Eigen::ArrayXd surplus = Eigen::ArrayXd::LinSpaced(grid->getNbPoints(), 1., grid->getNbPoints());
    EXPECT_NEAR(grid->createInterpolator(one(c.x))->apply(surplus), c.expected, kSumTolerance);
}

// Bound level 1 numbers u = 0, 1, 0.5 as 0, 1, 2: a = 1, e = 2, b = 3.
// No-bound level 2 numbers u = 0.5, 0.25, 0.75: t0 = 1, t1 = 2, t2 = 3.
// No-bound level 4: 0.5, 0.25, 0.125, 0.0625, 0.1875, 0.375, 0.3125, 0.4375, ...
INSTANTIATE_TEST_SUITE_P(
    OneDimension, PinnedInterpolation,
    ::testing::Values(
        PinnedCase{"BoundLinearAtAQuarter", true, 1, 1, 0.25, 0.75 * 1. + 0.5 * 3. + 0.25 * 2.},
        PinnedCase{"BoundLinearAtTheCentre", true, 1, 1, 0.5, 0.5 * 1. + 3. + 0.5 * 2.},
        PinnedCase{"BoundQuadraticAtAQuarter", true, 1, 2, 0.25, 0.75 * 1. + 0.75 * 3. + 0.25 * 2.},
        PinnedCase{"NoBoundLinearNearTheEdge", false, 2, 1, 0.1, 1. + 1.6 * 2.},
        PinnedCase{"NoBoundLinearOnTheEdge", false, 2, 1, 0., 1. + 2. * 2.},
        PinnedCase{"NoBoundCentreTieGoesLeftAndAddsNothing", false, 2, 1, 0.5, 1.},
        // Boundary hats 0.625 and 0.375, centre parabola 0.9375, left son cubic at u = 0.5: 0.625.
        PinnedCase{"BoundCubicLevel2", true, 2, 3, 0.375, 0.625 * 1. + 0.375 * 2. + 0.9375 * 3. + 0.625 * 4.},
        // Root 1; end form (1 - 0.6) 2 = 0.8 of 0.25; right son of a first father falls back to the
        // parabola of 0.375: 0.64; left son 0.3125 of 0.375 is cubic at u = -0.2: 1.024.
        PinnedCase{"NoBoundCubicFallsBackNextToTheEnd", false, 4, 3, 0.3, 1. + 0.8 * 2. + 0.64 * 6. + 1.024 * 7.},
        PinnedCase{"NoBoundQuadraticSameDescent", false, 4, 2, 0.3,
                   1. + 0.8 * 2. + 0.64 * 6. + QuadraticValue(0.3125, 16.)(0.3) * 7.}),
    [](const auto& info) { return std::string(info.param.name); });

struct KindCase {
    const char* name;
    bool withBoundary;
    size_t degree;
};

class SparseInterpolation : public ::testing::TestWithParam<KindCase> {};

// At a grid point the functions of finer levels vanish, so the expansion must return the nodal
// value there, whatever the function. Between the points this would hold just approximately.
TEST_P(SparseInterpolation, SpectralFormReproducesNodalValues) {
    const KindCase& c = GetParam();
    const auto grid = makeGrid(c.withBoundary, 5, doubles({1., 1., 1.}), c.degree);
    const auto f = [](const Eigen::ArrayXd& x) { return std::exp(x(0)) * std::sin(2. * x(1) + 1.) + x(2) * x(2); };
    const Eigen::ArrayXd values = nodalValues(*grid, f);
    // The spectral form receives nodal values and does the transform to surpluses itself.
    const auto spectral = grid->createInterpolatorSpectral(values);
    for (const Eigen::ArrayXd& point : sparsetest::coordinatesByNumber(*grid)) {
        EXPECT_NEAR(spectral->apply(point), f(point), 1e-12) << point.transpose();
    }
}

TEST_P(SparseInterpolation, ApplyVecGivesApplyOfEveryRow) {
    const KindCase& c = GetParam();
    const auto grid = makeGrid(c.withBoundary, 4, doubles({1., 1.}), c.degree);
    // The fixed seed makes the random surpluses and points the same in each run.
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> uniform(-1., 1.);
    Eigen::ArrayXXd surplus(2, grid->getNbPoints());
    // data() runs through the storage directly, so both rows are filled without a nested loop.
    for (Eigen::Index i = 0; i < surplus.size(); ++i) surplus.data()[i] = uniform(gen);
    for (int trial = 0; trial < 20; ++trial) {
        // The draw from [-1, 1) is mapped to [0, 1), the domain of the grid: -0.4 becomes 0.3.
        const auto interpolator = grid->createInterpolator(doubles({0.5 + 0.5 * uniform(gen), 0.5 + 0.5 * uniform(gen)}));
        const Eigen::ArrayXd both = interpolator->applyVec(surplus);
        ASSERT_EQ(both.size(), 2);
        // Equality without tolerance requires applyVec to add the same terms in the same order as
        // apply.
        EXPECT_EQ(both(0), interpolator->apply(surplus.row(0).transpose()));
        EXPECT_EQ(both(1), interpolator->apply(surplus.row(1).transpose()));
        // A single row must give the same number as that row within a larger array.
        EXPECT_EQ(interpolator->applyVec(surplus.topRows(1))(0), both(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SparseInterpolation,
                         ::testing::Values(KindCase{"BoundLinear", true, 1}, KindCase{"BoundQuadratic", true, 2},
                                           KindCase{"BoundCubic", true, 3}, KindCase{"NoBoundLinear", false, 1},
                                           KindCase{"NoBoundQuadratic", false, 2}, KindCase{"NoBoundCubic", false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PolynomialCase {
    const char* name;
    bool withBoundary;
    size_t degree;
    std::function<double(const Eigen::ArrayXd&)> f;
};

class ReproducedPolynomial : public ::testing::TestWithParam<PolynomialCase> {};

// Uses a box other than the unit square, so the scaling of coordinates by low corner and size is
// tested along with the basis. The random points mostly fall between grid points, where exact
// values require the polynomial to lie in the span of the basis.
TEST_P(ReproducedPolynomial, IsInterpolatedExactlyOnABox) {
    const PolynomialCase& c = GetParam();
    // The box is [-1, 1] by [2, 2.5]; `size` holds edge lengths, not upper corners.
    const Eigen::ArrayXd low = doubles({-1., 2.});
    const Eigen::ArrayXd size = doubles({2., 0.5});
    std::unique_ptr<SparseSpaceGrid> grid;
    if (c.withBoundary) {
        grid = std::make_unique<SparseSpaceGridBound>(low, size, 4, doubles({1., 1.}), c.degree);
    } else {
        grid = std::make_unique<SparseSpaceGridNoBound>(low, size, 4, doubles({1., 1.}), c.degree);
    }
    const auto spectral = grid->createInterpolatorSpectral(nodalValues(*grid, c.f));
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> uniform(0., 1.);
    for (int trial = 0; trial < 50; ++trial) {
        // The unit draw is scaled into the box: (0.25, 0.5) becomes (-0.5, 2.25).
        const Eigen::ArrayXd point = low + size * doubles({uniform(gen), uniform(gen)});
        EXPECT_NEAR(spectral->apply(point), c.f(point), 1e-12) << point.transpose();
    }
}

// The boundary kinds reproduce polynomials up to their degree in each variable. Without boundary
// points the linear kind still reproduces a linear function, since its end functions run straight
// to the edge: for f = u the surpluses are 0.5 and -0.25, and at u = 0.1 the sum is 0.5 - 0.25 *
// 1.6 = 0.1. The square and the cube keep surpluses near the ends for the higher degrees without
// boundary, so no such case is listed.
INSTANTIATE_TEST_SUITE_P(
    Polynomials, ReproducedPolynomial,
    ::testing::Values(
        PolynomialCase{"BoundLinearBilinear", true, 1,
                       [](const Eigen::ArrayXd& x) { return 1. + x(0) - 2. * x(1) + 3. * x(0) * x(1); }},
        PolynomialCase{"BoundQuadratic", true, 2,
                       [](const Eigen::ArrayXd& x) { return x(0) * x(0) * x(1) - x(1) * x(1) + x(0); }},
        PolynomialCase{"BoundCubic", true, 3,
                       [](const Eigen::ArrayXd& x) { return x(0) * x(0) * x(0) * x(1) - x(1) * x(1) * x(1) + 2.; }},
        PolynomialCase{"NoBoundLinear", false, 1, [](const Eigen::ArrayXd& x) { return 0.5 + x(0) - 3. * x(1); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SparseInterpolator, UnknownDegreePrintsAndRaises) {
    for (bool withBoundary : {true, false}) {
        // Building the grid with degree 4 succeeds; the error comes when an interpolator is
        // requested.
        const auto grid = makeGrid(withBoundary, 2, doubles({1.}), 4);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(
            throwsMessage<std::invalid_argument>([&] { grid->createInterpolator(one(0.3)); }, "degree not provided "));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "degree not provided ");
    }
}

TEST(SparseInterpolator, RefusesWhatItCannotUse) {
    // These two are default-built and not tied to a grid or a point. Using them is reported as
    // std::runtime_error, whereas arguments that do not fit give std::invalid_argument.
    const Murvex::SparseBoundInterpolator<LinearHatValue, LinearHatValue, LinearHatValue> bound;
    const Murvex::SparseNoBoundInterpolator<QuadraticValue, CubicLeftValue, CubicRightValue> noBound;
    EXPECT_THROW(bound.apply(one(1.)), std::runtime_error);
    EXPECT_THROW(bound.applyVec(Eigen::ArrayXXd::Ones(1, 1)), std::runtime_error);
    EXPECT_THROW(noBound.apply(one(1.)), std::runtime_error);
    // Level 2 without boundary has the 3 points 0.5, 0.25 and 0.75, against which the 2 surpluses
    // and the 4 columns below are wrong.
    const SparseSpaceGridNoBound grid(2, doubles({1.}), 1);
    const auto interpolator = grid.createInterpolator(one(0.3));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] {
            interpolator->apply(doubles({1., 2.}));
        },
        "In SparseNoBoundInterpolator::apply: 2 surpluses, the grid has 3 points"));
    EXPECT_THROW(interpolator->applyVec(Eigen::ArrayXXd::Ones(2, 4)), std::invalid_argument);
    // A point without coordinates does not fit a one-dimensional grid.
    EXPECT_THROW(grid.createInterpolator(Eigen::ArrayXd()), std::invalid_argument);
    // A default-built grid has no points to descend through, so there is nothing to interpolate.
    EXPECT_THROW(SparseSpaceGridBound().createInterpolator(one(0.3)), std::invalid_argument);
    // Built from surpluses alone, the spectral form lacks a grid. setGrid has to be called before
    // apply, as the two checks below show.
    Murvex::SparseInterpolatorSpectral restored(doubles({1., 2., 3.}));
    EXPECT_THROW(restored.apply(one(0.3)), std::runtime_error);
    restored.setGrid(&grid);
    EXPECT_NO_THROW(restored.apply(one(0.3)));
}

// The spectral class has two constructors with different meanings for the array: with a grid it
// takes nodal values and transforms them, without one it takes finished surpluses. Transforming
// the latter again would give a different function.
TEST(SparseInterpolatorSpectral, ReaderFormKeepsTheSurplusesAsTheyAre) {
    const SparseSpaceGridBound grid(3, doubles({1., 1.}), 2);
    const Eigen::ArrayXd values = nodalValues(grid, [](const Eigen::ArrayXd& x) { return std::cos(x(0) + x(1)); });
    const Murvex::SparseInterpolatorSpectral built(&grid, values);
    Murvex::SparseInterpolatorSpectral restored(built.getSurplus());
    restored.setGrid(&grid);
    const Eigen::ArrayXd point = doubles({0.3, 0.8});
    // The same surpluses on the same grid must give an identical result, so no tolerance is used.
    EXPECT_EQ(restored.apply(point), built.apply(point));
    Eigen::ArrayXd surplus = values;
    grid.toHierarchize(surplus);
    // Confirms that the constructor with a grid stores exactly what toHierarchize produces.
    EXPECT_TRUE((built.getSurplus() == surplus).all());
}

TEST(SparseInterpolator, SonTableWithACycleEndsTheDescent) {
    // A stored table may name a point as its own son; the descent stops at the highest level.
    const SparseSpaceGridNoBound built(2, doubles({1.}), 1);
    // The copy keeps the table of `built` intact. In the copy, point 1 at 0.25 becomes its own son
    // on both sides.
    auto son = std::make_shared<Murvex::SonTable>(*built.getSonTable());
    (*son)(1, 0) = {1, 1};
    const SparseSpaceGridNoBound read(built.getLowValues(), built.getSizeDomain(), 2, built.getWeight(),
                                      built.getDataSet(), 3, 1, son, 0);
    // At 0.2 the descent goes from the root to point 1 and would then stay there forever without
    // the level limit. The value itself has no meaning for such a table, so the test asks for no
    // more than a finite result. Hierarchization, in contrast, refuses a table with a cycle.
    EXPECT_TRUE(std::isfinite(read.createInterpolator(one(0.2))->apply(doubles({1., 2., 3.}))));
}

// The interpolator must hold whatever it needs on its own, because the grid is destroyed at the
// end of the inner block and apply runs after it.
TEST(SparseInterpolator, StaysUsableAfterTheGridIsGone) {
    std::shared_ptr<Murvex::Interpolator> interpolator;
    Eigen::ArrayXd surplus;
    {
        const SparseSpaceGridBound grid(3, doubles({1.}), 1);
        surplus = nodalValues(grid, [](const Eigen::ArrayXd& x) { return 2. * x(0); });
        grid.toHierarchize(surplus);
        interpolator = grid.createInterpolator(one(0.3));
    }
    // The linear basis with boundary points reproduces 2x, so 0.3 gives 0.6 up to rounding.
    EXPECT_NEAR(interpolator->apply(surplus), 0.6, kSumTolerance);
}

} // namespace
