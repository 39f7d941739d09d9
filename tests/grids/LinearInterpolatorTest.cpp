/*
 * Checks the weights and values of linear interpolation on small grids whose results can be worked
 * out by hand, then on random points in three dimensions. A grid creates an interpolator for one
 * point, which yields pairs of weight and point number, and apply combines those pairs with an
 * array of nodal values. The spectral form works the other way round: it keeps the values and
 * receives the point at each call, so it needs a grid attached first. Many tests loop over a
 * regular and a general grid, because both must give the same answers.
 */
#include "grids/LinearInterpolator.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/GeneralSpaceGrid.h"
#include "grids/LinearInterpolatorSpectral.h"
#include "grids/RegularSpaceGrid.h"
#include "tests/common/ExpectThrow.h"
#include "tests/grids/GridTestHelpers.h"

namespace {

using Murvex::FullGrid;
using Murvex::LinearInterpolator;
using Murvex::test::throwsMessage;
using gridtest::doubles;
using gridtest::one;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Weights are products of d factors in [0, 1]: a few ulps of 1.
constexpr double kRoundingTolerance = 1e-14;

// Each array is the mesh of one dimension, so the number of arrays is the dimension of the grid.
std::shared_ptr<FullGrid> generalGrid(std::initializer_list<Eigen::ArrayXd> meshes) {
    return std::make_shared<Murvex::GeneralSpaceGrid>(gridtest::meshPointers(meshes));
}

/// The same points 0, 1, 2 as a regular and as a general grid.
std::vector<std::pair<std::string, std::shared_ptr<FullGrid>>> threePointGrids() {
    return {{"Regular", std::make_shared<Murvex::RegularSpaceGrid>(one(0.), one(1.), Eigen::ArrayXi::Constant(1, 2))},
            {"General", generalGrid({doubles({0., 1., 2.})})}};
}

// An empty weight list skips the comparison of weights and leaves only the value to check.
struct InterpolationCase {
    const char* name;
    double x;
    std::vector<std::pair<double, int>> weights;  // in corner order
    double value;                                // with the values 10, 20, 40
};

class OneDimensionalInterpolation : public ::testing::TestWithParam<InterpolationCase> {};

TEST_P(OneDimensionalInterpolation, GivesWeightsAndValue) {
    const InterpolationCase& c = GetParam();
    const Eigen::ArrayXd values = doubles({10., 20., 40.});
    for (const auto& [kind, grid] : threePointGrids()) {
        // createInterpolator returns the base type, and the cast is needed to reach
        // getWeightAndPoint.
        const auto interpolator = std::dynamic_pointer_cast<LinearInterpolator>(grid->createInterpolator(one(c.x)));
        ASSERT_NE(interpolator, nullptr) << kind;
        if (!c.weights.empty()) {
            // Exact equality is possible because the weights, such as 0.75 and 0.25, are exact in
            // binary. For x = 0.25 the value is 0.75 * 10 + 0.25 * 20 = 12.5.
            EXPECT_EQ(interpolator->getWeightAndPoint(), c.weights) << kind;
        }
        EXPECT_EQ(interpolator->apply(values), c.value) << kind;
    }
}

// Even on a grid point both ends of a cell are listed, one with weight 0. The last point belongs
// to the last cell, so x = 2 gives points 1 and 2 and no point 3 is read. Outside the grid the
// weights are those of the nearest end. The values 1e13 and -1e13 exceed the int range once
// divided by the step, so the cell number cannot come from a plain conversion to int.
INSTANTIATE_TEST_SUITE_P(
    Points, OneDimensionalInterpolation,
    ::testing::Values(InterpolationCase{"QuarterOfFirstCell", 0.25, {{0.75, 0}, {0.25, 1}}, 12.5},
                      InterpolationCase{"MiddleOfSecondCell", 1.5, {{0.5, 1}, {0.5, 2}}, 30.},
                      InterpolationCase{"LastPoint", 2.0, {{0., 1}, {1., 2}}, 40.},
                      InterpolationCase{"FirstPoint", 0.0, {{1., 0}, {0., 1}}, 10.},
                      InterpolationCase{"AboveIsConstant", 3.7, {{0., 1}, {1., 2}}, 40.},
                      InterpolationCase{"BelowIsConstant", -5., {{1., 0}, {0., 1}}, 10.},
                      InterpolationCase{"HugeInLastCell", 1e13, {{0., 1}, {1., 2}}, 40.},
                      InterpolationCase{"HugeNegativeInFirstCell", -1e13, {{1., 0}, {0., 1}}, 10.}),
    [](const auto& info) { return std::string(info.param.name); });

// The value for NaN is left open. What must hold is that the point numbers stay within 0 to 2, so
// that apply does not read outside the values, and that NaN does not reach the weights.
TEST(LinearInterpolator, NotANumberStaysOnGridPoints) {
    for (const auto& [kind, grid] : threePointGrids()) {
        const auto interpolator = std::dynamic_pointer_cast<LinearInterpolator>(grid->createInterpolator(one(kNaN)));
        for (const auto& [weight, ip] : interpolator->getWeightAndPoint()) {
            EXPECT_GE(ip, 0) << kind;
            EXPECT_LT(ip, 3) << kind;
            EXPECT_TRUE(weight == 0. || weight == 1.) << kind;
        }
    }
}

TEST(LinearInterpolator, TwoDimensionalCornersInCornerOrder) {
    const Murvex::RegularSpaceGrid regular(doubles({0., 0.}), doubles({1., 1.}), Eigen::ArrayXi::Constant(2, 1));
    const std::shared_ptr<FullGrid> general = generalGrid({doubles({0., 1.}), doubles({0., 1.})});
    // Dimension 0 varies fastest in the corner order. Point 1 is the corner (1, 0), with weight
    // 0.25 * 0.5 = 0.125, and point 2 is the corner (0, 1), with weight 0.75 * 0.5 = 0.375.
    const std::vector<std::pair<double, int>> expected = {{0.375, 0}, {0.125, 1}, {0.375, 2}, {0.125, 3}};
    // The casts give both elements the same pointer type, without which the braced list has no
    // deducible type.
    for (const FullGrid* grid : {static_cast<const FullGrid*>(&regular), static_cast<const FullGrid*>(general.get())}) {
        const LinearInterpolator interpolator(grid, doubles({0.25, 0.5}));
        EXPECT_EQ(interpolator.getWeightAndPoint(), expected);
    }
}

TEST(LinearInterpolator, ApplyVecInterpolatesEveryRow) {
    Eigen::ArrayXXd values(2, 3);
    // Eigen fills row by row: each row is one function and each column one grid point. The second
    // row is constant, so its result must be 1 whatever the weights, provided they sum to 1.
    values << 10., 20., 40., 1., 1., 1.;
    for (const auto& [kind, grid] : threePointGrids()) {
        const auto interpolator = grid->createInterpolator(one(0.25));
        // Comparing two Eigen arrays with == works per coefficient, while on matrices it gives the
        // single bool that EXPECT_EQ needs.
        EXPECT_EQ(interpolator->applyVec(values).matrix(), doubles({12.5, 1.}).matrix()) << kind;
    }
}

/// A 3-dimensional regular grid and a general grid with uneven meshes.
std::vector<std::pair<std::string, std::shared_ptr<FullGrid>>> threeDimensionalGrids() {
    // Both grids cover the same box, [-1, 1] x [0, 0.75] x [2, 4], with 5 * 4 * 3 = 60 points on
    // the regular one and 5 * 3 * 3 = 45 on the general one.
    return {{"Regular", std::make_shared<Murvex::RegularSpaceGrid>(doubles({-1., 0., 2.}), doubles({0.5, 0.25, 1.}),
                                                                    (Eigen::ArrayXi(3) << 4, 3, 2).finished())},
            {"General", generalGrid({doubles({-1., -0.7, 0., 0.1, 1.}), doubles({0., 0.5, 0.75}),
                                     doubles({2., 2.5, 4.})})}};
}

TEST(LinearInterpolator, ReproducesMultilinearFunctionsInsideAndClampsOutside) {
    // f is linear in each coordinate separately, so multilinear interpolation is exact.
    const auto f = [](const Eigen::ArrayXd& x) {
        return 1. + 2. * x(0) - 3. * x(1) + 0.5 * x(2) + 4. * x(0) * x(1) - x(0) * x(1) * x(2);
    };
    // The fixed seed makes a failure repeatable. The generator is shared by both grids, so the
    // second one is tested at other points than the first.
    std::mt19937 gen(42);
    for (const auto& [kind, grid] : threeDimensionalGrids()) {
        Eigen::ArrayXd values(grid->getNbPoints());
        // Values are stored at the iterator's count, the same point number that the interpolator's
        // pairs refer to.
        for (auto it = grid->getGridIterator(); it->isValid(); it->next()) values(it->getCount()) = f(it->getCoordinate());
        const std::vector<std::array<double, 2>> extremes = grid->getExtremeValues();
        for (int is = 0; is < 200; ++is) {
            Eigen::ArrayXd point(3);
            for (int id = 0; id < 3; ++id) {
                const double width = extremes[id][1] - extremes[id][0];
                // The range is widened by one width on each side, so about a third of the draws
                // per coordinate fall inside. In dimension 1 the box [0, 0.75] is sampled from
                // -0.75 to 1.5.
                point(id) = std::uniform_real_distribution<double>(extremes[id][0] - width, extremes[id][1] + width)(gen);
            }
            // truncatePoint changes its argument in place, so it works on a copy while the
            // interpolator still receives the point outside the grid.
            Eigen::ArrayXd clamped = point;
            grid->truncatePoint(clamped);
            // The factor 20 scales the tolerance to the size of f, whose absolute value stays
            // below 13.25 in the box.
            EXPECT_NEAR(grid->createInterpolator(point)->apply(values), f(clamped), kRoundingTolerance * 20.)
                << kind << " at " << point.transpose();
        }
    }
}

TEST(LinearInterpolator, WeightsAreNonNegativeSumToOneAndApplyVecMatchesApply) {
    std::mt19937 gen(42);
    std::normal_distribution<double> normal(0., 2.);
    for (const auto& [kind, grid] : threeDimensionalGrids()) {
        Eigen::ArrayXXd table(3, grid->getNbPoints());
        for (int i = 0; i < table.size(); ++i) table(i) = normal(gen);
        for (int is = 0; is < 100; ++is) {
            // The third coordinate is shifted by 2 because its mesh starts there. With a standard
            // deviation of 2, points fall both inside and outside the box.
            const Eigen::ArrayXd point = doubles({normal(gen), normal(gen), 2. + normal(gen)});
            const LinearInterpolator interpolator(grid.get(), point);
            double sum = 0.;
            for (const auto& [weight, ip] : interpolator.getWeightAndPoint()) {
                EXPECT_GE(weight, 0.);
                EXPECT_GE(ip, 0);
                EXPECT_LT(ip, static_cast<int>(grid->getNbPoints()));
                sum += weight;
            }
            EXPECT_NEAR(sum, 1., kRoundingTolerance);
            const Eigen::ArrayXd all = interpolator.applyVec(table);
            for (int f = 0; f < 3; ++f) {
                // The equality is exact, so applyVec must round as apply does, which a different
                // order of summation could break.
                EXPECT_EQ(all(f), interpolator.apply(table.row(f).transpose())) << kind << " row " << f;
            }
            // A table with a single row is checked separately, as a shape that applyVec must
            // handle too.
            EXPECT_EQ(interpolator.applyVec(table.topRows(1))(0), interpolator.apply(table.row(0).transpose()));
        }
    }
}

TEST(LinearInterpolator, SinglePointDimensionReadsOnlyPointsOfTheGrid) {
    // 3 points in dimension 0, a single point in dimension 1.
    const std::vector<std::pair<std::string, std::shared_ptr<FullGrid>>> grids = {
        {"Regular", std::make_shared<Murvex::RegularSpaceGrid>(doubles({0., 5.}), doubles({1., 1.}),
                                                                (Eigen::ArrayXi(2) << 2, 0).finished())},
        {"General", generalGrid({doubles({0., 1., 2.}), doubles({5.})})}};
    const Eigen::ArrayXd values = doubles({10., 20., 40.});
    for (const auto& [kind, grid] : grids) {
        ASSERT_EQ(grid->getNbPoints(), 3u);
        // These values lie below, on and above the only point of dimension 1, and include a huge
        // number and NaN. None may change the result, because the weights along that dimension
        // must add up to 1 on the same point.
        for (double y : {4., 5., 5.5, 7., 1e13, kNaN}) {
            const LinearInterpolator interpolator(grid.get(), doubles({0.25, y}));
            for (const auto& [weight, ip] : interpolator.getWeightAndPoint()) {
                EXPECT_GE(ip, 0) << kind << " y = " << y;
                EXPECT_LT(ip, 3) << kind << " y = " << y;
            }
            EXPECT_DOUBLE_EQ(interpolator.apply(values), 12.5) << kind << " y = " << y;
        }
    }
}

TEST(LinearInterpolator, OutlivesItsGrid) {
    std::shared_ptr<Murvex::Interpolator> interpolator;
    {
        const Murvex::RegularSpaceGrid grid(one(0.), one(1.), Eigen::ArrayXi::Constant(1, 2));
        // The grid is destroyed at the end of this block, so the interpolator must not refer back
        // to it when apply runs.
        interpolator = grid.createInterpolator(one(1.5));
    }
    EXPECT_EQ(interpolator->apply(doubles({10., 20., 40.})), 30.);
}

TEST(LinearInterpolator, DefaultConstructedHasNoWeight) {
    const LinearInterpolator interpolator;
    EXPECT_TRUE(interpolator.getWeightAndPoint().empty());
    // Without weights the sum is empty, so the result is 0 and no value is read.
    EXPECT_EQ(interpolator.apply(Eigen::ArrayXd()), 0.);
}

TEST(LinearInterpolatorSpectral, ReturnsNodalValuesAndInterpolatesBetween) {
    const Eigen::ArrayXd values = doubles({10., 20., 40.});
    for (const auto& [kind, grid] : threePointGrids()) {
        const auto spectral = grid->createInterpolatorSpectral(values);
        ASSERT_NE(std::dynamic_pointer_cast<Murvex::LinearInterpolatorSpectral>(spectral), nullptr) << kind;
        for (int ip = 0; ip < 3; ++ip) {
            EXPECT_EQ(spectral->apply(one(ip)), values(ip)) << kind;
        }
        EXPECT_EQ(spectral->apply(one(0.5)), 15.) << kind;
    }
}

TEST(LinearInterpolatorSpectral, ReaderFormWorksOnceItsGridIsAttached) {
    // Copying the shared pointer keeps the grid alive after the temporary vector is gone. The
    // interpolator is later given only a raw pointer.
    const std::shared_ptr<FullGrid> grid = threePointGrids()[0].second;
    Murvex::LinearInterpolatorSpectral spectral(doubles({10., 20., 40.}));
    EXPECT_EQ(spectral.getValues().matrix(), doubles({10., 20., 40.}).matrix());
    EXPECT_TRUE(throwsMessage<std::runtime_error>(
        [&] { spectral.apply(one(0.5)); },
        "In LinearInterpolatorSpectral::apply: no full grid attached, setGrid must come first"));
    spectral.setGrid(grid.get());
    EXPECT_EQ(spectral.apply(one(1.5)), 30.);
    const std::shared_ptr<FullGrid> wider = generalGrid({doubles({0., 2., 4.})});
    spectral.setGrid(wider.get());
    // On the points 0, 2, 4 the coordinate 1 is halfway between 10 and 20, which gives 15. The
    // former grid would give 20, so the two cannot be confused.
    EXPECT_EQ(spectral.apply(one(1.)), 15.) << "the new grid replaces the old one";
}

TEST(LinearInterpolatorSpectral, KeepsACopyOfTheValues) {
    const std::shared_ptr<FullGrid> grid = threePointGrids()[1].second;
    Eigen::ArrayXd values = doubles({10., 20., 40.});
    const auto spectral = grid->createInterpolatorSpectral(values);
    // Were the values held by reference, the result below would be 0.
    values.setZero();
    EXPECT_EQ(spectral->apply(one(2.)), 40.);
}

} // namespace
