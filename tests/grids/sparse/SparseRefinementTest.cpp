/*
 * Checks adaptive refinement and coarsening of sparse grids: how far they go, what they leave in
 * the caller's arrays, and which calls they refuse. The usual test samples a function on a small
 * grid, hierarchizes it, hands values and surpluses to refine or coarsen, then compares the result
 * with a fresh sample of the whole grid. The arrays are indexed by point number, so they fit one
 * state of the grid only. When a refinement ends in an exception the grid may have grown while the
 * arrays have not, so such tests sample again before they go on.
 */
#include "grids/sparse/SparseRefinementCriteria.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "tests/common/ExpectThrow.h"
#include "tests/grids/GridTestHelpers.h"
#include "tests/grids/sparse/SparseGridTestHelpers.h"

namespace {

using Murvex::LevelIndex;
using Murvex::LevelPointMap;
using Murvex::SparseSpaceGrid;
using Murvex::SparseSpaceGridBound;
using Murvex::SparseSpaceGridNoBound;
using Murvex::test::throwsMessage;
using gridtest::doubles;
using sparsetest::levels;
using sparsetest::makeGrid;
using sparsetest::nodalValues;

/// Surpluses hierarchized point by point against whole-grid ones.
constexpr double kAgreementTolerance = 1e-12;

// Reads the first coordinate only, so on a two-dimensional grid it is constant along y; one
// coarsening test relies on that to get flat levels.
double square(const Eigen::ArrayXd& x) { return x(0) * x(0); }

// Each array has one entry per point, at the index that is the point's number in the grid. refine
// and coarsen change both in place to follow the grid.
struct Sampled {
    Eigen::ArrayXd values;
    Eigen::ArrayXd surplus;
};

// toHierarchize works in place, so the nodal values are copied first and the copy turns into the
// surpluses.
template <class Function>
Sampled sample(const SparseSpaceGrid& grid, Function f) {
    Sampled sampled{nodalValues(grid, f), Eigen::ArrayXd()};
    sampled.surplus = sampled.values;
    grid.toHierarchize(sampled.surplus);
    return sampled;
}

// The error of a level is its largest absolute surplus and the total is the largest of those
// errors. No point limit is passed, so the default one applies.
void refineWithMaxSurplus(SparseSpaceGrid& grid, double precision,
                          const std::function<double(const Eigen::ArrayXd&)>& f, Sampled& sampled) {
    grid.refine(precision, f, Murvex::maxAbsSurplusOfLevel, Murvex::maxOfErrors, sampled.values, sampled.surplus);
}

/// Values are f at the points and surpluses those of a whole-grid hierarchization; the tables are current.
template <class Function>
void expectConsistent(const SparseSpaceGrid& grid, const Sampled& sampled, Function f) {
    // A failed ASSERT leaves this helper only: it keeps the loops below from reading past the end,
    // while the calling test runs on.
    ASSERT_EQ(static_cast<size_t>(sampled.values.size()), grid.getNbPoints());
    ASSERT_EQ(static_cast<size_t>(sampled.surplus.size()), grid.getNbPoints());
    const Sampled expected = sample(grid, f);
    for (Eigen::Index ip = 0; ip < sampled.values.size(); ++ip) {
        // Values are compared exactly because both sides are f at the same point, which requires
        // an f that gives the same result each time. Surpluses need a tolerance, as the two ways
        // of hierarchizing may round differently.
        EXPECT_EQ(sampled.values(ip), expected.values(ip)) << "point " << ip;
        EXPECT_NEAR(sampled.surplus(ip), expected.surplus(ip), kAgreementTolerance) << "point " << ip;
    }
    ASSERT_EQ(static_cast<size_t>(grid.getSonTable()->rows()), grid.getNbPoints());
    // At a grid point the interpolant must return f itself whatever the degree, so this check
    // needs no estimate of the interpolation error.
    for (const Eigen::ArrayXd& point : sparsetest::coordinatesByNumber(grid)) {
        EXPECT_NEAR(grid.createInterpolator(point)->apply(sampled.surplus), f(point), 1e-12);
    }
}

// The data set is ordered by level with the first direction leading, so in one dimension the last
// key is the deepest level. With more directions this gives the depth along the first one only.
int deepestLevel(const SparseSpaceGrid& grid) { return grid.getDataSet()->rbegin()->first(0); }

TEST(SparseRefine, OneDimensionAddsTheChildOfTheDeepestLevelUntilItsSurplusesAreSmall) {
    // Surpluses of t^2 at level l are -4^-l: level 5 is the first below 1e-3.
    SparseSpaceGridBound grid(2, doubles({1.}), 1);
    Sampled sampled = sample(grid, square);
    // The start at level 2 has the error 1/16. The steps then give 1/64, 1/256 and 1/1024, about
    // 0.00098, which is the first below 1e-3. Level 5 makes 2^5 + 1 = 33 points.
    refineWithMaxSurplus(grid, 1e-3, square, sampled);
    EXPECT_EQ(deepestLevel(grid), 5);
    EXPECT_EQ(grid.getNbPoints(), 33U);
    expectConsistent(grid, sampled, square);
}

TEST(SparseRefine, TotalErrorEqualToThePrecisionStillRefinesOnce) {
    SparseSpaceGridBound grid(2, doubles({1.}), 1);
    Sampled sampled = sample(grid, square);
    // Level 3 has the error 1/64, which a double holds exactly, so it equals the precision. Only
    // an error below the precision ends the refinement, hence level 4 is added too.
    refineWithMaxSurplus(grid, 1. / 64., square, sampled);
    EXPECT_EQ(deepestLevel(grid), 4);
}

TEST(SparseRefine, SmallSurplusesOrAHugePrecisionLeaveTheArraysAsTheyAre) {
    // The function stays within 2e-3 on the unit square, far under the smallest precision here, so
    // no step is taken. The 17 points are 1 for level (1, 1), 2 each for (2, 1) and (1, 2), and 4
    // each for (3, 1), (2, 2) and (1, 3).
    for (double precision : {0.1, 1e30, 1e300}) {
        SparseSpaceGridNoBound grid(3, doubles({1., 1.}), 2);
        const auto f = [](const Eigen::ArrayXd& x) { return 1e-3 * (x(0) + x(1)); };
        Sampled sampled = sample(grid, f);
        const Sampled before = sampled;
        refineWithMaxSurplus(grid, precision, f, sampled);
        EXPECT_EQ(grid.getNbPoints(), 17U);
        EXPECT_TRUE((sampled.values == before.values).all());
        EXPECT_TRUE((sampled.surplus == before.surplus).all());
        EXPECT_EQ(grid.getSonTable()->rows(), 17);
    }
}

// The length of weight sets the dimension of the grid, one entry per direction. The name becomes
// the suffix of the test name, so it must be unique and free of spaces and punctuation.
struct RefineCase {
    const char* name;
    bool withBoundary;
    size_t degree;
    std::vector<double> weight;
    double precision;
};

class AdaptiveRefinement : public ::testing::TestWithParam<RefineCase> {};

// A Gaussian with its top at 0.3 in each direction. Grid coordinates are dyadic fractions, so no
// level has a point exactly on the top.
double peak(const Eigen::ArrayXd& x) {
    double r2 = 0.;
    for (int id = 0; id < x.size(); ++id) r2 += (x(id) - 0.3) * (x(id) - 0.3);
    return std::exp(-20. * r2);
}

TEST_P(AdaptiveRefinement, KeepsValuesSurplusesAndTablesConsistent) {
    const RefineCase& c = GetParam();
    const Eigen::ArrayXd weight = Eigen::Map<const Eigen::ArrayXd>(c.weight.data(), c.weight.size());
    const auto grid = makeGrid(c.withBoundary, 2, weight, c.degree);
    Sampled sampled = sample(*grid, peak);
    const size_t before = grid->getNbPoints();
    refineWithMaxSurplus(*grid, c.precision, peak, sampled);
    EXPECT_GT(grid->getNbPoints(), before);
    expectConsistent(*grid, sampled, peak);
    // Every level but the root has its parents in the data set.
    for (const auto& level : *grid->getDataSet()) {
        for (Eigen::Index id = 0; id < level.first.size(); ++id) {
            // A component of 1 is the coarsest and has no parent in its direction: (3, 1) is
            // checked against (2, 1) only, (3, 2) against both (2, 2) and (3, 1).
            if (level.first(id) == 1) continue;
            LevelIndex parent = level.first;
            --parent(id);
            EXPECT_EQ(grid->getDataSet()->count(parent), 1U);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AdaptiveRefinement,
                         ::testing::Values(RefineCase{"BoundLinear2D", true, 1, {1., 1.}, 1e-2},
                                           RefineCase{"BoundCubic2D", true, 3, {1., 1.}, 1e-3},
                                           RefineCase{"NoBoundQuadratic3D", false, 2, {1., 1., 1.}, 2e-2},
                                           RefineCase{"NoBoundLinear2D", false, 1, {1., 1.}, 1e-2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SparseRefine, FailingFunctionPropagatesAndLeavesAUsableGrid) {
    SparseSpaceGridNoBound grid(2, doubles({1., 1.}), 1);
    Sampled sampled = sample(grid, peak);
    const Sampled before = sampled;
    int nbCalls = 0;
    // The grid starts with 5 points in levels (1, 1), (2, 1) and (1, 2). The levels that can come
    // next, (3, 1), (2, 2) and (1, 3), have 4 points each, so the seventh sample falls within the
    // second level added, when the refinement has already changed the grid.
    const auto failing = [&](const Eigen::ArrayXd& x) {
        if (++nbCalls > 6) throw std::domain_error("sampling failed");
        return peak(x);
    };
    EXPECT_THROW(refineWithMaxSurplus(grid, 1e-6, failing, sampled), std::domain_error);
    EXPECT_TRUE((sampled.values == before.values).all()) << "the arrays are left as they were";
    EXPECT_GT(grid.getNbPoints(), 5U) << "the levels added so far stay";
    EXPECT_EQ(static_cast<size_t>(grid.getSonTable()->rows()), grid.getNbPoints());
    // The grid works on: sampled again, it interpolates and refines.
    Sampled again = sample(grid, peak);
    expectConsistent(grid, again, peak);
    refineWithMaxSurplus(grid, 1e-2, peak, again);
    expectConsistent(grid, again, peak);
}

TEST(SparseRefine, CopiesIteratorsAndInterpolatorsMadeBeforeKeepTheOldGrid) {
    SparseSpaceGridBound grid(2, doubles({1., 1.}), 1);
    Sampled sampled = sample(grid, peak);
    // From here on the copy, the iterator and the interpolator must go on describing 21 points: 9
    // for level (1, 1) with its boundary points and 6 each for (2, 1) and (1, 2).
    const SparseSpaceGridBound copy(grid);
    const auto iterator = grid.getGridIterator();
    const auto interpolator = grid.createInterpolator(doubles({0.3, 0.3}));
    const double interpolated = interpolator->apply(sampled.surplus);
    // refine replaces the contents of the array it is given, while the old interpolator needs
    // surpluses numbered and sized as before.
    const Eigen::ArrayXd oldSurplus = sampled.surplus;
    refineWithMaxSurplus(grid, 1e-3, peak, sampled);
    EXPECT_EQ(copy.getNbPoints(), 21U);
    EXPECT_EQ(copy.getDataSet()->size(), 3U);
    EXPECT_EQ(copy.getSonTable()->rows(), 21);
    int nbVisited = 0;
    for (; iterator->isValid(); iterator->next()) ++nbVisited;
    EXPECT_EQ(nbVisited, 21);
    EXPECT_EQ(interpolator->apply(oldSurplus), interpolated);
    EXPECT_GT(grid.getNbPoints(), 21U);
}

TEST(SparseRefine, RefusesWhatItCannotRefine) {
    SparseSpaceGridBound grid(2, doubles({1.}), 1);
    Sampled sampled = sample(grid, square);
    // NaN is listed because every ordered comparison with it is false, so a check written as
    // precision <= 0 would let it pass.
    for (double precision : {0., -1., std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(refineWithMaxSurplus(grid, precision, square, sampled), std::invalid_argument);
    }
    // The loop has already shown that 0 throws; this block only pins the wording of the message.
    try {
        refineWithMaxSurplus(grid, 0., square, sampled);
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "In SparseSpaceGrid::refine: precision 0, expected a positive number");
    }
    // The grid has 5 points, so the surpluses fit and the values are one short: a mismatch in one
    // array is enough to be refused.
    Sampled shortArrays{Eigen::ArrayXd::Zero(4), Eigen::ArrayXd::Zero(5)};
    EXPECT_THROW(refineWithMaxSurplus(grid, 1e-3, square, shortArrays), std::invalid_argument);
    EXPECT_THROW(grid.refine(1e-3, nullptr, Murvex::maxAbsSurplusOfLevel, Murvex::maxOfErrors, sampled.values,
                             sampled.surplus),
                 std::invalid_argument);
    // A default-constructed grid has no level to start from. Both methods refuse it instead of
    // returning as if the precision were met.
    SparseSpaceGridNoBound empty;
    Sampled none{Eigen::ArrayXd(), Eigen::ArrayXd()};
    EXPECT_THROW(refineWithMaxSurplus(empty, 1e-3, square, none), std::invalid_argument);
    EXPECT_THROW(empty.coarsen(1e-3, Murvex::maxAbsSurplusOfLevel, none.values, none.surplus), std::invalid_argument);
    EXPECT_EQ(grid.getNbPoints(), 5U);
}

TEST(SparseRefine, StopsWhenNoLeafHasAPositiveError) {
    SparseSpaceGridNoBound grid(2, doubles({1.}), 1);
    Sampled sampled = sample(grid, square);
    // The total of 1 stays above the precision 0.5, but with each leaf error at 0 no leaf is worth
    // refining, and the call returns normally. When a leaf does have a positive error but no son
    // can be added, refine throws instead, as RefusesWhenNoLeafLevelCanBeRefined shows.
    const auto noError = [](const LevelPointMap::const_iterator&, const Eigen::ArrayXd&) { return 0.; };
    const auto alwaysAbove = [](const std::vector<double>&) { return 1.; };
    grid.refine(0.5, square, noError, alwaysAbove, sampled.values, sampled.surplus);
    EXPECT_EQ(grid.getNbPoints(), 3U);
}

// A non-finite sample is refused at once, naming the point; the grid keeps
// the levels added so far with current tables and the arrays stay as they were.
struct NonFiniteCase {
    const char* name;
    double value;
    const char* message;
};

class NonFiniteSample : public ::testing::TestWithParam<NonFiniteCase> {};

TEST_P(NonFiniteSample, IsRefusedNamingThePoint) {
    const NonFiniteCase& c = GetParam();
    SparseSpaceGridBound grid(2, doubles({1., 1.}), 1);
    Sampled sampled = sample(grid, peak);
    const Sampled before = sampled;
    // The first sample uses peak, so this function sees added points only. Level (1, 3) is
    // numbered after the 21 points of the start: 21 to 24 on x = 0, 25 to 28 on x = 0.5 and 29 to
    // 32 on x = 1, each run with y = 0.125, 0.375, 0.625, 0.875. Point 31 is thus (1, 0.625), the
    // first with x above 0.6 and y above 0.4.
    const auto broken = [&](const Eigen::ArrayXd& x) { return x(0) > 0.6 && x(1) > 0.4 ? c.value : peak(x); };
    EXPECT_TRUE(
        throwsMessage<std::invalid_argument>([&] { refineWithMaxSurplus(grid, 1e-3, broken, sampled); }, c.message));
    EXPECT_TRUE((sampled.values == before.values).all());
    EXPECT_EQ(static_cast<size_t>(grid.getSonTable()->rows()), grid.getNbPoints());
    Sampled again = sample(grid, peak);
    expectConsistent(grid, again, peak);
}

INSTANTIATE_TEST_SUITE_P(
    Values, NonFiniteSample,
    ::testing::Values(
        NonFiniteCase{"NaN", std::nan(""),
                      "In SparseSpaceGrid::refine: the function gives nan at point 31 (1, 0.625), expected a finite "
                      "value"},
        NonFiniteCase{"PlusInfinity", HUGE_VAL,
                      "In SparseSpaceGrid::refine: the function gives inf at point 31 (1, 0.625), expected a finite "
                      "value"},
        NonFiniteCase{"MinusInfinity", -HUGE_VAL,
                      "In SparseSpaceGrid::refine: the function gives -inf at point 31 (1, 0.625), expected a finite "
                      "value"}),
    [](const auto& info) { return std::string(info.param.name); });

// Values that are not finite never give converged surpluses: both methods refuse them before any change.
TEST(SparseAdaptation, RefusesArraysWithAValueThatIsNotFinite) {
    SparseSpaceGridNoBound grid(2, doubles({1., 1.}), 1);
    const Sampled good = sample(grid, peak);
    // Each copy gets one bad entry in one array, so the message has to name the right array as
    // well as the right point number.
    Sampled nanValue = good;
    nanValue.values(3) = std::nan("");
    Sampled infiniteSurplus = good;
    infiniteSurplus.surplus(1) = -HUGE_VAL;
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { refineWithMaxSurplus(grid, 1e-3, peak, nanValue); },
        "In SparseSpaceGrid::refine: the value of point 3 is nan, expected a finite number"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { grid.coarsen(0.1, Murvex::maxAbsSurplusOfLevel, infiniteSurplus.values, infiniteSurplus.surplus); },
        "In SparseSpaceGrid::coarsen: the surplus of point 1 is -inf, expected a finite number"));
    EXPECT_EQ(grid.getNbPoints(), 5U);
}

// In one dimension a jump keeps a surplus of 1/2 at every level: each step
// doubles the grid until the next would pass the bound.
TEST(SparseRefine, BoundsTheGrowthWhenThePrecisionIsNeverMet) {
    SparseSpaceGridBound grid(2, doubles({1.}), 1);
    // At each level the jump lies between two neighbouring points, one with the value 0 and the
    // other with 1. The new point halfway has 0 or 1, which is 1/2 away from their mean, so the
    // error never shrinks.
    const auto jump = [](const Eigen::ArrayXd& x) { return x(0) > 0.3 ? 1. : 0.; };
    Sampled sampled = sample(grid, jump);
    const Sampled before = sampled;
    EXPECT_TRUE(throwsMessage<std::runtime_error>(
        [&] {
            // Level l has 2^l + 1 points, so the grid grows through 5, 9, 17, 33 and 65. The next
            // step would make 129, more than the limit of 100 in the last argument, and is refused
            // before its points are added.
            grid.refine(1e-3, jump, Murvex::maxAbsSurplusOfLevel, Murvex::maxOfErrors, sampled.values, sampled.surplus,
                        100);
        },
        "In SparseSpaceGrid::refine: the next step would take the grid from 65 to 129 points, past the "
        "limit of 100, with the error 0.5 still above the precision 0.001"));
    EXPECT_EQ(grid.getNbPoints(), 65U);
    EXPECT_TRUE((sampled.values == before.values).all());
    Sampled again = sample(grid, jump);
    expectConsistent(grid, again, jump);
    EXPECT_EQ(Murvex::kSparseRefineMaxPoints, size_t(1) << 20);
}

TEST(SparseRefine, ABoundReachedExactlyGivesTheSameRefinement) {
    SparseSpaceGridBound unbounded(2, doubles({1.}), 1);
    Sampled expected = sample(unbounded, square);
    refineWithMaxSurplus(unbounded, 1e-3, square, expected);
    ASSERT_EQ(unbounded.getNbPoints(), 33U);
    SparseSpaceGridBound grid(2, doubles({1.}), 1);
    Sampled sampled = sample(grid, square);
    // The limit is inclusive: the last step goes from 17 to exactly 33 points and is allowed, and
    // the result matches the run without an explicit limit bit for bit.
    grid.refine(1e-3, square, Murvex::maxAbsSurplusOfLevel, Murvex::maxOfErrors, sampled.values, sampled.surplus, 33);
    EXPECT_EQ(grid.getNbPoints(), 33U);
    EXPECT_TRUE((sampled.values == expected.values).all());
    EXPECT_TRUE((sampled.surplus == expected.surplus).all());
    // With one point less the same last step is refused, which leaves the grid at level 4 with 17
    // points.
    SparseSpaceGridBound shortGrid(2, doubles({1.}), 1);
    Sampled shortSampled = sample(shortGrid, square);
    EXPECT_THROW(shortGrid.refine(1e-3, square, Murvex::maxAbsSurplusOfLevel, Murvex::maxOfErrors, shortSampled.values,
                               shortSampled.surplus, 32),
                 std::runtime_error);
    EXPECT_EQ(shortGrid.getNbPoints(), 17U);
}

double bump(const Eigen::ArrayXd& x) { return std::exp(-50. * (x - 0.3).square().sum()); }

// The worst leaf of the bump soon has no admissible son (another parent of
// each son is missing): the next leaf by error that has one is refined, so the
// refinement goes on to its precision instead of stopping far from it.
TEST(SparseRefine, ABumpReachesItsPrecisionOrEndsWithADocumentedError) {
    const double precision = 1e-4;
    for (const bool withBoundary : {true, false}) {
        const auto grid = makeGrid(withBoundary, 2, doubles({1., 1.}), 1);
        Sampled sampled = sample(*grid, bump);
        // Two endings are accepted: the precision is met, or refine throws a runtime_error with
        // one of two known beginnings. After a throw the arrays may not fit the grid, so the error
        // is not measured and the loop goes on with the next kind of grid.
        try {
            refineWithMaxSurplus(*grid, precision, bump, sampled);
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            // rfind with position 0 can match only at the very start, so this tests the beginning
            // of the message and leaves the numbers in it open.
            EXPECT_TRUE(message.rfind("In SparseSpaceGrid::refine: the next step would take the grid from ", 0) == 0 ||
                        message.rfind("In SparseSpaceGrid::refine: no leaf level can be refined ", 0) == 0)
                << message;
            EXPECT_EQ(static_cast<size_t>(grid->getSonTable()->rows()), grid->getNbPoints());
            continue;
        }
        ASSERT_EQ(static_cast<size_t>(sampled.surplus.size()), grid->getNbPoints());
        // Random points fall between the grid points, where the interpolant is not tied to the
        // function, so this measures the real error rather than the surpluses. The fixed seed
        // repeats the same sequence in each run.
        std::mt19937 generator(17);
        std::uniform_real_distribution<double> uniform(0., 1.);
        double largest = 0.;
        Eigen::ArrayXd point(2);
        for (int is = 0; is < 1000; ++is) {
            point << uniform(generator), uniform(generator);
            const double interpolated = grid->createInterpolator(point)->apply(sampled.surplus);
            largest = std::max(largest, std::fabs(interpolated - bump(point)));
        }
        EXPECT_LE(largest, precision) << (withBoundary ? "with" : "without") << " boundary points, "
                                      << grid->getNbPoints() << " points";
    }
}

// Levels (1, 1), (2, 1), (1, 2) and (2, 2): the only leaf (2, 2) has the sons
// (3, 2) and (2, 3), whose parents (3, 1) and (1, 3) do not exist.
TEST(SparseRefine, RefusesWhenNoLeafLevelCanBeRefined) {
    SparseSpaceGridNoBound grid(1, doubles({1., 1.}), 1);
    const auto root = grid.getDataSet()->find(levels({1, 1}));
    // root and right are used again after levels have been added. That works because no copy or
    // iterator shares the data set here, so the grid has no need to move to another one.
    const auto right = grid.refineLevel(root, 0);
    grid.refineLevel(root, 1);
    grid.refineLevel(right, 1);
    // refineLevel leaves the son table as it was, so it has to be rebuilt before the grid is
    // sampled and hierarchized.
    grid.recomputeSons();
    // A product of 4t(1 - t) over both directions. This factor is 1 at t = 0.5 and 0.75 at the
    // quarter points, where its surplus has the size 1/4. The surpluses of level (2, 2) therefore
    // have the size 1/16 = 0.0625, the error in the message.
    const auto saddle = [](const Eigen::ArrayXd& x) { return 16. * x(0) * (1. - x(0)) * x(1) * (1. - x(1)); };
    Sampled sampled = sample(grid, saddle);
    const Sampled before = sampled;
    EXPECT_TRUE(throwsMessage<std::runtime_error>(
        [&] { refineWithMaxSurplus(grid, 1e-3, saddle, sampled); },
        "In SparseSpaceGrid::refine: no leaf level can be refined (each son level misses a refined parent or passes "
        "level 21), with the error 0.0625 still above the precision 0.001"));
    EXPECT_EQ(grid.getNbPoints(), 9U);
    EXPECT_TRUE((sampled.values == before.values).all());
    // No level was added, so the arrays still fit the 9 points and are checked without a new
    // sample.
    expectConsistent(grid, sampled, saddle);
}

// A function or criterion that changes the grid under a running refinement
// or coarsening is refused, which ends that call like an error of the
// function: the grid stays usable, the arrays as they were.
struct ReentryCase {
    const char* name;
    bool withBoundary;
    int nbDim;
    // Runs inside the sampled function and receives the very grid that is being refined; it is
    // expected to throw.
    std::function<void(SparseSpaceGrid&)> call;
    // refine and coarsen name the base class in their messages, whereas refineLevel and
    // recomputeSons name the class of the grid, so this text has to agree with withBoundary.
    const char* message;
};

class Reentry : public ::testing::TestWithParam<ReentryCase> {};

// The empty arrays do not fit the grid and would be refused for their size. The messages expected
// from the cases show that the check for a running refinement or coarsening comes first.
void refineAgain(SparseSpaceGrid& grid) {
    Sampled none{Eigen::ArrayXd(), Eigen::ArrayXd()};
    refineWithMaxSurplus(grid, 1e-3, peak, none);
}

void coarsenAgain(SparseSpaceGrid& grid) {
    Eigen::ArrayXd none;
    grid.coarsen(1e-3, Murvex::maxAbsSurplusOfLevel, none, none);
}

TEST_P(Reentry, FromTheFunctionIsRefusedAndEndsTheRefinement) {
    const ReentryCase& c = GetParam();
    const auto grid = makeGrid(c.withBoundary, 2, Eigen::ArrayXd::Ones(c.nbDim), 1);
    Sampled sampled = sample(*grid, peak);
    const Sampled before = sampled;
    int nbCalls = 0;
    const auto reentering = [&](const Eigen::ArrayXd& x) {
        // By the third sample the refinement has begun to add points, so the change is tried in
        // the middle of a step. The exception leaves the inner call, then this function, then the
        // outer refine.
        if (++nbCalls == 3) c.call(*grid);
        return peak(x);
    };
    EXPECT_TRUE(throwsMessage<std::runtime_error>([&] { refineWithMaxSurplus(*grid, 1e-3, reentering, sampled); },
                                                  c.message));
    EXPECT_TRUE((sampled.values == before.values).all());
    EXPECT_TRUE((sampled.surplus == before.surplus).all());
    Sampled again = sample(*grid, peak);
    expectConsistent(*grid, again, peak);
    // A second refinement on the same grid shows that the state of being refined ends with the
    // exception and does not block later calls.
    refineWithMaxSurplus(*grid, 1e-2, peak, again);
    expectConsistent(*grid, again, peak);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Reentry,
    ::testing::Values(
        ReentryCase{"Refine2D", true, 2, refineAgain, "In SparseSpaceGrid::refine: the grid is being refined"},
        ReentryCase{"Refine3D", false, 3, refineAgain, "In SparseSpaceGrid::refine: the grid is being refined"},
        ReentryCase{"Coarsen2D", false, 2, coarsenAgain, "In SparseSpaceGrid::coarsen: the grid is being refined"},
        ReentryCase{"Coarsen3D", true, 3, coarsenAgain, "In SparseSpaceGrid::coarsen: the grid is being refined"},
        ReentryCase{"RefineLevel2D", true, 2,
                    [](SparseSpaceGrid& grid) { grid.refineLevel(grid.getDataSet()->begin(), 0); },
                    "In SparseSpaceGridBound::refineLevel: the grid is being refined"},
        ReentryCase{"RefineLevel3D", false, 3,
                    [](SparseSpaceGrid& grid) { grid.refineLevel(grid.getDataSet()->begin(), 2); },
                    "In SparseSpaceGridNoBound::refineLevel: the grid is being refined"},
        ReentryCase{"RecomputeSons2D", false, 2, [](SparseSpaceGrid& grid) { grid.recomputeSons(); },
                    "In SparseSpaceGridNoBound::recomputeSons: the grid is being refined"},
        ReentryCase{"RecomputeSons3D", true, 3, [](SparseSpaceGrid& grid) { grid.recomputeSons(); },
                    "In SparseSpaceGridBound::recomputeSons: the grid is being refined"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SparseAdaptation, CriteriaThatChangeTheGridAreRefused) {
    SparseSpaceGridBound grid(3, doubles({1., 1.}), 1);
    Sampled sampled = sample(grid, peak);
    const Sampled before = sampled;
    // refineAgain throws before the return is reached; the return gives the lambda the result type
    // of a level criterion.
    const auto refining = [&](const LevelPointMap::const_iterator& level, const Eigen::ArrayXd& surplus) {
        refineAgain(grid);
        return Murvex::maxAbsSurplusOfLevel(level, surplus);
    };
    EXPECT_TRUE(throwsMessage<std::runtime_error>(
        [&] { grid.coarsen(1e-1, refining, sampled.values, sampled.surplus); },
        "In SparseSpaceGrid::refine: the grid is being coarsened"));
    // The criterion throws at its first call, before a level is added. The grid is therefore still
    // the one that was sampled, and the old arrays can be checked against it at the end.
    const auto recomputing = [&](const std::vector<double>& errors) {
        grid.recomputeSons();
        return Murvex::maxOfErrors(errors);
    };
    EXPECT_TRUE(throwsMessage<std::runtime_error>(
        [&] { grid.refine(1e-3, peak, Murvex::maxAbsSurplusOfLevel, recomputing, sampled.values, sampled.surplus); },
        "In SparseSpaceGridBound::recomputeSons: the grid is being refined"));
    EXPECT_TRUE((sampled.values == before.values).all());
    expectConsistent(grid, sampled, peak);
}

TEST(SparseRefine, ACopyThatTheFunctionMakesIsNotBeingRefined) {
    SparseSpaceGridNoBound grid(2, doubles({1., 1.}), 1);
    Sampled sampled = sample(grid, peak);
    int nbRoots = 0;
    const auto copying = [&](const Eigen::ArrayXd& x) {
        // The copy is made while grid is being refined, yet recomputeSons works on it, so that
        // state stays with the object and is not copied. Without boundary points the centre is
        // point 0, which is the root number counted here.
        SparseSpaceGridNoBound copy(grid);
        nbRoots += copy.recomputeSons() == 0 ? 1 : 0;
        return peak(x);
    };
    refineWithMaxSurplus(grid, 1e-2, copying, sampled);
    // The function runs once per added point, and the 5 points of the start are not sampled again.
    EXPECT_EQ(static_cast<size_t>(nbRoots), grid.getNbPoints() - 5);
    expectConsistent(grid, sampled, peak);
}

// Iterators and copies that the function takes share the data set: the
// refinement takes a data set of its own and gives the same grid.
TEST(SparseRefine, SharesTakenByTheFunctionLeaveTheRefinementAsItIs) {
    for (const bool withBoundary : {true, false}) {
        const auto expectedGrid = makeGrid(withBoundary, 2, doubles({1., 1., 1.}), 1);
        Sampled expected = sample(*expectedGrid, peak);
        refineWithMaxSurplus(*expectedGrid, 2e-2, peak, expected);
        const auto grid = makeGrid(withBoundary, 2, doubles({1., 1., 1.}), 1);
        Sampled sampled = sample(*grid, peak);
        std::vector<std::shared_ptr<Murvex::GridIterator>> kept;
        const auto sharing = [&](const Eigen::ArrayXd& x) {
            // An iterator holds the data set it was made from. Clearing the list drops the last
            // hold on data sets that the grid has since replaced, so refine must not rely on
            // anything that points into them.
            if (kept.size() == 7) kept.clear(); // the old data sets go while the refinement runs
            kept.push_back(grid->getGridIterator());
            return peak(x);
        };
        refineWithMaxSurplus(*grid, 2e-2, sharing, sampled);
        // Eigen compares arrays element by element only when their sizes agree, so a difference in
        // point count has to stop the test here.
        ASSERT_EQ(grid->getNbPoints(), expectedGrid->getNbPoints());
        EXPECT_TRUE((sampled.values == expected.values).all());
        EXPECT_TRUE((sampled.surplus == expected.surplus).all());
    }
}

// ---------------------------------------------------------------- criteria

TEST(SparseRefinementCriteria, LevelErrorIsTheLargestAbsoluteSurplus) {
    SparseSpaceGridNoBound grid(2, doubles({1.}), 1);
    const auto level2 = grid.getDataSet()->find(levels({2}));
    // Level 2 consists of points 1 and 2. The 9 belongs to point 0 on level 1 and is ignored, so
    // the result is |-3| = 3.
    EXPECT_EQ(Murvex::maxAbsSurplusOfLevel(level2, doubles({9., -3., 2.})), 3.);
    EXPECT_EQ(Murvex::maxAbsSurplusOfLevel(level2, doubles({0., std::nan(""), 2.})), HUGE_VAL)
        << "a NaN surplus never converges";
    LevelPointMap empty;
    // Creates level 1 without points. Its error is a large negative number, which cannot count as
    // a positive error to refine.
    empty[levels({1})];
    EXPECT_EQ(Murvex::maxAbsSurplusOfLevel(empty.begin(), Eigen::ArrayXd()), -1e30);
    EXPECT_EQ(Murvex::maxOfErrors({1., 3., 2.}), 3.);
    EXPECT_EQ(Murvex::maxOfErrors({}), 0.);
}

// ---------------------------------------------------------------- coarsening

TEST(SparseCoarsen, PrecisionZeroRemovesNothing) {
    SparseSpaceGridBound grid(3, doubles({1., 1.}), 1);
    // Linear along x and constant along y: each level but (1, 1) has only zero surpluses. They all
    // stay, because an error of 0 is not below a precision of 0.
    Sampled sampled = sample(grid, [](const Eigen::ArrayXd& x) { return x(0); });
    const Sampled before = sampled;
    const auto sons = grid.getSonTable();
    grid.coarsen(0., Murvex::maxAbsSurplusOfLevel, sampled.values, sampled.surplus);
    EXPECT_TRUE((sampled.values == before.values).all());
    EXPECT_EQ(grid.getSonTable().get(), sons.get()) << "the son table is not rebuilt";
}

TEST(SparseCoarsen, RemovesFlatLevelsAndRenumbersInDataSetOrder) {
    SparseSpaceGridBound grid(3, doubles({1.}), 1);
    const auto f = [](const Eigen::ArrayXd& x) { return x(0); };
    Sampled sampled = sample(grid, f);
    grid.coarsen(1e-10, Murvex::maxAbsSurplusOfLevel, sampled.values, sampled.surplus);
    EXPECT_EQ(grid.getNbPoints(), 3U);
    EXPECT_TRUE((sampled.values == doubles({0., 0.5, 1.})).all()) << "positions 0, 1, 2 of level 1";
    // A grid built with level 1 alone numbers its centre 2, after both boundary points.
    // Renumbering by position makes it 1, so the root has to be found anew along with the tables.
    EXPECT_EQ(grid.getRoot(), 1);
    expectConsistent(grid, sampled, f);
}

TEST(SparseCoarsen, KeepsALevelWhoseParentHasAChildThatIsNotACandidate) {
    // x^2 is flat along y: every level refined in y has zero surpluses.
    SparseSpaceGridBound grid(3, doubles({1., 1.}), 1);
    Sampled sampled = sample(grid, square);
    grid.coarsen(1e-3, Murvex::maxAbsSurplusOfLevel, sampled.values, sampled.surplus);
    std::vector<std::vector<int>> kept;
    for (const auto& level : *grid.getDataSet()) kept.push_back({level.first(0), level.first(1)});
    // Level (1, 2) is flat too, but its parent (1, 1) also has the son (2, 1) with surpluses of
    // size 1/16, so it stays. The sons of (1, 2) itself, (1, 3) and (2, 2), are both flat and go.
    // That leaves 9 + 6 + 6 + 12 = 33 points.
    EXPECT_EQ(kept, (std::vector<std::vector<int>>{{1, 1}, {1, 2}, {2, 1}, {3, 1}}));
    EXPECT_EQ(grid.getNbPoints(), 33U);
    expectConsistent(grid, sampled, square);
    // Point numbers index the shortened arrays, so they must run from 0 without gaps, here in the
    // order of the data set.
    size_t expectedNumber = 0;
    for (const auto& level : *grid.getDataSet()) {
        for (const auto& point : level.second) EXPECT_EQ(point.second, expectedNumber++);
    }
}

TEST(SparseCoarsen, ThenRefineAgain) {
    SparseSpaceGridNoBound grid(5, doubles({1., 1.}), 3);
    Sampled sampled = sample(grid, peak);
    // Shares the data set of 15 levels, those whose two components add up to at most 6, until
    // coarsening gives the grid another one.
    const SparseSpaceGridNoBound copy(grid);
    grid.coarsen(5e-2, Murvex::maxAbsSurplusOfLevel, sampled.values, sampled.surplus);
    EXPECT_LT(grid.getNbPoints(), copy.getNbPoints());
    EXPECT_EQ(copy.getDataSet()->size(), 15U) << "the copy keeps its data set";
    expectConsistent(grid, sampled, peak);
    // The arrays go straight from coarsen into refine, so their new size and numbering have to be
    // right without a fresh sample.
    refineWithMaxSurplus(grid, 1e-3, peak, sampled);
    expectConsistent(grid, sampled, peak);
}

} // namespace
