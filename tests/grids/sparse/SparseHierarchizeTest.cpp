/*
 * Checks the in-place transform from nodal values to hierarchical surpluses on sparse grids with
 * and without boundary points. One-dimensional grids are compared with surpluses worked out by
 * hand for powers of t; grids in several dimensions are then compared with products of
 * one-dimensional surpluses, so the second group leans on the first. Further tests require the
 * row-wise form and runs with eight threads to match the scalar form and one thread exactly. The
 * rest cover corner points, empty and one-point grids, wrong sizes and degrees, and son tables
 * that are out of date or inconsistent.
 */
#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "tests/common/ExpectThrow.h"
#include "tests/common/ScopedThreadCount.h"
#include "tests/grids/GridTestHelpers.h"
#include "tests/grids/sparse/SparseGridTestHelpers.h"

namespace {

using Murvex::LevelIndex;
using Murvex::PositionIndex;
using Murvex::SparseSpaceGrid;
using Murvex::SparseSpaceGridBound;
using Murvex::SparseSpaceGridNoBound;
using Murvex::test::throwsMessage;
using gridtest::doubles;
using sparsetest::makeGrid;
using sparsetest::nodalValues;
using Murvex::test::withThreads;

/// Dyadic nodal values of low-degree polynomials give surpluses exact up to a few roundings.
constexpr double kSurplusTolerance = 1e-14;

/// Expected one-dimensional surplus of the point (level, position); `last` is
/// the last position of the level. kNonZero asks for a surplus away from 0,
/// kAny for none in particular.
constexpr double kNonZero = HUGE_VAL;
// NaN compares unequal to everything, itself included, so it has to be recognised with std::isnan
// and not with ==.
const double kAny = std::nan("");
using Expected = std::function<double(int level, unsigned int position, unsigned int last)>;

struct LineCase {
    const char* name;
    bool withBoundary;
    size_t degree;
    int levelMax;
    int power; // nodal values t^power
    Expected expected;
};

class LineSurpluses : public ::testing::TestWithParam<LineCase> {};

// Samples t^power, transforms the values in place and compares each surplus with the rule of the
// case. Where a degree reproduces the power, the surpluses vanish from some level on; the rules
// state from which level and what stands before it.
TEST_P(LineSurpluses, MatchTheOneDimensionalRules) {
    const LineCase& c = GetParam();
    const auto grid = makeGrid(c.withBoundary, c.levelMax, doubles({1.}), c.degree);
    Eigen::ArrayXd values = nodalValues(*grid, [&](const Eigen::ArrayXd& x) { return std::pow(x(0), c.power); });
    grid->toHierarchize(values);
    for (const auto& level : *grid->getDataSet()) {
        const int l = level.first(0);
        for (const auto& point : level.second) {
            const unsigned int p = point.first(0);
            // A level l above 1 has positions 0 to 2^(l-1) - 1, so l = 3 gives last = 3. On level
            // 1 the formula gives 0, although a grid with boundary has positions 0, 1 and 2 there;
            // the rules for those grids ignore this argument.
            const double expected = c.expected(l, p, (1U << (l - 1)) - 1);
            // This has to come before the other comparisons: EXPECT_NEAR against NaN would fail.
            if (std::isnan(expected)) continue;
            if (expected == kNonZero) {
                // The bound 1e-6 lies far above the rounding tolerance, so a surplus that is zero
                // up to rounding cannot pass as non-zero.
                EXPECT_GT(std::fabs(values(point.second)), 1e-6) << "level " << l << " position " << p;
            } else {
                EXPECT_NEAR(values(point.second), expected, kSurplusTolerance) << "level " << l << " position " << p;
            }
        }
    }
}

// Returns `value` while the level is lower than `from`, and 0 from that level on: with from = 3,
// level 2 gives `value` and level 3 gives 0.
double zeroBelowLevel(int level, int from, double value) { return level < from ? value : 0.; }

INSTANTIATE_TEST_SUITE_P(
    OneDimension, LineSurpluses,
    ::testing::Values(
        LineCase{"BoundLinearOfSquare", true, 1, 5, 2,
                 [](int l, unsigned int p, unsigned int) {
                     // The ends keep their nodal values 0 and 1, which p * 0.5 yields for p = 0
                     // and p = 2. The centre loses the mean of the ends: 0.25 - 0.5 = -0.25.
                     if (l == 1) return p == 1 ? -0.25 : p * 0.5;
                     // With spacing h = 2^-l, x^2 minus the mean of (x - h)^2 and (x + h)^2 is
                     // -h^2 at each position, for example -1/16 on level 2.
                     return -std::pow(4., -l);
                 }},
        LineCase{"BoundQuadraticOfSquare", true, 2, 5, 2,
                 [](int l, unsigned int p, unsigned int) {
                     // The straight line through the ends plus a parabola of height -0.25 at the
                     // centre already is t^2, so nothing is left for level 2 and beyond.
                     return l == 1 ? (p == 1 ? -0.25 : p * 0.5) : 0.;
                 }},
        LineCase{"BoundCubicOfCube", true, 3, 5, 3,
                 [](int l, unsigned int p, unsigned int) {
                     // At the centre the cube is 0.125 and the mean of the ends 0.5, hence -0.375.
                     if (l == 1) return p == 1 ? -0.375 : p * 0.5;
                     // The level 1 function is a parabola, so level 2 still has a remainder. At
                     // 0.25 the ends give 0.25 and the centre -0.375 * 0.75 = -0.28125, together
                     // -0.03125; the cube is 0.015625, which leaves 0.046875. At 0.75 the
                     // remainder has the opposite sign. The cubics of level 2 complete t^3, so
                     // level 3 starts the zeros.
                     return zeroBelowLevel(l, 3, p == 0 ? 0.046875 : -0.046875);
                 }},
        LineCase{"NoBoundLinearOfIdentity", false, 1, 5, 1,
                 [](int l, unsigned int p, unsigned int) {
                     // Without boundary points the root has no ancestor and keeps its value 0.5.
                     if (l == 1) return 0.5;
                     // The root counts as a constant, so 0.25 and 0.75 are left with -0.25 and
                     // 0.25. The two functions next to the ends go on as straight lines to the
                     // edge: at 0.125 the left one is 1.5, and 0.5 - 0.25 * 1.5 = 0.125 is already
                     // the nodal value. Level 3 therefore adds nothing.
                     return zeroBelowLevel(l, 3, p == 0 ? -0.25 : 0.25);
                 }},
        LineCase{"NoBoundQuadraticOfSquareOnlyNearTheEnds", false, 2, 6, 2,
                 [](int l, unsigned int p, unsigned int last) {
                     // The surpluses of the first two levels are not pinned; the pattern is
                     // checked from level 3 on.
                     if (l <= 2) return kAny;
                     // Two points at each end keep a surplus and the inner ones have none. On
                     // level 4, last is 7: positions 0, 1, 6 and 7 are non-zero, 2 to 5 are zero.
                     // On level 3 the two groups cover the whole level.
                     return (p <= 1 || p + 1 >= last) ? kNonZero : 0.;
                 }},
        LineCase{"NoBoundCubicOfCubeOnlyNearTheEnds", false, 3, 7, 3,
                 [](int l, unsigned int p, unsigned int last) {
                     if (l <= 3) return kAny;
                     // The affected strip is four points wide at each end. Level 4 has eight
                     // positions and is covered entirely; on level 5, with last = 15, positions 4
                     // to 11 must be zero.
                     return (p <= 3 || p + 3 >= last) ? kNonZero : 0.;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- several dimensions

double g0(double x) { return std::exp(x) + 0.3 * x * x; }
double g1(double x) { return std::cos(2. * x) - x * x * x; }
double g2(double x) { return 1. / (1. + x); }
// The directions get different functions, up to the three dimensions used here, so a sweep that
// confused two directions would give wrong products.
double factor(int id, double x) { return id == 0 ? g0(x) : (id == 1 ? g1(x) : g2(x)); }

/// Surpluses of factor `id` on a one-dimensional grid of the same kind, by (level, position).
std::map<std::pair<int, unsigned int>, double> lineSurpluses(bool withBoundary, int levelMax, size_t degree, int id) {
    const auto line = makeGrid(withBoundary, levelMax, doubles({1.}), degree);
    Eigen::ArrayXd values = nodalValues(*line, [&](const Eigen::ArrayXd& x) { return factor(id, x(0)); });
    line->toHierarchize(values);
    std::map<std::pair<int, unsigned int>, double> surpluses;
    for (const auto& level : *line->getDataSet()) {
        // The key is the pair of level and position because point numbers on the line differ from
        // those on the grid in several dimensions.
        for (const auto& point : level.second) surpluses[{level.first(0), point.first(0)}] = values(point.second);
    }
    return surpluses;
}

struct ProductCase {
    const char* name;
    bool withBoundary;
    size_t degree;
    int levelMax;
    std::vector<double> weight;
};

class ProductSurpluses : public ::testing::TestWithParam<ProductCase> {};

// The transform runs direction by direction and each sweep is linear. For a function that is a
// product of one-dimensional factors, the surplus of a point is therefore the product of the
// surpluses of the factors at its level and position in each direction.
TEST_P(ProductSurpluses, AreProductsOfTheOneDimensionalOnes) {
    const ProductCase& c = GetParam();
    const Eigen::ArrayXd weight = Eigen::Map<const Eigen::ArrayXd>(c.weight.data(), c.weight.size());
    const auto grid = makeGrid(c.withBoundary, c.levelMax, weight, c.degree);
    Eigen::ArrayXd values = nodalValues(*grid, [](const Eigen::ArrayXd& x) {
        double product = 1.;
        for (int id = 0; id < x.size(); ++id) product *= factor(id, x(id));
        return product;
    });
    grid->toHierarchize(values);
    std::vector<std::map<std::pair<int, unsigned int>, double>> lines;
    for (int id = 0; id < weight.size(); ++id) {
        // The lines are built deeper than levelMax, by the number of dimensions: 5 in two
        // dimensions gives lines up to level 7. They have to contain each one-dimensional level
        // that occurs in the grid, because the lookup below uses at(), which throws on a missing
        // key. Extra levels change nothing, as a surplus depends on coarser points of the line.
        lines.push_back(lineSurpluses(c.withBoundary, c.levelMax + static_cast<int>(weight.size()), c.degree, id));
    }
    // The products are formed in another order than the sweeps: a few roundings of values of order 1.
    const double tolerance = 1e-13;
    for (const auto& level : *grid->getDataSet()) {
        for (const auto& point : level.second) {
            double product = 1.;
            for (int id = 0; id < weight.size(); ++id) product *= lines[id].at({level.first(id), point.first(id)});
            EXPECT_NEAR(values(point.second), product, tolerance) << "point " << point.second;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tensor, ProductSurpluses,
                         ::testing::Values(ProductCase{"BoundLinear2D", true, 1, 5, {1., 1.}},
                                           ProductCase{"BoundQuadratic2D", true, 2, 5, {1., 1.}},
                                           ProductCase{"BoundCubic3D", true, 3, 5, {1., 1., 1.}},
                                           ProductCase{"BoundCubicWeighted", true, 3, 6, {1., 2.}},
                                           ProductCase{"NoBoundLinear2D", false, 1, 6, {1., 1.}},
                                           ProductCase{"NoBoundQuadratic3D", false, 2, 6, {1., 1., 1.}},
                                           ProductCase{"NoBoundCubic2D", false, 3, 7, {1., 1.}},
                                           ProductCase{"NoBoundCubic3D", false, 3, 7, {1., 1.5, 1.}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SparseHierarchize, VectorFormEqualsTheScalarFormRowByRow) {
    for (bool withBoundary : {true, false}) {
        for (size_t degree = 1; degree <= 3; ++degree) {
            const auto grid = makeGrid(withBoundary, 5, doubles({1., 1., 1.}), degree);
            Eigen::ArrayXXd rows(2, grid->getNbPoints());
            rows.row(0) = nodalValues(*grid, [](const Eigen::ArrayXd& x) { return std::sin(x.sum()); }).transpose();
            rows.row(1) = nodalValues(*grid, [](const Eigen::ArrayXd& x) { return x.prod() + x(0); }).transpose();
            // Both rows are copied out before toHierarchizeVec overwrites them; otherwise the
            // scalar calls would start from surpluses.
            Eigen::ArrayXd first = rows.row(0).transpose();
            Eigen::ArrayXd second = rows.row(1).transpose();
            grid->toHierarchizeVec(rows);
            grid->toHierarchize(first);
            grid->toHierarchize(second);
            // The comparison is exact: the row-wise form has to carry out the same operations in
            // the same order as the scalar one.
            EXPECT_TRUE((rows.row(0).transpose() == first).all()) << "degree " << degree;
            EXPECT_TRUE((rows.row(1).transpose() == second).all()) << "degree " << degree;
        }
    }
}

TEST(SparseHierarchize, CornerPointsKeepTheirValues) {
    const SparseSpaceGridBound grid(4, doubles({1., 1.}), 2);
    Eigen::ArrayXd values = nodalValues(grid, [](const Eigen::ArrayXd& x) { return 1. + x(0) + 2. * x(1) * x(1); });
    const Eigen::ArrayXd nodal = values;
    grid.toHierarchize(values);
    // Level (1, 1) holds the points that are an end or the centre in both directions. Positions 0
    // and 2 are the ends and 1 is the centre, so the loops below visit the four corners.
    const auto& corners = grid.getDataSet()->at(LevelIndex::Ones(2));
    for (unsigned int p0 : {0U, 2U}) {
        for (unsigned int p1 : {0U, 2U}) {
            PositionIndex position(2);
            position << p0, p1;
            const size_t n = corners.at(position);
            // A corner has no ancestor in either direction, so nothing is subtracted from it and
            // its value must come back bit for bit.
            EXPECT_EQ(values(n), nodal(n));
        }
    }
}

TEST(SparseHierarchize, UnknownDegreePrintsRaisesAndLeavesTheValues) {
    for (bool withBoundary : {true, false}) {
        for (size_t degree : {0, 4}) {
            const auto grid = makeGrid(withBoundary, 3, doubles({1., 1.}), degree);
            Eigen::ArrayXd values = Eigen::ArrayXd::LinSpaced(grid->getNbPoints(), 0., 1.);
            const Eigen::ArrayXd kept = values;
            // This one-row copy is taken while the values are untouched; it lets the row-wise form
            // be checked against the same `kept` array.
            Eigen::ArrayXXd rows = values.transpose();
            testing::internal::CaptureStdout();
            EXPECT_TRUE(
                throwsMessage<std::invalid_argument>([&] { grid->toHierarchize(values); }, "degree not provided "));
            EXPECT_THROW(grid->toHierarchizeVec(rows), std::invalid_argument);
            // Both forms print once before raising, so the text appears twice.
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "degree not provided degree not provided ");
            EXPECT_TRUE((values == kept).all());
            EXPECT_TRUE((rows.row(0).transpose() == kept).all());
        }
    }
}

TEST(SparseHierarchize, ValuesOfAnotherLengthAreRefused) {
    // Level (1, 1) has one point and levels (2, 1) and (1, 2) have two each, which makes 5. The
    // arrays below miss this on either side, with 4 values and with 6 columns.
    const SparseSpaceGridNoBound grid(2, doubles({1., 1.}), 1);
    Eigen::ArrayXd values = Eigen::ArrayXd::Ones(4);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { grid.toHierarchize(values); },
        "In SparseSpaceGridNoBound::toHierarchize: 4 values, the grid has 5 points"));
    Eigen::ArrayXXd rows = Eigen::ArrayXXd::Ones(2, 6);
    EXPECT_THROW(grid.toHierarchizeVec(rows), std::invalid_argument);
    // The size is checked before any value is changed.
    EXPECT_TRUE((values == 1.).all());
}

// A default-built grid has no points and nothing to sweep. Values of whatever length used here
// pass through unchanged, although a grid with points refuses a length other than its own.
TEST(SparseHierarchize, EmptyGridLeavesTheValuesUnchanged) {
    const SparseSpaceGridBound empty;
    Eigen::ArrayXd values = doubles({1., 2.});
    empty.toHierarchize(values);
    EXPECT_TRUE((values == doubles({1., 2.})).all());
    const SparseSpaceGridNoBound emptyNoBound;
    Eigen::ArrayXXd rows = Eigen::ArrayXXd::Ones(1, 3);
    emptyNoBound.toHierarchizeVec(rows);
    EXPECT_TRUE((rows == 1.).all());
}

// With level 1 and no boundary the grid consists of the centre alone, even in three dimensions. It
// has no ancestor, so 2.5 is kept exactly for each degree.
TEST(SparseHierarchize, SinglePointKeepsItsValue) {
    for (size_t degree = 1; degree <= 3; ++degree) {
        const SparseSpaceGridNoBound grid(1, doubles({1., 1., 1.}), degree);
        Eigen::ArrayXd values = doubles({2.5});
        grid.toHierarchize(values);
        EXPECT_EQ(values(0), 2.5);
    }
}

// The lines of a direction run in parallel: 1 and 8 threads give the same bits,
// in both forms, for every kind and degree.
TEST(SparseHierarchize, LinesInParallelGiveTheBitsOfOneThread) {
    for (bool withBoundary : {true, false}) {
        for (size_t degree = 1; degree <= 3; ++degree) {
            const auto grid = makeGrid(withBoundary, 6, doubles({1., 1.5, 1.}), degree);
            const Eigen::ArrayXd nodal = nodalValues(*grid, [](const Eigen::ArrayXd& x) {
                return std::exp(x(0)) * std::sin(3. * x(1)) + x(2) * x(2);
            });
            // The transform works in place, so each thread count needs its own copy of the same
            // starting values.
            Eigen::ArrayXd one = nodal, eight = nodal;
            Eigen::ArrayXXd rowsOne(2, nodal.size()), rowsEight(2, nodal.size());
            rowsOne.row(0) = nodal.transpose();
            rowsOne.row(1) = nodal.square().transpose();
            rowsEight = rowsOne;
            withThreads(1, [&] { grid->toHierarchize(one); grid->toHierarchizeVec(rowsOne); });
            withThreads(8, [&] { grid->toHierarchize(eight); grid->toHierarchizeVec(rowsEight); });
            EXPECT_TRUE((one == eight).all()) << "boundary " << withBoundary << ", degree " << degree;
            EXPECT_TRUE((rowsOne == rowsEight).all()) << "boundary " << withBoundary << ", degree " << degree;
        }
    }
}

// A level added by refineLevel leaves the son tables behind until
// recomputeSons: the hierarchization then walks tables built for the call.
TEST(SparseHierarchize, LevelAddedBeforeRecomputeSonsIsHierarchizedAsAfter) {
    for (bool withBoundary : {true, false}) {
        const auto grid = makeGrid(withBoundary, 3, doubles({1., 1.}), 2);
        // Level (2, 1) is present in this grid, so find() returns an element that can be refined.
        grid->refineLevel(grid->getDataSet()->find(sparsetest::levels({2, 1})), 0);
        // The sampling has to follow the refinement, because the new level raises the number of
        // points and the array must cover them.
        const Eigen::ArrayXd nodal = nodalValues(*grid, [](const Eigen::ArrayXd& x) { return std::cos(x(0) + 2. * x(1)); });
        Eigen::ArrayXd before = nodal;
        grid->toHierarchize(before);
        // From here on the grid's own tables include the new level, and the second run uses them.
        // The data set is the same in both runs, so the results must agree exactly.
        grid->recomputeSons();
        Eigen::ArrayXd after = nodal;
        grid->toHierarchize(after);
        EXPECT_TRUE((before == after).all()) << "boundary " << withBoundary;
    }
}

// A stored grid whose son table makes a point its own son describes no data
// set: the walk down the line is refused instead of running on.
TEST(SparseHierarchize, SonTableThatDoesNotMatchTheDataSetIsRefused) {
    const SparseSpaceGridNoBound grid(3, doubles({1., 1.}), 1);
    // The table is copied so that the change below does not reach the grid it was taken from.
    auto son = std::make_shared<Murvex::SonTable>(*grid.getSonTable());
    const int firstSon = (*son)(grid.getRoot(), 0)[0];
    // A negative entry stands for a missing son. Without this check the next statement could index
    // the table with -1.
    ASSERT_GE(firstSon, 0);
    (*son)(firstSon, 0) = {firstSon, -1};
    // The son table is what differs from the built grid; the data set, point count, degree and
    // root are passed on as they were, so the refusal can be traced to the table alone.
    const SparseSpaceGridNoBound stored(grid.getLowValues(), grid.getSizeDomain(), grid.getLevelMax(),
                                        grid.getWeight(), grid.getDataSet(), grid.getNbPoints(), 1, son,
                                        grid.getRoot());
    Eigen::ArrayXd values = Eigen::ArrayXd::Ones(static_cast<Eigen::Index>(grid.getNbPoints()));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { stored.toHierarchize(values); },
                                                     "In hierarchizeDataSet: the son tables do not match the data set"));
}

} // namespace
