/*
 * Follows sparse-grid regression from the particles to the fitted value: breakpoints taken at
 * ranks of the sorted coordinates, the map of points to the unit cube, the descent that lists the
 * active basis functions, the index arithmetic that must list the same ones, the solve and the
 * refusals. Some tests fit on seeded or hand-made particles and compare with a result computed on
 * the side; others build a regressor without particles to look at its grid and basis alone. Solved
 * values are compared within a tolerance, breakpoints and lists of points exactly.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "grids/RegularSpaceGrid.h"
#include "grids/sparse/SparseBasisFunctions.h"
#include "regression/ContinuationValue.h"
#include "regression/SparseRegression.h"
#include "tests/common/ExpectThrow.h"
#include "tests/common/ScopedThreadCount.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace {

using Murvex::SparseRegression;
using Murvex::test::arrayOf;
using Murvex::test::constantInterpolators;
using Murvex::test::lineParticles;
using Murvex::test::uniformParticles;
using Murvex::test::withThreads;
using Murvex::test::throwsMessage;
using Murvex::test::ScopedThreadCount;

// Solves of well-conditioned normal equations: a few hundred roundings.
constexpr double kSolveTolerance = 1e-9;

// Fits with weight 1 in each direction. The weights are sized from the rows of the particles, so
// the same helper serves any dimension.
std::shared_ptr<SparseRegression> fitted(const std::shared_ptr<Eigen::ArrayXXd>& particles, int level,
                                         int degree = 1) {
    return std::make_shared<SparseRegression>(false, particles, level,
                                              Eigen::ArrayXd::Ones(particles->rows()), degree);
}

// Indices of the grid points the descent lists at a unit point.
std::vector<int> listedPoints(const SparseRegression& regressor, const Eigen::ArrayXd& unit) {
    // The basis table is built with the grid's own level, weight and degree, so that it matches
    // the son table the descent walks.
    const auto grid = regressor.getGrid();
    const SparseRegression::BasisTable table = regressor.buildSparseBasisFunctions(
        grid->getLevelMax(), grid->getWeight(), static_cast<int>(grid->getDegree()));
    Murvex::detail::BasisDescent descent(*grid->getSonTable(), table, grid->getDimension(), grid->getRoot(),
                                         grid->getDataSet()->size());
    // run() must come before indices(), which holds what it listed. The point goes in as it is,
    // without toUnitCube(), so the caller must give coordinates already in [0, 1].
    descent.run(unit.data());
    return descent.indices();
}

TEST(SparseRegression, FitsOnePlusXExactlyAtLevelTwoWithRescaling) {
    // Built without particles, then fitted by updateSimulations(). Level 2 in one dimension has
    // three functions: the constant, 2 - 4u on the left half and 4u - 2 on the right half. With u
    // = x, the function 1 + x is 1.5 - 0.25 (2 - 4u) on the left and 1.5 + 0.25 (4u - 2) on the
    // right, so the fit can be exact.
    SparseRegression regressor(2, Eigen::ArrayXd::Ones(1), 1, true);
    std::vector<double> x;
    for (int is = 0; is <= 20; ++is)
        x.push_back(is / 20.);
    const auto particles = lineParticles(x);
    regressor.updateSimulations(false, particles);
    ASSERT_EQ(regressor.getNumberOfFunction(), 3);
    // A single cell from the smallest to the largest coordinate, so the unit coordinate is x
    // itself and 1 + x stays in the span of the basis.
    EXPECT_EQ(regressor.getMeshes()[0], (std::vector<double>{0., 1.}));
    const Eigen::ArrayXd values = 1. + particles->row(0).transpose();
    const Eigen::ArrayXd fit = regressor.getAllSimulations(values);
    EXPECT_LT((fit - values).abs().maxCoeff(), kSolveTolerance);
    // The 21 distinct points determine all three coefficients, so the solve has no need of the
    // reduced path.
    EXPECT_FALSE(regressor.getReduced());
}

TEST(SparseRegression, EqualCountMeshTakesTheRanksOfItsCells) {
    // Ten coordinates, level 3: four cells of floor(10 / 4) = 2 ranks each.
    const std::vector<double> x = {0.9, 0.05, 0.7, 0.3, 0.2, 0.6, 0.8, 0.1, 0.4, 0.55};
    // Sorted, the coordinates are 0.05, 0.1, 0.2, 0.3, 0.4, 0.55, 0.6, 0.7, 0.8, 0.9. The
    // breakpoints are the ranks 0, 2, 4 and 6, then the largest value instead of rank 8: 0.05,
    // 0.2, 0.4, 0.6, 0.9. The last cell thus takes the two particles left over by the division.
    std::vector<double> sorted = x;
    std::sort(sorted.begin(), sorted.end());
    const SparseRegression regressor(false, lineParticles(x), 3, Eigen::ArrayXd::Ones(1), 1);
    EXPECT_EQ(regressor.getMeshes()[0], (std::vector<double>{sorted[0], sorted[2], sorted[4], sorted[6], sorted[9]}));
    // Each cell fills a quarter of the unit interval whatever its width: 0.4 goes to 0.5 and 0.6
    // to 0.75.
    for (int l = 0; l <= 4; ++l)
        EXPECT_DOUBLE_EQ(regressor.toUnitCube(Eigen::ArrayXd::Constant(1, regressor.getMeshes()[0][l]))(0), l / 4.);
    // Outside points go to the ends of the cube.
    EXPECT_EQ(regressor.toUnitCube(Eigen::ArrayXd::Constant(1, -5.))(0), 0.);
    EXPECT_EQ(regressor.toUnitCube(Eigen::ArrayXd::Constant(1, 5.))(0), 1.);
}

TEST(SparseRegression, ReducedPathGivesTheProjectionOnDuplicatedParticles) {
    // 1e5 particles on three distinct points: the normal matrix has rank 3 out
    // of 7 and its vanishing pivots come out of rounding, some negative.
    const int nbSimul = 100000;
    // Three distinct coordinates can fix only three combinations of the seven coefficients, which
    // is what makes the system singular.
    const double points[3] = {0.1, 0.5, 0.85};
    std::mt19937 gen(42);
    std::uniform_int_distribution<int> pick(0, 2);
    std::normal_distribution<double> noise(0., 1.);
    auto particles = std::make_shared<Eigen::ArrayXXd>(1, nbSimul);
    Eigen::ArrayXd values(nbSimul);
    // Sum and count per distinct point give the mean of its values. Least squares must return that
    // mean, since the fit takes one value per point and the basis can match three points freely.
    double sum[3] = {0., 0., 0.};
    int count[3] = {0, 0, 0};
    std::vector<int> group(nbSimul);
    for (int is = 0; is < nbSimul; ++is) {
        // The group is kept for each simulation, so the expected mean can be found again after the
        // fit.
        group[is] = pick(gen);
        (*particles)(0, is) = points[group[is]];
        values(is) = 3. * group[is] + noise(gen);
        sum[group[is]] += values(is);
        ++count[group[is]];
    }
    const auto regressor = fitted(particles, 3);
    EXPECT_TRUE(regressor->getReduced());
    const Eigen::ArrayXd coefficients = regressor->getCoordBasisFunction(values);
    // Dividing by a vanishing pivot would give infinities or NaN, so this is checked before
    // anything is rebuilt.
    ASSERT_TRUE(coefficients.allFinite());
    // Many sets of coefficients give the same projection here. The test therefore compares the
    // rebuilt values, which are unique, and not the coefficients.
    const Eigen::ArrayXd fit = regressor->reconstruction(coefficients);
    for (int is = 0; is < nbSimul; ++is)
        ASSERT_NEAR(fit(is), sum[group[is]] / count[group[is]], 1e-7) << "simulation " << is;
}

TEST(SparseRegression, PointOnACentreDescendsLeft) {
    const SparseRegression regressor(2, Eigen::ArrayXd::Ones(1), 1, false);
    const auto dataSet = regressor.getGrid()->getDataSet();
    // The index of the point at level 2, position 0 is looked up in the grid, because the
    // numbering of the points belongs to the grid. at() throws if the point is absent.
    const int left = static_cast<int>(dataSet->at(arrayOf<char>({2})).at(arrayOf<unsigned int>({0})));
    // At 0.5 both level-2 functions are zero (2 - 4 * 0.5 = 0), so the value does not depend on
    // the side taken. The list does, and the tie must go left.
    EXPECT_EQ(listedPoints(regressor, Eigen::ArrayXd::Constant(1, 0.5)), (std::vector<int>{0, left}));
}

TEST(SparseRegression, DescentEndsAtTheLastLevelOfTheTableOnACyclicSonTable) {
    const SparseRegression regressor(2, Eigen::ArrayXd::Ones(1), 1, false);
    Murvex::SonTable cyclic = *regressor.getGrid()->getSonTable();
    // The root becomes its own left and right son. Following sons alone would then never end, so
    // the number of levels in the table has to stop the walk.
    cyclic(0, 0) = {0, 0};
    const SparseRegression::BasisTable table = regressor.buildSparseBasisFunctions(2, Eigen::ArrayXd::Ones(1), 1);
    Murvex::detail::BasisDescent descent(cyclic, table, 1, 0, 2);
    // eval() gives the constant expression real storage, which lasts until run() returns.
    descent.run(Eigen::ArrayXd::Constant(1, 0.3).eval().data());
    // The table has two levels, so the root is listed once for each and the descent stops.
    EXPECT_EQ(descent.indices(), (std::vector<int>{0, 0}));
}

TEST(SparseRegression, MeanOnlyStillCountsTheGridPoints) {
    const SparseRegression regressor(true, uniformParticles(2, 50), 3, Eigen::ArrayXd::Ones(2), 1);
    // In mean-only mode the number of functions is still the number of grid points, not 1. It must
    // not be used as the required size of the mean's coefficients.
    EXPECT_EQ(regressor.getNumberOfFunction(), static_cast<int>(regressor.getGrid()->getNbPoints()));
    // The single coefficient is spread over the 50 simulations unchanged, so equality is exact.
    const Eigen::ArrayXd rebuilt = regressor.reconstruction(Eigen::ArrayXd::Constant(1, 2.5));
    EXPECT_EQ(rebuilt.size(), 50);
    EXPECT_TRUE((rebuilt == 2.5).all());
}

TEST(SparseRegression, CubicBasisLayout) {
    const SparseRegression regressor(4, Eigen::ArrayXd::Ones(1), 3, false);
    const SparseRegression::BasisTable table = regressor.buildSparseBasisFunctions(4, Eigen::ArrayXd::Ones(1), 3);
    // table[l] holds the functions of level l + 1, which are 1, 2, 4 and 8 in number. The
    // assertion stops the test before a shorter table is indexed below.
    ASSERT_EQ(table.size(), 4u);
    // target() is non-null only if the stored callable has exactly the named type, so the layout
    // is checked without evaluating the functions.
    EXPECT_NE(table[0][0].target<Murvex::OneFunction>(), nullptr);
    for (int p : {0, 1})
        EXPECT_NE(table[1][p].target<Murvex::LinearHatValue>(), nullptr);
    // From level 3 on, the inner positions may rise above degree 1, while the two end positions of
    // that level stay linear.
    EXPECT_NE(table[2][0].target<Murvex::LinearHatValue>(), nullptr);
    EXPECT_NE(table[2][1].target<Murvex::QuadraticValue>(), nullptr);
    EXPECT_NE(table[2][2].target<Murvex::QuadraticValue>(), nullptr);
    EXPECT_NE(table[2][3].target<Murvex::LinearHatValue>(), nullptr);
    ASSERT_EQ(table[3].size(), 8u);
    EXPECT_NE(table[3][1].target<Murvex::QuadraticValue>(), nullptr);
    // Cubic functions first appear at level 4, in positions 2 to 5, alternating left and right.
    // Positions 1 and 6, next to the ends, remain quadratic.
    EXPECT_NE(table[3][2].target<Murvex::CubicLeftValue>(), nullptr);
    EXPECT_NE(table[3][3].target<Murvex::CubicRightValue>(), nullptr);
    EXPECT_NE(table[3][4].target<Murvex::CubicLeftValue>(), nullptr);
    EXPECT_NE(table[3][5].target<Murvex::CubicRightValue>(), nullptr);
    EXPECT_NE(table[3][6].target<Murvex::QuadraticValue>(), nullptr);
    // Level-2 ends extrapolate linearly: 2 - 4u and 4u - 2.
    EXPECT_DOUBLE_EQ(table[1][0](0.25), 1.);
    EXPECT_DOUBLE_EQ(table[1][1](0.75), 1.);
    // The last function of level 4 is centred at 15/16 and vanishes at 14/16. Continued linearly
    // as 16u - 14, it reaches 2 at the face u = 1.
    EXPECT_DOUBLE_EQ(table[3][7](1.), 2.);
}

// The name becomes the suffix of the test name, so it must be unique and made of letters and
// digits.
struct SpanCase {
    const char* name;
    int dimension;
    int level;
    int degree;
};

class SparseRegressionSpan : public ::testing::TestWithParam<SpanCase> {};

// Goes round the loop: random coefficients give values, and fitting those values must give the
// coefficients back. The function lies in the span of the basis, so there is no approximation
// error and only rounding remains.
TEST_P(SparseRegressionSpan, FitsAFunctionOfTheBasisExactly) {
    const SpanCase& c = GetParam();
    const auto regressor = fitted(uniformParticles(c.dimension, 3000), c.level, c.degree);
    // A reduced system has no unique solution, so finding the drawn coefficients again would not
    // be something to expect.
    ASSERT_FALSE(regressor->getReduced());
    std::mt19937 gen(7);
    std::normal_distribution<double> normal(0., 1.);
    Eigen::ArrayXd coefficients(regressor->getNumberOfFunction());
    for (Eigen::Index k = 0; k < coefficients.size(); ++k)
        coefficients(k) = normal(gen);
    const Eigen::ArrayXd values = regressor->reconstruction(coefficients);
    // The tolerance on the coefficients is wider than the one on the fitted values, because the
    // conditioning of the system magnifies rounding in the coefficients more.
    EXPECT_LT((regressor->getCoordBasisFunction(values) - coefficients).abs().maxCoeff(), 1e-7);
    EXPECT_LT((regressor->getAllSimulations(values) - values).abs().maxCoeff(), 1e-8);
    // These three ways of evaluating a point involve no solve, hence the much tighter 1e-12. The
    // indices include the first and the last simulation.
    for (int is : {0, 17, 2999})
        EXPECT_NEAR(regressor->reconstructionASim(is, coefficients), values(is), 1e-12);
    // Taking the coordinates of particle 17 makes values(17) the reference for both evaluations at
    // a free point.
    const Eigen::ArrayXd point = regressor->getParticles()->col(17);
    EXPECT_NEAR(regressor->getValue(point, coefficients), values(17), 1e-12);
    // The interpolators return the coefficients wherever they are applied, so the result must
    // equal getValue() and the zero point passed with them has no influence.
    EXPECT_NEAR(regressor->getAValue(point, Eigen::ArrayXd::Zero(1), constantInterpolators(coefficients)), values(17),
                1e-12);
}

INSTANTIATE_TEST_SUITE_P(Dimensions, SparseRegressionSpan,
                         ::testing::Values(SpanCase{"TwoLinear", 2, 3, 1}, SpanCase{"TwoQuadratic", 2, 4, 2},
                                           SpanCase{"ThreeLinear", 3, 3, 1}, SpanCase{"ThreeCubic", 3, 4, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SparseRegression, OneAndEightThreadsAgreeToRounding) {
    const auto particles = uniformParticles(3, 5000, 11);
    Eigen::ArrayXXd values(2, 5000);
    for (int is = 0; is < 5000; ++is) {
        const Eigen::ArrayXd x = particles->col(is);
        values(0, is) = std::sin(3. * x(0)) * x(1) + x(2);
        values(1, is) = std::exp(x(0) - x(2));
    }
    // The regressor is built inside the lambda, so the fit as well as the evaluation runs on the
    // given number of threads. Sums split among threads may be added in another order, so the two
    // results are compared within a tolerance and not bit by bit.
    const Eigen::ArrayXXd one = withThreads(1, [&] { return fitted(particles, 4, 2)->getAllSimulationsMultiple(values); });
    const Eigen::ArrayXXd eight =
        withThreads(8, [&] { return fitted(particles, 4, 2)->getAllSimulationsMultiple(values); });
    EXPECT_LT((one - eight).abs().maxCoeff(), 1e-10);
}

// The length of weight sets the dimension of the grid, so a case needs one entry per direction.
struct ActiveCase {
    const char* name;
    int level;
    std::vector<double> weight;
    int degree;
};

class SparseActiveBasisCase : public ::testing::TestWithParam<ActiveCase> {};

// The index arithmetic lists the descent's points, values and order, also on
// centres (ties go left) and on the faces of the cube.
TEST_P(SparseActiveBasisCase, ListsTheDescentsPointsAndValues) {
    const ActiveCase& c = GetParam();
    const Eigen::ArrayXd weight = Eigen::Map<const Eigen::ArrayXd>(c.weight.data(), c.weight.size());
    const SparseRegression regressor(c.level, weight, c.degree, false);
    const auto grid = regressor.getGrid();
    const SparseRegression::BasisTable table = regressor.buildSparseBasisFunctions(c.level, weight, c.degree);
    // The shapes cover as many levels as the basis table and have the same degree, so that both
    // methods evaluate the same functions. make() returns null when it cannot follow the grid,
    // hence the assertion before its use.
    const auto active = Murvex::detail::SparseActiveBasis::make(
        *grid, Murvex::detail::sparseShapes(static_cast<int>(table.size()), c.degree));
    ASSERT_NE(active, nullptr);
    Murvex::detail::BasisDescent descent(*grid->getSonTable(), table, grid->getDimension(), grid->getRoot(),
                                         grid->getDataSet()->size());
    // run() writes its result into the workspace, so one workspace serves the whole loop and each
    // result must be read before the next run.
    Murvex::detail::SparseActiveBasis::Workspace work = active->makeWorkspace();
    const int nbDim = grid->getDimension();
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> uniform(0., 1.);
    // The first 1000 points lie on multiples of 1/32, both faces included, and the others are
    // uniform. For ip = 100, direction 0 gets (100 % 33) / 32 = 1/32 and direction 1 gets (12 %
    // 33) / 32 = 12/32. For ip = 16, direction 0 gets 0.5, a centre, and for ip = 32 it gets 1, a
    // face.
    for (int ip = 0; ip < 2000; ++ip) {
        Eigen::ArrayXd u(nbDim);
        for (int id = 0; id < nbDim; ++id)
            u(id) = ip < 1000 ? ((ip >> (3 * id)) % 33) / 32. : uniform(gen);
        descent.run(u.data());
        active->run(u.data(), work);
        const std::size_t nb = static_cast<std::size_t>(active->getNbActive());
        // The order is compared too, since adding the same terms in another order could round
        // differently.
        ASSERT_EQ(std::vector<int>(work.indices(), work.indices() + nb), descent.indices()) << "u = " << u.transpose();
        ASSERT_EQ(std::vector<double>(work.values(), work.values() + nb), descent.values())
            << "u = " << u.transpose();
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, SparseActiveBasisCase,
                         ::testing::Values(ActiveCase{"OneDimLinear", 6, {1.}, 1},
                                           ActiveCase{"TwoLinear", 4, {1., 1.}, 1},
                                           ActiveCase{"TwoQuadraticWeighted", 5, {1., 0.7}, 2},
                                           ActiveCase{"ThreeCubic", 4, {1., 1., 1.}, 3},
                                           ActiveCase{"FrozenAxis", 3, {0.5, 3.5}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SparseRegression, ActiveBasisLeavesASonTableItCannotFollowToTheDescent) {
    const SparseRegression regressor(3, Eigen::ArrayXd::Ones(2), 1, false);
    const auto grid = regressor.getGrid();
    const auto shapes = Murvex::detail::sparseShapes(3, 1);
    // The untouched grid is accepted first, which shows that the null pointer below comes from the
    // damage.
    ASSERT_NE(Murvex::detail::SparseActiveBasis::make(*grid, shapes), nullptr);
    // A copy is changed, because the regressor's grid still holds the original table and is used
    // again at the end.
    auto cyclic = std::make_shared<Murvex::SonTable>(*grid->getSonTable());
    (*cyclic)(0, 0) = {0, 0};
    // Everything except the son table is taken from the valid grid, so the cycle is the only
    // difference.
    const Murvex::SparseSpaceGridNoBound damaged(grid->getLowValues(), grid->getSizeDomain(), grid->getLevelMax(),
                                                 grid->getWeight(), grid->getDataSet(), grid->getNbPoints(), 1,
                                                 cyclic, grid->getRoot());
    EXPECT_EQ(Murvex::detail::SparseActiveBasis::make(damaged, shapes), nullptr);
    // A table one level short of the grid.
    EXPECT_EQ(Murvex::detail::SparseActiveBasis::make(*grid, Murvex::detail::sparseShapes(2, 1)), nullptr);
}

// The meshes are the ranks of the particles whatever the thread count, also
// where most particles tie (the sampled brackets then miss their ranks).
TEST(SparseRegression, MeshesAreTheRanksOfTheParticlesOnOneAndEightThreads) {
    // 100003 is not a multiple of 16: the cells have 6250 ranks and three particles are left over
    // for the last one.
    auto particles = uniformParticles(2, 100003, 13);
    // With 60000 coordinates equal to 0.5 and about 20000 below it, the ranks from about 20000 to
    // 80000 hold the same value. Around nine of the breakpoints in direction 1 therefore coincide.
    for (int is = 0; is < 60000; is += 1)
        (*particles)(1, is) = 0.5;
    std::vector<std::vector<std::vector<double>>> meshes;
    std::vector<Eigen::ArrayXXd> units;
    for (int nbThreads : {1, 8}) {
        // The guard lives for one pass of the loop, so the regressor is built entirely under this
        // thread count.
        const ScopedThreadCount threads(nbThreads);
        const SparseRegression regressor(false, particles, 5, Eigen::ArrayXd::Ones(2), 1);
        meshes.push_back(regressor.getMeshes());
        units.push_back(regressor.getUnitParticles());
    }
    // Breakpoints are coordinates of particles and not sums, so the thread count must not change a
    // single bit.
    EXPECT_EQ(meshes[0], meshes[1]);
    EXPECT_TRUE((units[0] == units[1]).all());
    for (int id = 0; id < 2; ++id) {
        std::vector<double> sorted(particles->cols());
        for (Eigen::Index is = 0; is < particles->cols(); ++is)
            sorted[is] = (*particles)(id, is);
        std::sort(sorted.begin(), sorted.end());
        std::vector<double> expected;
        // Level 5 gives 16 cells, as level 3 gives 4 in the test above.
        const std::size_t share = sorted.size() / 16;
        for (std::size_t l = 0; l < 16; ++l)
            expected.push_back(sorted[l * share]);
        // The last breakpoint is the largest coordinate, sorted[100002], and not sorted[16 * 6250]
        // = sorted[100000]; otherwise two particles could lie beyond the mesh.
        expected.push_back(sorted.back());
        EXPECT_EQ(meshes[0][id], expected) << "direction " << id;
    }
}

TEST(SparseRegression, ContinuationValueRecoversAConditionalExpectation) {
    // Y = x0 x1 + x2^2 + noise: E[Y | x] is smooth, the fit is within Monte Carlo error.
    const int nbSimul = 40000;
    const auto particles = uniformParticles(3, nbSimul, 5);
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0., 0.5);
    // One row per simulation and one column per point of the grid, which has a single point here.
    Eigen::ArrayXXd values(nbSimul, 1);
    Eigen::ArrayXd expected(nbSimul);
    for (int is = 0; is < nbSimul; ++is) {
        const Eigen::ArrayXd x = particles->col(is);
        expected(is) = x(0) * x(1) + x(2) * x(2);
        values(is, 0) = expected(is) + noise(gen);
    }
    // Zero steps leave one grid point, at 0. The regression is then the only approximation being
    // tested.
    const auto grid = std::make_shared<Murvex::RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                                 Eigen::ArrayXi::Zero(1));
    const Murvex::ContinuationValue continuation(grid, fitted(particles, 3, 2), values);
    const Eigen::ArrayXd estimate = continuation.getAllSimulations(Eigen::ArrayXd::Zero(1));
    // The estimate is compared with the noiseless expectation, not with the simulated values,
    // whose own noise has deviation 0.5.
    const double rootMeanSquare = std::sqrt((estimate - expected).square().mean());
    // Level 3 in three dimensions has 1 + 6 + 24 = 31 functions. Noise alone leaves an error of
    // about 0.5 * sqrt(31 / 40000) = 0.014, and the rest of the bound is room for what the basis
    // cannot represent.
    EXPECT_LT(rootMeanSquare, 0.03);
    const Eigen::ArrayXd centre = Eigen::ArrayXd::Constant(3, 0.5);
    // At the centre the exact value is 0.5 * 0.5 + 0.5 * 0.5 = 0.5. The bound is wider than the
    // mean error above because this is a single point.
    EXPECT_NEAR(continuation.getValue(Eigen::ArrayXd::Zero(1), centre), 0.5, 0.05);
}

TEST(SparseRegression, ReaderFormAndCopyEvaluateAsTheFittedRegressor) {
    const auto regressor = fitted(uniformParticles(2, 500), 3);
    // The coefficients are all different, so two exchanged basis functions would change the
    // values.
    const Eigen::ArrayXd coefficients = Eigen::ArrayXd::LinSpaced(regressor->getNumberOfFunction(), -1., 2.);
    // Built from the grid and the meshes alone, without particles. That is enough to evaluate at a
    // point, since the meshes define the map to the unit cube.
    const SparseRegression restored(false, regressor->getGrid(), regressor->getMeshes());
    const auto copy = regressor->clone();
    // The point (-1, 3) lies outside the particles in both directions, so the three regressors
    // must also agree on how such points are brought to the ends of the cube.
    for (const Eigen::ArrayXd& x : {arrayOf<double>({0.2, 0.7}), arrayOf<double>({-1., 3.}),
                                    arrayOf<double>({0.5, 0.5})}) {
        EXPECT_EQ(restored.getValue(x, coefficients), regressor->getValue(x, coefficients));
        EXPECT_EQ(copy->getValue(x, coefficients), regressor->getValue(x, coefficients));
    }
    // Compares the pointers: the clone shares the particles of the original and does not duplicate
    // them.
    EXPECT_EQ(copy->getParticles(), regressor->getParticles());
    EXPECT_TRUE((copy->reconstruction(coefficients) == regressor->reconstruction(coefficients)).all());
}

TEST(SparseRegression, TiedBreakpointsAndFrozenAxesStayFinite) {
    // Most particles at a floor value: several breakpoints coincide.
    auto particles = uniformParticles(2, 2000, 9);
    for (int is = 0; is < 1400; ++is)
        (*particles)(0, is) = 0.;
    // Weight 3.5 passes the level 3: direction 1 is meshed by one cell.
    const SparseRegression regressor(false, particles, 3, arrayOf<double>({0.5, 3.5}), 1);
    // One cell means two breakpoints, the smallest and the largest coordinate.
    EXPECT_EQ(regressor.getMeshes()[1].size(), 2u);
    EXPECT_TRUE(regressor.getUnitParticles().allFinite());
    // The value 0 is the position of several breakpoints at once, and the smallest matching unit
    // coordinate must be chosen.
    EXPECT_EQ(regressor.toUnitCube(arrayOf<double>({0., 0.5}))(0), 0.);
    // Starts below the unit interval, so the first comparison holds for any valid result.
    double previous = -1.;
    // Sweeps from below the particles to above them. Tied breakpoints may make the unit coordinate
    // jump, but it must never go back. Empty cells have zero width, so a division by that width
    // would show up here as NaN, which fails the comparison.
    for (double x = -0.5; x <= 1.5; x += 0.01) {
        const double u = regressor.toUnitCube(arrayOf<double>({x, 0.5}))(0);
        EXPECT_GE(u, previous) << "x = " << x;
        previous = u;
    }
    const Eigen::ArrayXd values = particles->row(1).transpose();
    // Only finiteness is required: with so many equal coordinates the system may have too little
    // information to fix every coefficient.
    EXPECT_TRUE(regressor.getAllSimulations(values).allFinite());
}

TEST(SparseRegression, BasisTableCoversEveryLevelOfTheGrid) {
    // A weight below 1 lets direction 0 reach levels beyond floor(level / weight).
    const SparseRegression regressor(false, uniformParticles(2, 400), 2, arrayOf<double>({0.7, 1.}), 1);
    int highest = 0;
    // The keys of the data set hold one level per direction, and the largest entry over all keys
    // is the highest level that a descent can need.
    for (const auto& level : *regressor.getGrid()->getDataSet())
        highest = std::max(highest, static_cast<int>(level.first.maxCoeff()));
    // The table is indexed by level, so a table with fewer levels than the grid would be read past
    // its end.
    EXPECT_GE(static_cast<int>(regressor.buildSparseBasisFunctions(2, arrayOf<double>({0.7, 1.}), 1).size()), highest);
    EXPECT_TRUE(regressor.getAllSimulations(regressor.getParticles()->row(0).transpose()).allFinite());
}

TEST(SparseRegression, RefusesBadInput) {
    const auto regressor = fitted(uniformParticles(2, 100), 2);
    // Has a grid but neither particles nor mesh. It serves the two cases that ask for a fit or a
    // value too early.
    const SparseRegression unfitted(2, Eigen::ArrayXd::Ones(2), 1, false);
    // Five coefficients, for the centre and two more points in each of the two directions. Both
    // regressors have this size, so the coefficients are not what a case is refused for unless it
    // passes its own.
    const Eigen::ArrayXd coefficients = Eigen::ArrayXd::Zero(regressor->getNumberOfFunction());
    // The calls keep references to the regressors and coefficients above, so the table must not
    // outlive this test. Constructor cases build a temporary, because the exception has to come
    // from the constructor itself.
    const std::vector<Murvex::test::ErrorCase> cases = {
        {"ParticlesOfAnotherDimension",
         [] { SparseRegression(false, uniformParticles(3, 10), 2, Eigen::ArrayXd::Ones(2), 1); },
         "In SparseRegression::SparseRegression: particles have 3 rows, the grid has 2 dimensions"},
        {"NoParticles", [] { SparseRegression(false, nullptr, 2, Eigen::ArrayXd::Ones(2), 1); },
         "In SparseRegression::SparseRegression: no particles to fit on"},
        {"ValuesOfAnotherSize", [&] { regressor->getCoordBasisFunction(Eigen::ArrayXd::Zero(99)); },
         "In SparseRegression::getCoordBasisFunction: 99 values per function, the regressor has 100 simulations"},
        {"CoefficientsOfAnotherSize", [&] { regressor->reconstruction(Eigen::ArrayXd::Zero(2)); },
         "In SparseRegression::reconstruction: 2 coefficients per function, the regressor has 5 functions"},
        {"CoordinatesOfAnotherSize", [&] { regressor->getValue(Eigen::ArrayXd::Zero(3), coefficients); },
         "In SparseRegression::getValue: 3 coordinates, the regressor has dimension 2"},
        {"FitWithoutParticles", [&] { unfitted.getAllSimulations(Eigen::ArrayXd::Zero(3)); },
         "In SparseRegression::getAllSimulations: the regressor has no particles to fit on"},
        {"ValueWithoutMesh", [&] { unfitted.getValue(Eigen::ArrayXd::Zero(2), coefficients); },
         "In SparseRegression::getValue: the regressor has no mesh yet (no particles)"},
        {"TooFewInterpolators",
         [&] { regressor->getAValue(Eigen::ArrayXd::Zero(2), Eigen::ArrayXd::Zero(1), constantInterpolators(
                                                                                         Eigen::ArrayXd::Zero(2))); },
         "In SparseRegression::getAValue: 2 interpolators for 5 coefficients"},
        // The basis has linear, quadratic and cubic functions only.
        {"DegreeZero", [] { SparseRegression(false, uniformParticles(1, 10), 2, Eigen::ArrayXd::Ones(1), 0); },
         "degree not provided "},
        {"NegativeDegree", [] { SparseRegression(false, uniformParticles(1, 10), 2, Eigen::ArrayXd::Ones(1), -1); },
         "degree not provided "},
        {"DegreeFour", [] { SparseRegression(false, uniformParticles(1, 10), 2, Eigen::ArrayXd::Ones(1), 4); },
         "degree not provided "},
        {"DegreeSevenWithoutParticles", [] { SparseRegression(2, Eigen::ArrayXd::Ones(1), 7, false); },
         "degree not provided "},
        {"NullGrid", [] { SparseRegression(false, nullptr, {}); },
         "In SparseRegression::SparseRegression: the grid is null"},
        {"MeshCount", [&] { SparseRegression(false, regressor->getGrid(), {{0., 1.}}); },
         "In SparseRegression::SparseRegression: 1 meshes for a grid of dimension 2"},
        {"ShortMesh", [&] { SparseRegression(false, regressor->getGrid(), {{0., 1.}, {2.}}); },
         "In SparseRegression::SparseRegression: mesh 1 has 1 breakpoints, expected at least 2"},
        {"DecreasingMesh", [&] { SparseRegression(false, regressor->getGrid(), {{0., 1.}, {2., 1.}}); },
         "In SparseRegression::SparseRegression: breakpoint 1 of mesh 1 is 1.000000, expected finite and "
         "non-decreasing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(throwsMessage<std::invalid_argument>(c.call, c.message));
    }
    // Kept out of the table because its loop expects invalid_argument, while a simulation index
    // outside the range throws out_of_range.
    EXPECT_TRUE(throwsMessage<std::out_of_range>(
        [&] { regressor->reconstructionASim(100, coefficients); },
        "In SparseRegression::reconstructionASim: simulation 100 is outside [0, 100)"));
    // A refused update keeps the previous particles.
    EXPECT_THROW(regressor->updateSimulations(false, uniformParticles(1, 10)), std::invalid_argument);
    EXPECT_EQ(regressor->getNbSimul(), 100);
}

} // namespace
