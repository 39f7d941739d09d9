/*
 * Checks a grid whose meshes each carry Gauss-Lobatto nodes, from the reference nodes on [-1, 1]
 * up to numbering, sub-grids and refused arguments. The nodes give the weights and the matrices
 * that turn nodal values into Legendre coefficients, and the grid maps the nodes into every mesh,
 * with neighbouring meshes sharing their end point. Later tests rely on that numbering: a whole
 * dimension has steps times degree plus one points, and dimension 0 varies fastest. The last tests
 * feed both constructors with bad input and, for the tabulated cases, compare the exact message.
 */
#include "grids/RegularLegendreGrid.h"

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/FullLegendreGridIterator.h"
#include "grids/LegendrePolynomials.h"
#include "tests/common/ExpectThrow.h"
#include "tests/grids/GridTestHelpers.h"

namespace {

using Murvex::RegularLegendreGrid;
using Murvex::test::throwsMessage;
using gridtest::doubles;
using gridtest::one;
using gridtest::sizes;

// Eigen's eigenvalues may differ from the closed forms in the last bits.
constexpr double kNodeTolerance = 1e-14;

// One-dimensional grid with nbStep * degree + 1 points, starting at low.
RegularLegendreGrid lineGrid(int nbStep, int degree, double low = 0., double step = 1.) {
    return RegularLegendreGrid(one(low), one(step), Eigen::ArrayXi::Constant(1, nbStep),
                               Eigen::ArrayXi::Constant(1, degree));
}

// Vectors and matrices both convert to the array type of the parameters. The size checks come
// first because the loop uses one linear index, which runs down the columns. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void expectNear(const Eigen::ArrayXXd& actual, const Eigen::ArrayXXd& expected, double tolerance,
                const std::string& what) {
    ASSERT_EQ(actual.rows(), expected.rows()) << what;
    ASSERT_EQ(actual.cols(), expected.cols()) << what;
    for (Eigen::Index i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual(i), expected(i), tolerance) << what << " " << i;
}

// Nodes and weights refer to the reference interval [-1, 1], with degree + 1 entries each.
struct NodesCase {
    const char* name;
    int degree;
    std::vector<double> points;
    std::vector<double> weights;
};

class GaussLobattoNodes : public ::testing::TestWithParam<NodesCase> {};

TEST_P(GaussLobattoNodes, HaveTheClosedFormPointsAndWeights) {
    const NodesCase& c = GetParam();
    const auto table = Murvex::makeLegendreTable();
    const Eigen::ArrayXd points = RegularLegendreGrid::gaussLobattoPoints(c.degree);
    // The weights are computed from the nodes just obtained, so an error in the nodes shows up
    // here too.
    const Eigen::ArrayXd weights = RegularLegendreGrid::gaussLobattoWeights(points, *table);
    expectNear(points, Eigen::Map<const Eigen::ArrayXd>(c.points.data(), c.points.size()), kNodeTolerance, "points");
    expectNear(weights, Eigen::Map<const Eigen::ArrayXd>(c.weights.data(), c.weights.size()), kNodeTolerance, "weights");
    // The end nodes must be exact, without the tolerance used above, since neighbouring meshes
    // meet there.
    EXPECT_EQ(points(0), -1.);
    EXPECT_EQ(points(c.degree), 1.);
}

// The weights of each degree add up to 2, the length of the interval. With 2 / (n (n + 1)
// P_n(x)^2), degree 2 gives 2 / (6 * 0.25) = 4/3 at the middle node, where P_2 is -0.5, and 2 / 6
// = 1/3 at the ends.
INSTANTIATE_TEST_SUITE_P(
    Degrees, GaussLobattoNodes,
    ::testing::Values(NodesCase{"One", 1, {-1., 1.}, {1., 1.}},
                      NodesCase{"Two", 2, {-1., 0., 1.}, {1. / 3., 4. / 3., 1. / 3.}},
                      NodesCase{"Three", 3, {-1., -0.4472135954999579, 0.4472135954999579, 1.},
                                {1. / 6., 5. / 6., 5. / 6., 1. / 6.}},
                      NodesCase{"Four", 4, {-1., -0.6546536707079771, 0., 0.6546536707079771, 1.},
                                {0.1, 49. / 90., 32. / 45., 49. / 90., 0.1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegularLegendreGrid, NodalToLegendreMatricesOfDegreesOneAndTwo) {
    // The degrees differ so that one grid yields two matrices, one per dimension, of different
    // sizes.
    const RegularLegendreGrid grid(doubles({0., 0.}), doubles({1., 1.}), sizes({1, 1}), sizes({1, 2}));
    const auto matrices = grid.getNodalToLegendreMatrices();
    ASSERT_EQ(matrices->size(), 2u);
    Eigen::ArrayXXd degreeOne(2, 2), degreeTwo(3, 3);
    degreeOne << 0.5, 0.5, -0.5, 0.5;
    // Row k gives the coefficient of P_k and column m belongs to node m. The nodal values 1, 0, 1
    // of x^2 give 1/3, 0 and 2/3, and indeed x^2 = 1/3 P_0 + 2/3 P_2.
    degreeTwo << 1. / 6., 2. / 3., 1. / 6., -0.5, 0., 0.5, 1. / 3., -2. / 3., 1. / 3.;
    expectNear((*matrices)[0], degreeOne, 1e-15, "degree 1");
    expectNear((*matrices)[1], degreeTwo, 1e-15, "degree 2");
}

// The nodal values of P_k must come back as coefficient 1 for k and 0 elsewhere. Doing this for
// every k up to the degree fixes the whole matrix, as these polynomials span all those of that
// degree or less.
TEST(RegularLegendreGrid, MatricesTurnNodalLegendreValuesIntoUnitCoefficients) {
    const auto table = Murvex::makeLegendreTable();
    for (int degree = 1; degree <= Murvex::kMaxLegendreDegree; ++degree) {
        const Eigen::ArrayXd points = RegularLegendreGrid::gaussLobattoPoints(degree);
        const Eigen::MatrixXd matrix = RegularLegendreGrid::nodalToLegendreMatrix(points, *table).matrix();
        for (int k = 0; k <= degree; ++k) {
            Eigen::VectorXd nodal(degree + 1);
            for (int m = 0; m <= degree; ++m) nodal(m) = (*table)[k](points(m));
            expectNear(matrix * nodal, Eigen::VectorXd::Unit(degree + 1, k), 1e-12,
                       "degree " + std::to_string(degree) + " P_" + std::to_string(k));
        }
        // A constant has only the P_0 coefficient, so rows 1 and above must each sum to zero.
        expectNear(matrix * Eigen::VectorXd::Constant(degree + 1, 3.), 3. * Eigen::VectorXd::Unit(degree + 1, 0), 1e-12,
                   "constant of degree " + std::to_string(degree));
    }
}

TEST(LegendrePolynomials, AreOneAtOneAndFollowTheRecurrence) {
    const auto table = Murvex::makeLegendreTable();
    EXPECT_EQ(Murvex::Legendre10()(1.), 1.);
    // The value is -63/256, which a double holds exactly, hence the comparison without tolerance.
    EXPECT_EQ(Murvex::Legendre10()(0.), -0.24609375);
    for (double x : {-0.9, -0.3, 0.2, 0.7, 1.}) {
        double previous = 1., current = x;
        for (int k = 1; k <= Murvex::kMaxLegendreDegree; ++k) {
            EXPECT_NEAR((*table)[k](x), current, 1e-13) << "P_" << k << "(" << x << ")";
            // Three-term recurrence, carried along from P_0 = 1 and P_1 = x. For x = 0.2 and k = 1
            // it gives (3 * 0.2 * 0.2 - 1) / 2 = -0.44, which is P_2(0.2).
            const double following = ((2. * k + 1.) * x * current - k * previous) / (k + 1.);
            previous = current;
            current = following;
        }
    }
}

TEST(RegularLegendreGrid, DegreeTwoLineHasItsNodesAndCells) {
    const RegularLegendreGrid grid = lineGrid(2, 2);
    EXPECT_EQ(grid.getNbPoints(), 5u);
    EXPECT_TRUE(grid.hasNbPoints(5));
    std::vector<double> walked;
    for (auto iterator = grid.getGridIterator(); iterator->isValid(); iterator->next()) {
        walked.push_back(iterator->getCoordinate()(0));
        // The iterator and the direct lookup must agree exactly, point by point.
        EXPECT_EQ(grid.getCoordinateFromIntCoord(sizes({iterator->getCount()}))(0), walked.back());
    }
    EXPECT_EQ(walked, (std::vector<double>{0., 0.5, 1., 1.5, 2.}));
    // Each row holds a coordinate and the point numbers at the two ends of its mesh. A mesh of
    // degree 2 spans two point numbers, so 0.7 lies between points 0 and 2, skipping the inner
    // node 1. The shared point 1.0 belongs to the mesh on its right, 5.0 is assigned to the last
    // mesh, and below the grid both ends are point 0.
    const std::vector<std::array<double, 3>> cells = {{0.7, 0, 2}, {1.0, 2, 4}, {5.0, 2, 4}, {-3.0, 0, 0}};
    for (const auto& [x, lower, upper] : cells) {
        EXPECT_EQ(grid.lowerPositionCoord(one(x))(0), lower) << x;
        EXPECT_EQ(grid.upperPositionCoord(one(x))(0), upper) << x;
    }
}

TEST(RegularLegendreGrid, CountsPointsPerDimension) {
    const RegularLegendreGrid grid(doubles({0., 0.}), doubles({1., 1.}), sizes({2, 3}), sizes({2, 1}));
    // 2 * 2 + 1 = 5 points in dimension 0 and 3 * 1 + 1 = 4 in dimension 1.
    EXPECT_EQ(grid.getDimensions().matrix(), sizes({5, 4}).matrix());
    EXPECT_EQ(grid.getNbPoints(), 20u);
    const RegularLegendreGrid small(doubles({0., 0.}), doubles({1., 1.}), sizes({1, 1}), sizes({1, 2}));
    EXPECT_EQ(small.getDimensions().matrix(), sizes({2, 3}).matrix());
    // Dimension 0 has 2 points, so the indices (1, 2) give 1 + 2 * 2 = 5, the last of the 6
    // points.
    EXPECT_EQ(small.intCoordPerDimToGlobal(sizes({1, 2})), 5);
}

TEST(RegularLegendreGrid, DegreeOneHasTheRegularPoints) {
    const RegularLegendreGrid grid = lineGrid(4, 1, -1., 0.5);
    EXPECT_EQ(grid.getNbPoints(), 5u);
    for (int ip = 0; ip < 5; ++ip) EXPECT_EQ(grid.getCoordinateFromIntCoord(sizes({ip}))(0), -1. + 0.5 * ip);
}

TEST(RegularLegendreGrid, SubGridHoldsTheRangeOfPoints) {
    const RegularLegendreGrid grid = lineGrid(2, 2);
    Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1> ranges(1);
    // The range excludes its end: it keeps the points 1, 2 and 3, at 0.5, 1 and 1.5.
    ranges(0) = {1, 4};
    const auto sub = std::dynamic_pointer_cast<RegularLegendreGrid>(grid.getSubGrid(ranges));
    ASSERT_NE(sub, nullptr);
    // First and last points are node numbers inside the first and last kept mesh. The sub-grid
    // still spans both meshes from 0, but starts at node 1 of the first and stops at node 1 of the
    // second, which leaves 5 - 1 - 1 = 3 points.
    EXPECT_EQ(sub->getFirstPoints()(0), 1);
    EXPECT_EQ(sub->getLastPoints()(0), 1);
    EXPECT_EQ(sub->getNbStep()(0), 2);
    EXPECT_EQ(sub->getLowValues()(0), 0.);
    EXPECT_EQ(sub->getNbPoints(), 3u);
    for (int ip = 0; ip < 3; ++ip) EXPECT_EQ(sub->getCoordinateFromIntCoord(sizes({ip}))(0), 0.5 * (ip + 1));
    // Compares pointers: the sub-grid shares the matrices of its parent.
    EXPECT_EQ(sub->getNodalToLegendreMatrices(), grid.getNodalToLegendreMatrices());
    EXPECT_FALSE(sub->hasWholeMeshes());

    // A sub-grid of the sub-grid keeps its place: its points 1 and 2 are 1 and 1.5.
    ranges(0) = {1, 3};
    const auto nested = std::dynamic_pointer_cast<RegularLegendreGrid>(sub->getSubGrid(ranges));
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(nested->getNbPoints(), 2u);
    EXPECT_EQ(nested->getCoordinateFromIntCoord(sizes({0}))(0), 1.);
    EXPECT_EQ(nested->getCoordinateFromIntCoord(sizes({1}))(0), 1.5);

    // An array without ranges gives a grid of the same type with no points.
    const auto empty = grid.getSubGrid(Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1>());
    ASSERT_NE(std::dynamic_pointer_cast<RegularLegendreGrid>(empty), nullptr);
    EXPECT_EQ(empty->getNbPoints(), 0u);
}

TEST(RegularLegendreGrid, IteratorWalksTwoDimensionsWithTheGridCoordinates) {
    const RegularLegendreGrid grid(doubles({-1., 2.}), doubles({0.5, 2.}), sizes({2, 1}), sizes({3, 2}));
    // An iterator started at point 4 also returns to 4 on reset, not to 0.
    auto iterator = grid.getGridIteratorInc(4);
    ASSERT_TRUE(iterator->isValid());
    EXPECT_EQ(iterator->getCount(), 4);
    iterator->reset();
    EXPECT_EQ(iterator->getCount(), 4);
    int nbVisited = 0;
    for (iterator = grid.getGridIterator(); iterator->isValid(); iterator->next(), ++nbVisited) {
        const int count = iterator->getCount();
        // Dimension 0 has 2 * 3 + 1 = 7 points and dimension 1 has 1 * 2 + 1 = 3. Point 9 is
        // therefore (2, 1), and 21 points are visited in all.
        const Eigen::ArrayXi multiIndex = sizes({count % 7, count / 7});
        EXPECT_EQ(iterator->getCoordinate().matrix(), grid.getCoordinateFromIntCoord(multiIndex).matrix()) << count;
    }
    EXPECT_EQ(nbVisited, 21);
    // The node 1 of degree 3 sits at (-1/sqrt(5) + 1) / 2 of the first mesh.
    EXPECT_NEAR(grid.getCoordinateFromIntCoord(sizes({1, 0}))(0), -1. + 0.25 * (1. - 1. / std::sqrt(5.)), 1e-15);
    // Node 1 of degree 2 is the middle of the mesh from 2 to 4.
    EXPECT_EQ(grid.getCoordinateFromIntCoord(sizes({3, 1}))(1), 3.);
}

TEST(RegularLegendreGrid, LocalCoordinateIsNotClamped) {
    const RegularLegendreGrid grid = lineGrid(2, 2);
    // Each row holds x, its local coordinate and the number of the first point of its mesh. The
    // local coordinate is 2 (x - start) / step - 1, so 1.5 in the mesh starting at 1 gives 0.
    // Beyond the grid the nearest mesh is used and the result leaves [-1, 1]: x = 3 gives 2 * 2 -
    // 1 = 3, and x = -0.5 gives -2.
    const std::vector<std::array<double, 3>> cases = {{0.25, -0.5, 0}, {1.5, 0., 2}, {-0.5, -2., 0}, {3., 3., 2}};
    for (const auto& [x, xi, node] : cases) {
        const auto [local, first] = grid.getLocalCoordInMesh(x, 0);
        EXPECT_EQ(local, xi) << x;
        EXPECT_EQ(first, node) << x;
    }
}

TEST(RegularLegendreGrid, CopiesShareTheMatricesAndTheTable) {
    const RegularLegendreGrid grid = lineGrid(3, 4);
    const RegularLegendreGrid copy(grid);
    // The comparisons are between pointers, so a copy must refer to the same matrices and table,
    // not to equal ones.
    EXPECT_EQ(copy.getNodalToLegendreMatrices(), grid.getNodalToLegendreMatrices());
    EXPECT_EQ(copy.getLegendrePolynomials(), grid.getLegendrePolynomials());
    EXPECT_EQ(copy.getNbPoints(), 13u);
    const RegularLegendreGrid rebuilt(grid.getLowValues(), grid.getStep(), grid.getNbStep(), grid.getPoints(),
                                      grid.getNodalToLegendreMatrices(), grid.getFirstPoints(), grid.getLastPoints());
    // The table is not among the arguments of this constructor, so the rebuilt grid has its own.
    // The degrees are not passed either and must follow from the node arrays.
    EXPECT_NE(rebuilt.getLegendrePolynomials(), grid.getLegendrePolynomials());
    EXPECT_EQ(rebuilt.getPoly().matrix(), grid.getPoly().matrix());
    EXPECT_EQ(rebuilt.getNbPoints(), 13u);
}

// The default constructor and empty arrays must lead to the same state. The count has to be 0
// here, although a product over no dimensions would naturally be 1.
TEST(RegularLegendreGrid, WithoutDimensionHasNoPoint) {
    for (const RegularLegendreGrid& grid :
         {RegularLegendreGrid(), RegularLegendreGrid(Eigen::ArrayXd(), Eigen::ArrayXd(), Eigen::ArrayXi(), Eigen::ArrayXi())}) {
        EXPECT_EQ(grid.getNbPoints(), 0u);
        EXPECT_FALSE(grid.getGridIterator()->isValid());
        EXPECT_FALSE(grid.isInside(Eigen::ArrayXd()));
    }
}

// The message is given without its common prefix, which the test adds.
struct RefusalCase {
    const char* name;
    Eigen::ArrayXd low, step;
    Eigen::ArrayXi nbStep, poly;
    std::string message;
};

class RefusedArguments : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedArguments, RaiseBeforeAnythingIsBuilt) {
    const RefusalCase& c = GetParam();
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { RegularLegendreGrid(c.low, c.step, c.nbStep, c.poly); },
                                                     "In RegularLegendreGrid::RegularLegendreGrid: " + c.message));
}

// Each case breaks one rule, and the message names the dimension at issue, as with degree 11 in
// dimension 1. The last two cases reach the int limit in different ways: 1000001 points per
// dimension fit but their product does not, while 2147483647 * 10 already overflows within one
// dimension.
INSTANTIATE_TEST_SUITE_P(
    Public, RefusedArguments,
    ::testing::Values(
        RefusalCase{"DegreeZero", one(0.), one(1.), sizes({2}), sizes({0}), "degree 0 in dimension 0, expected 1 to 10"},
        RefusalCase{"DegreeEleven", doubles({0., 0.}), doubles({1., 1.}), sizes({2, 2}), sizes({2, 11}),
                    "degree 11 in dimension 1, expected 1 to 10"},
        RefusalCase{"FewerDegrees", doubles({0., 0.}), doubles({1., 1.}), sizes({2, 2}), sizes({2}),
                    "2 lower bounds, 2 steps, 2 numbers of steps and 1 degrees, expected one per dimension"},
        RefusalCase{"FewerSteps", doubles({0., 0.}), one(1.), sizes({2, 2}), sizes({2, 2}),
                    "2 lower bounds, 1 steps, 2 numbers of steps and 2 degrees, expected one per dimension"},
        RefusalCase{"NegativeNumberOfSteps", one(0.), one(1.), sizes({-1}), sizes({2}),
                    "number of steps -1 in dimension 0, it must not be negative"},
        RefusalCase{"ZeroStep", one(0.), one(0.), sizes({2}), sizes({2}),
                    "step 0 in dimension 0, expected a positive finite number"},
        RefusalCase{"NotANumberStep", one(0.), one(std::nan("")), sizes({2}), sizes({2}),
                    "step nan in dimension 0, expected a positive finite number"},
        RefusalCase{"InfiniteLowerBound", one(-std::numeric_limits<double>::infinity()), one(1.), sizes({2}), sizes({2}),
                    "lower bound -inf in dimension 0, expected a finite number"},
        RefusalCase{"PointsBeyondInt", doubles({0., 0.}), doubles({1., 1.}), sizes({100000, 100000}), sizes({10, 10}),
                    "the grid has more than 2147483647 points, beyond the int range of point numbers"},
        RefusalCase{"StepsTimesDegreeBeyondInt", one(0.), one(1.), sizes({2147483647}), sizes({10}),
                    "the grid has more than 2147483647 points, beyond the int range of point numbers"}),
    [](const auto& info) { return std::string(info.param.name); });

// Arguments of the constructor that takes the nodes and matrices ready-made instead of deriving
// them from degrees.
struct MemberCase {
    const char* name;
    std::vector<Eigen::ArrayXd> points;
    std::vector<Eigen::ArrayXXd> matrices;
    Eigen::ArrayXi nbStep, first, last;
    std::string message;
};

class RefusedMembers : public ::testing::TestWithParam<MemberCase> {};

TEST_P(RefusedMembers, RaiseBeforeAnythingIsBuilt) {
    const MemberCase& c = GetParam();
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] {
            // Low value and step stay valid and one-dimensional, so a refusal comes from the
            // members under test.
            RegularLegendreGrid(one(0.), one(1.), c.nbStep, c.points,
                                std::make_shared<RegularLegendreGrid::Matrices>(c.matrices), c.first, c.last);
        },
        "In RegularLegendreGrid::RegularLegendreGrid: " + c.message));
}

const Eigen::ArrayXd kThreeNodes = doubles({-1., 0., 1.});
// Zeros are enough, since the refusals below depend on the shape of a matrix and not on its
// content.
const Eigen::ArrayXXd kSquare3 = Eigen::ArrayXXd::Zero(3, 3);

// Other members are kept consistent so that the intended check is the one that answers: the single
// node comes with a 1 x 1 matrix, and the twelve nodes with a 12 x 12 one and last node 11. In the
// last case each index is valid alone, but zero steps of degree 2 leave 0 * 2 + 1 points, minus 1
// before the first node and 2 after the last, hence -2.
INSTANTIATE_TEST_SUITE_P(
    Restored, RefusedMembers,
    ::testing::Values(
        MemberCase{"NoNodeArray", {}, {kSquare3}, sizes({2}), sizes({0}), sizes({2}),
                   "1 lower bounds, 1 steps, 1 numbers of steps, 0 node arrays, 1 first and 1 last indices, expected "
                   "one per dimension"},
        MemberCase{"TwoMatrices", {kThreeNodes}, {kSquare3, kSquare3}, sizes({2}), sizes({0}), sizes({2}),
                   "2 nodal-to-Legendre matrices for 1 dimensions"},
        MemberCase{"OneNode", {one(0.)}, {Eigen::ArrayXXd::Zero(1, 1)}, sizes({2}), sizes({0}), sizes({0}),
                   "1 nodes in dimension 0, expected 2 to 11"},
        MemberCase{"TwelveNodes", {Eigen::ArrayXd::Zero(12)}, {Eigen::ArrayXXd::Zero(12, 12)}, sizes({2}), sizes({0}),
                   sizes({11}), "12 nodes in dimension 0, expected 2 to 11"},
        MemberCase{"MatrixNotSquare", {kThreeNodes}, {Eigen::ArrayXXd::Zero(3, 2)}, sizes({2}), sizes({0}), sizes({2}),
                   "nodal-to-Legendre matrix 3 x 2 in dimension 0, expected 3 x 3"},
        MemberCase{"FirstBeyondDegree", {kThreeNodes}, {kSquare3}, sizes({2}), sizes({3}), sizes({2}),
                   "first node 3 and last node 2 in dimension 0, expected 0 to 2"},
        MemberCase{"NegativeLast", {kThreeNodes}, {kSquare3}, sizes({2}), sizes({0}), sizes({-1}),
                   "first node 0 and last node -1 in dimension 0, expected 0 to 2"},
        MemberCase{"NoPointLeft", {kThreeNodes}, {kSquare3}, sizes({0}), sizes({1}), sizes({0}),
                   "dimension 0 has -2 points, expected at least 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A null matrix pointer must raise the exception before it is dereferenced. Only the type is
// checked here, not the message.
TEST(RegularLegendreGrid, MembersWithoutMatricesAreRefused) {
    EXPECT_THROW(RegularLegendreGrid(one(0.), one(1.), sizes({2}), {kThreeNodes}, nullptr, sizes({0}), sizes({2})),
                 std::invalid_argument);
}

} // namespace
