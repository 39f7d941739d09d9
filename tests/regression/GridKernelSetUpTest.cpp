/*
 * Checks the set-up of the grid kernel regression, first through its free functions and then
 * through whole regressors. The functions get small inputs worked out by hand: gridKernelMeshSizes
 * picks axes, point counts and windows, gridKernelHalfWidths turns a window into widths, and
 * gridKernelCells cuts an axis at the window edges. The regressors are built from clouds of
 * particles and their internal arrays are read through KernelAccess, largely to check relations
 * between them. Clouds hold one particle per column, whereas the rotated, sorted and cell arrays
 * hold one per row and one axis per column.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "regression/kernel/GridKernelSetUp.h"
#include "regression/kernel/LocalGridKernelRegression.h"
#include "tests/common/ScopedThreadCount.h"
#include "tests/regression/LocalGridKernelRegressionTestAccess.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace {

using KernelAccess = Murvex::LocalGridKernelRegressionTestAccess;
using Murvex::test::ScopedThreadCount;

// Returning by value copies the mapped data, so the result stays valid once a temporary vector
// passed as argument is gone.
Eigen::ArrayXd array(const std::vector<double>& values) {
    return Eigen::Map<const Eigen::ArrayXd>(values.data(), static_cast<Eigen::Index>(values.size()));
}

// The size check comes first because the loop indexes both containers. ASSERT_EQ leaves this
// helper only; the calling test goes on. With the default tolerance of 0 the entries must be
// equal.
void expectArray(const Eigen::ArrayXd& actual, const std::vector<double>& expected, double tolerance = 0.) {
    ASSERT_EQ(actual.size(), static_cast<Eigen::Index>(expected.size()));
    for (Eigen::Index i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual(i), expected[i], tolerance) << "entry " << i;
}

void expectInts(const Eigen::ArrayXi& actual, const std::vector<int>& expected) {
    ASSERT_EQ(actual.size(), static_cast<Eigen::Index>(expected.size()));
    for (Eigen::Index i = 0; i < actual.size(); ++i) EXPECT_EQ(actual(i), expected[i]) << "entry " << i;
}

} // namespace

TEST(GridKernelMeshSizes, OneDimensionTakesTheCountsAndTheProportionThemselves) {
    // One normalised coordinate has singular value sqrt(N).
    Eigen::ArrayXXd rotated = Eigen::ArrayXXd::Zero(100, 1);
    // The count comes from 100 particles x 0.1 = 10 points, all on the single axis.
    const Murvex::GridKernelSizes sizes = Murvex::gridKernelMeshSizes(rotated, array({10.}), 0.2, 0.1);
    EXPECT_EQ(sizes.nbAxes, 1);
    expectInts(sizes.nbPoints, {10});
    // floor(100 x 0.2) = 20 is even, so 21.
    expectInts(sizes.windows, {21});
}

TEST(GridKernelMeshSizes, DropsTrailingAxesAndKeepsTheProductOfTheCounts) {
    // The product of the singular values is 10 x 10 x 0.01 = 1, so c = 100^(1/3), about 4.64. That
    // gives 46.4 points on the first two axes and 0.046 on the third, too few to keep it.
    Eigen::ArrayXXd rotated = Eigen::ArrayXXd::Random(1000, 3);
    // 1000 x 0.1 = 100 points: counts c x (10, 10, 0.01) drop the third axis,
    // then (100 / 100)^(1/2) x 10 = 10 per axis.
    const Murvex::GridKernelSizes sizes = Murvex::gridKernelMeshSizes(rotated, array({10., 10., 0.01}), 0.25, 0.1);
    EXPECT_EQ(sizes.nbAxes, 2);
    EXPECT_EQ(sizes.nbPoints(0), 10);
    EXPECT_EQ(sizes.nbPoints(1), 10);
    // The call shrinks its argument in place: the dropped axis loses its column. A caller must
    // therefore not count on the width it passed in.
    EXPECT_EQ(rotated.cols(), 2);
    // Ratios (100 x 0.25)^(1/2) / 10 = 0.5: windows floor(500) + 1.
    expectInts(sizes.windows, {501, 501});
}

TEST(GridKernelMeshSizes, CapsRatiosAtOneSoAWindowTakesEveryParticle) {
    // At a proportion of 1.5 both ratios reach the cap: the small axis first, then the large one
    // with 10 x 1.5 / 10 = 1.5.
    Eigen::ArrayXXd rotated = Eigen::ArrayXXd::Zero(100, 2);
    const Murvex::GridKernelSizes wide = Murvex::gridKernelMeshSizes(rotated, array({10., 1.}), 1.5, 0.5);
    expectInts(wide.windows, {100, 100});
    // Product 10 x 0.5 = 5: the small axis would exceed 1 and takes everything,
    // the other gets 5 / 10.
    Eigen::ArrayXXd again = Eigen::ArrayXXd::Zero(100, 2);
    // A new array is passed because the call may alter the one it gets.
    const Murvex::GridKernelSizes capped = Murvex::gridKernelMeshSizes(again, array({10., 1.}), 0.5, 0.5);
    // 100 x 0.5 = 50 is even and becomes 51, but the capped window stays at 100: rounding up to
    // 101 would ask for more particles than there are.
    expectInts(capped.windows, {51, 100});
}

TEST(GridKernelMeshSizes, KeepsOneAxisWithTwoPointsWhenTheGridIsTiny) {
    // 3 particles x 0.1 is less than one point, yet a grid needs two points to span a range.
    Eigen::ArrayXXd rotated = Eigen::ArrayXXd::Zero(3, 2);
    const Murvex::GridKernelSizes sizes = Murvex::gridKernelMeshSizes(rotated, array({1., 1.}), 0.5, 0.1);
    EXPECT_EQ(sizes.nbAxes, 1);
    EXPECT_EQ(sizes.nbPoints(0), 2);
    // A zero singular value (constant cloud) also ends with one axis of two points.
    Eigen::ArrayXXd constant = Eigen::ArrayXXd::Zero(10, 1);
    // The requested 10 x 1 = 10 points are not used, as there is no spread to place them on. The
    // window is likewise all 10 particles and not 10 x 0.3 = 3.
    const Murvex::GridKernelSizes flat = Murvex::gridKernelMeshSizes(constant, array({0.}), 0.3, 1.);
    EXPECT_EQ(flat.nbAxes, 1);
    EXPECT_EQ(flat.nbPoints(0), 2);
    expectInts(flat.windows, {10});
}

TEST(GridKernelMeshSizes, RefusesAGridBeyondTheIntRange) {
    // 100 x 1e12 = 1e14 points, far above the 2147483647 that a 32-bit int can hold; the size must
    // be refused before it is converted.
    Eigen::ArrayXXd rotated = Eigen::ArrayXXd::Zero(100, 1);
    EXPECT_THROW(Murvex::gridKernelMeshSizes(rotated, array({10.}), 0.2, 1e12), std::invalid_argument);
}

// The coordinates are in ascending order, and expected has one half-width for each of them. The
// name becomes part of the test's name, so it must be unique and free of spaces.
struct HalfWidthCase {
    const char* name;
    std::vector<double> sorted;
    int window;
    std::vector<double> expected;
};

class GridKernelHalfWidths : public ::testing::TestWithParam<HalfWidthCase> {};

// A window counts the point itself among its nearest particles. With {0, 1, 3, 4, 10} and a window
// of 3, the point 10 takes {10, 4, 3}: the farthest is at 7, the next particle, 1, at 9, and the
// half-width is (7 + 9) / 2 = 8.
TEST_P(GridKernelHalfWidths, LieHalfwayBetweenTheWindowAndTheNextParticle) {
    const HalfWidthCase& c = GetParam();
    expectArray(Murvex::gridKernelHalfWidths(array(c.sorted), c.window), c.expected, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, GridKernelHalfWidths,
    ::testing::Values(
        // Every particle in the window: the range.
        HalfWidthCase{"WholeAxis", {0., 1., 3.}, 3, {3., 3., 3.}},
        // One particle: half the distance to the nearest neighbour.
        HalfWidthCase{"OneParticle", {0., 1., 3., 4.}, 1, {0.5, 0.5, 0.5, 0.5}},
        // Three particles: at 0 the window is {0, 1, 3}, farthest 3, next 4: 3.5.
        HalfWidthCase{"ThreeParticles", {0., 1., 3., 4., 10.}, 3, {3.5, 2.5, 2.5, 3.5, 8.}},
        // A single point gives 1, not an empty window.
        HalfWidthCase{"ZeroRange", {2., 2., 2.}, 1, {1., 1., 1.}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GridKernelCells, CutTheAxisAtTheWindowEdges) {
    // Grid points 0 and 4 with half-widths 1.5: edges -1.5, 1.5 | 2.5, 5.5.
    const Murvex::GridKernelAxisCells cells =
        Murvex::gridKernelCells(array({0., 1., 2., 3., 4.}), array({0., 4.}), array({1.5, 1.5}));
    // Edges in order: lo0 -1.5 (0), hi0 1.5 (1, closes cell 0 with particles 0
    // and 1), lo1 2.5 (2, cell 1 with particle 2), hi1 5.5 (3, cell 2 with 3 and 4).
    expectArray(cells.bounds, {-1.5, 1.5, 2.5, 5.5});
    // Windows are half-open ranges of cells. Point 0 covers [0, 1), particles 0 and 1; point 4
    // covers [2, 3), particles 3 and 4. Cell 1, with particle 2, belongs to neither.
    expectInts(cells.windowStart, {0, 2});
    expectInts(cells.windowEnd, {1, 3});
}

TEST(GridKernelCells, VisitLowerEdgesLeftAfterTheLastUpperOne) {
    // The second grid point has a zero half-width at the last particle: its
    // lower edge equals the last upper edge, is visited after it, and its
    // window is empty.
    const Murvex::GridKernelAxisCells cells =
        Murvex::gridKernelCells(array({0., 1., 2.}), array({0., 2.}), array({1., 0.}));
    // The value 2 is both edges of the second window but is stored once, so there are three bounds
    // and two cells.
    expectArray(cells.bounds, {-1., 1., 2.});
    expectInts(cells.windowStart, {0, 2});
    // Start and end are both 2, one past the last cell: a valid empty range, so a loop over it
    // does nothing.
    expectInts(cells.windowEnd, {1, 2});
}

namespace {

// The fixed default seed repeats the same draws on each run. The standard does not fix the
// algorithm of normal_distribution, so values may differ between libraries and tests should not
// expect particular numbers from these clouds. scales needs at least dimension entries.
std::shared_ptr<Eigen::ArrayXXd> gaussianParticles(int dimension, int nbSimul, const Eigen::ArrayXd& scales,
                                                   unsigned seed = 42) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    auto particles = std::make_shared<Eigen::ArrayXXd>(dimension, nbSimul);
    for (int is = 0; is < nbSimul; ++is)
        for (int id = 0; id < dimension; ++id) (*particles)(id, is) = scales(id) * normal(gen);
    return particles;
}

} // namespace

TEST(LocalGridKernelRegressionSetUp, SatisfiesTheGridInvariants) {
    const auto particles = gaussianParticles(2, 500, array({1., 3.}));
    const Murvex::LocalGridKernelRegression regressor(false, particles, 0.2, 0.05);
    const auto mesh = regressor.getMesh();
    ASSERT_EQ(mesh.size(), 2u);
    EXPECT_EQ(KernelAccess::getRotatedParticles(regressor).cols(), 2);
    for (std::size_t k = 0; k < mesh.size(); ++k) {
        const Eigen::ArrayXd& axis = *mesh[k];
        // With auto this is an Eigen view and not a copy, so it relies on the regressor's storage
        // staying alive.
        const auto column = KernelAccess::getRotatedParticles(regressor).col(k);
        ASSERT_GE(axis.size(), 2);
        // Exact equality at both ends means that no particle falls outside the mesh, not even by a
        // rounding error.
        EXPECT_EQ(axis(0), column.minCoeff());
        EXPECT_EQ(axis(axis.size() - 1), column.maxCoeff());
        // n + 1 bounds delimit n cells. A window end may equal n, being exclusive, while a
        // particle's cell must stay below n.
        const Eigen::Index nbCells = KernelAccess::getCellBounds(regressor)[k]->size() - 1;
        const Eigen::ArrayXi& start = *KernelAccess::getWindowStart(regressor)[k];
        const Eigen::ArrayXi& end = *KernelAccess::getWindowEnd(regressor)[k];
        for (Eigen::Index t = 0; t < axis.size(); ++t) {
            EXPECT_LE(0, start(t));
            EXPECT_LE(start(t), end(t));
            EXPECT_LE(end(t), nbCells);
        }
        for (Eigen::Index is = 0; is < column.size(); ++is) {
            EXPECT_GE(KernelAccess::getCellOfParticles(regressor)(is, k), 0);
            EXPECT_LT(KernelAccess::getCellOfParticles(regressor)(is, k), nbCells);
        }
    }
    // The rotation is orthonormal with a positive diagonal.
    const Eigen::MatrixXd rotation = regressor.getRotation();
    EXPECT_TRUE((rotation * rotation.transpose()).isIdentity(1e-12));
    // Principal directions are defined only up to their sign; requiring a positive diagonal
    // settles which of the two is taken.
    EXPECT_GT(rotation(0, 0), 0.);
    EXPECT_GT(rotation(1, 1), 0.);
    // One function per grid point plus two more; for this cloud two is both the number of
    // coordinates and the number of axes.
    EXPECT_EQ(regressor.getNumberOfFunction(), static_cast<int>(mesh[0]->size() * mesh[1]->size() + 2));
}

TEST(LocalGridKernelRegressionSetUp, SortsEqualCoordinatesBySimulationIndex) {
    const auto particles = Murvex::test::lineParticles({1., 0., 1., 0., 2.});
    const Murvex::LocalGridKernelRegression regressor(false, particles, 0.5, 0.6);
    const Eigen::ArrayXXi& sorted = KernelAccess::getSortedIndices(regressor);
    // The zeros sit at 1 and 3, the ones at 0 and 2, and the two at 4. The order also shows that a
    // single axis keeps its direction: a flipped sign would put 4 first.
    expectInts(sorted.col(0), {1, 3, 0, 2, 4});
}

TEST(LocalGridKernelRegressionSetUp, KeepsAtMostSixAxesOfASevenDimensionalCloud) {
    // Seven coordinates, four of them tiny: only the three large axes get
    // two or more grid points, and the regressor answers queries.
    Eigen::ArrayXd scales(7);
    scales << 1., 1., 1., 1e-3, 1e-3, 1e-3, 1e-3;
    // The loop below goes up in id, so coordinate 6 adds a coordinate 3 that has already been
    // changed and thus follows coordinate 0 too. Without this step the tiny coordinates would be
    // scaled up to independent full-size ones.
    auto particles = gaussianParticles(7, 400, scales);
    // Normalisation rescales every coordinate; make the small ones follow the large ones.
    for (int is = 0; is < 400; ++is)
        for (int id = 3; id < 7; ++id) (*particles)(id, is) += (*particles)(id - 3, is);
    const Murvex::LocalGridKernelRegression regressor(false, particles, 0.3, 0.05);
    // The assertions bound the number of axes between 1 and 6 and do not pin it to three.
    EXPECT_LE(regressor.getMesh().size(), 6u);
    EXPECT_GE(regressor.getMesh().size(), 1u);
    const Eigen::ArrayXd values = particles->row(0).transpose();
    const Eigen::ArrayXd fitted = regressor.getAllSimulations(values);
    // Nearly dependent coordinates are where a division by a vanishing spread would show up as NaN
    // or infinity.
    EXPECT_TRUE(fitted.allFinite());
}

TEST(LocalGridKernelRegressionSetUp, ConstantCoordinateIsLeftUnscaledAndItsAxisDropped) {
    auto particles = gaussianParticles(2, 200, array({1., 1.}));
    particles->row(1).setConstant(3.);
    const Murvex::LocalGridKernelRegression regressor(false, particles, 0.3, 0.1);
    // The deviation of a constant coordinate is 0 and cannot be a divisor. With 1 in its place the
    // normalised coordinate is (3 - 3) / 1 = 0, which adds no spread, and one axis remains.
    EXPECT_EQ(regressor.getStd()(1), 1.);
    EXPECT_EQ(regressor.getMean()(1), 3.);
    EXPECT_EQ(regressor.getMesh().size(), 1u);
}

TEST(LocalGridKernelRegressionSetUp, CappedAxisIsOneCellThatEveryWindowCovers) {
    // The one axis of a line at a proportion of 2, and the minor axis of a
    // strongly correlated pair at 0.5: the last axis is capped, no other.
    auto pair = gaussianParticles(2, 200, array({1., 0.3}));
    // The correlation is about 1 / sqrt(1.09) = 0.958, so the singular values are in a ratio of
    // about 6.8. At a proportion of 0.5 the minor axis would get a ratio of about sqrt(0.5 x 6.8)
    // = 1.8 and is capped at 1; the major axis gets about 0.5.
    pair->row(1) += pair->row(0);
    const std::vector<std::pair<std::shared_ptr<Eigen::ArrayXXd>, double>> clouds = {
        {gaussianParticles(1, 50, array({1.})), 2.}, {pair, 0.5}};
    for (const auto& [particles, proportion] : clouds) {
        const Murvex::LocalGridKernelRegression regressor(false, particles, proportion, 0.2);
        const std::size_t nbAxes = regressor.getMesh().size();
        // If an axis were dropped, the last one would not be the minor axis that the checks below
        // are about.
        ASSERT_EQ(nbAxes, static_cast<std::size_t>(particles->rows()));
        for (std::size_t k = 0; k < nbAxes; ++k) {
            SCOPED_TRACE("dimension " + std::to_string(nbAxes) + ", axis " + std::to_string(k));
            const Eigen::ArrayXd& halfWidths = *KernelAccess::getBandwidth(regressor)[k];
            const auto column = KernelAccess::getRotatedParticles(regressor).col(k);
            const double range = column.maxCoeff() - column.minCoeff();
            if (k + 1 < nbAxes) {
                EXPECT_LT(halfWidths.maxCoeff(), range);
                continue;
            }
            // The comparison is exact: a half-width even slightly below the range could leave out
            // the particle at the far end. One cell then has two bounds, and each window is [0,
            // 1).
            EXPECT_TRUE((halfWidths == range).all());
            EXPECT_EQ(KernelAccess::getCellBounds(regressor)[k]->size(), 2);
            EXPECT_TRUE((*KernelAccess::getWindowStart(regressor)[k] == 0).all());
            EXPECT_TRUE((*KernelAccess::getWindowEnd(regressor)[k] == 1).all());
            EXPECT_TRUE((KernelAccess::getCellOfParticles(regressor).col(static_cast<Eigen::Index>(k)) == 0).all());
        }
    }
}

// The set-up sorts (runs of 131072 keys, then merges) and rotates in parallel
// blocks: on 1, 4 and 8 threads the ranks are those of one stable sort of each
// axis (equal coordinates across runs included) and every member holds the
// same bits.
TEST(LocalGridKernelRegressionSetUp, IsTheSameOnOneFourAndEightThreadsAndSortsStably) {
    auto particles = gaussianParticles(2, 270001, array({1., 3.}));
    // With runs of 131072 keys, 270001 particles make three runs, the last with 7857 keys.
    // Particles 10000 to 10099 are in the first and their copies, 260000 to 260099, in the second,
    // so these ties are settled by a merge and not within a run.
    for (int is = 260000; is < 260100; ++is) particles->col(is) = particles->col(is - 250000);
    std::vector<std::unique_ptr<Murvex::LocalGridKernelRegression>> regressors;
    for (const int nbThreads : {1, 4, 8}) {
        // The object needs a name to live until the end of the loop body; an unnamed temporary
        // would be destroyed before the regressor is built.
        const ScopedThreadCount threads(nbThreads);
        regressors.push_back(std::make_unique<Murvex::LocalGridKernelRegression>(false, particles, 0.1, 0.01));
    }
    const Murvex::LocalGridKernelRegression& reference = *regressors[0];
    const Eigen::ArrayXXd& rotated = KernelAccess::getRotatedParticles(reference);
    for (Eigen::Index k = 0; k < rotated.cols(); ++k) {
        std::vector<int> order(static_cast<std::size_t>(rotated.rows()));
        std::iota(order.begin(), order.end(), 0);
        // Starting from ascending indices, a stable sort leaves equal coordinates in index order,
        // which is the tie rule expected of the parallel sort.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rotated(a, k) < rotated(b, k); });
        EXPECT_TRUE((KernelAccess::getSortedIndices(reference).col(k) ==
                     Eigen::Map<const Eigen::ArrayXi>(order.data(), rotated.rows()))
                        .all())
            << "axis " << k;
    }
    // The fit runs through the finished regressors, so it also reflects members that are not
    // compared one by one below.
    const Eigen::ArrayXd values = particles->row(0).transpose().sin() + particles->row(1).transpose();
    const Eigen::ArrayXd fitted = reference.getAllSimulations(values);
    for (std::size_t ir = 1; ir < regressors.size(); ++ir) {
        const Murvex::LocalGridKernelRegression& other = *regressors[ir];
        SCOPED_TRACE("regressor " + std::to_string(ir));
        // Equality is exact on purpose: a tolerance would hide sums whose order depends on the
        // number of threads.
        EXPECT_TRUE((KernelAccess::getRotatedParticles(other) == rotated).all());
        EXPECT_TRUE((KernelAccess::getSortedIndices(other) == KernelAccess::getSortedIndices(reference)).all());
        EXPECT_TRUE((KernelAccess::getCellOfParticles(other) == KernelAccess::getCellOfParticles(reference)).all());
        // This stops the test before the loop below would index a shorter mesh out of range.
        ASSERT_EQ(other.getMesh().size(), reference.getMesh().size());
        for (std::size_t k = 0; k < reference.getMesh().size(); ++k) {
            EXPECT_TRUE((*other.getMesh()[k] == *reference.getMesh()[k]).all());
            EXPECT_TRUE((*KernelAccess::getBandwidth(other)[k] == *KernelAccess::getBandwidth(reference)[k]).all());
        }
        EXPECT_TRUE((other.getAllSimulations(values) == fitted).all());
    }
}
