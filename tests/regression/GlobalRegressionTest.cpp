/*
 * Checks least-squares regression on polynomial bases of bounded total degree, mostly as typed
 * tests run for three polynomial families. Fits are compared with references computed here another
 * way: an orthogonal decomposition of the design matrix, normal equations summed serially, or
 * small cases done by hand. Single, multiple and per-grid-point calls must agree exactly, whereas
 * a tolerance is allowed where the algorithm or the grouping of the sums differs. Further tests
 * cover copies that share particles, mean-only mode, empty bases, refused sizes and the shortcut
 * for cubes.
 */
#include "regression/GlobalRegression.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>
#include "grids/RegularSpaceGrid.h"
#include "regression/ComputeDegree.h"
#include "regression/ContinuationValue.h"
#include "regression/MultiVariateBasis.h"
#include "regression/Polynomials.h"
#include "tests/common/ExpectThrow.h"
#include "tests/common/ScopedThreadCount.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace Murvex {
namespace {

using test::constantInterpolators;
using test::withThreads;
using test::throwsMessage;

// Normal equations square the condition number of the design matrix; for
// degree-3 bases on [-1, 1] that leaves about 1e-11 of relative accuracy.
constexpr double kFitTolerance = 1e-9;
// Sums of 20,000 products in another grouping of the per-thread partial sums.
constexpr double kThreadTolerance = 1e-10;

// Fixes the helper's bounds at -1 and 1, the interval the fit tolerance below assumes for its
// conditioning. Rows are coordinates and columns are simulations.
std::shared_ptr<Eigen::ArrayXXd> uniformParticles(int dimension, int nbSimul, unsigned seed) {
    return test::uniformParticles(dimension, nbSimul, seed, -1., 1.);
}

// One row per function and one column per simulation, the transpose of what ContinuationValue
// takes. The exponential, the sine and the noise are not in a polynomial basis, so fits leave a
// residual and the projection is really tested.
Eigen::ArrayXXd noisyValues(int nbFunctions, const Eigen::ArrayXXd& particles, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0., 0.3);
    Eigen::ArrayXXd values(nbFunctions, particles.cols());
    // Rows are drawn one after the other, so with the same seed and particles the first row does
    // not depend on how many rows are asked for.
    for (int ir = 0; ir < nbFunctions; ++ir)
        for (Eigen::Index is = 0; is < particles.cols(); ++is)
            values(ir, is) = std::exp((ir + 1) * 0.5 * particles(0, is)) +
                             std::sin(particles.col(is).sum() + ir) + noise(gen);
    return values;
}

template <class Family>
Eigen::MatrixXd designMatrix(const MultiVariateBasis<Family>& basis, const Eigen::ArrayXXd& particles) {
    // One row per simulation and one column per basis function, each entry evaluated on its own
    // through the basis, so the references do not rely on the regressor's own evaluation of its
    // particles.
    Eigen::MatrixXd design(particles.cols(), basis.getNumberOfFunction());
    for (Eigen::Index is = 0; is < particles.cols(); ++is)
        for (int k = 0; k < basis.getNumberOfFunction(); ++k)
            design(is, k) = basis.getFunctionValue(k, particles.col(is));
    return design;
}

// Least-squares projection through an orthogonal decomposition of the design
// matrix itself: unique even when the basis is degenerate on the particles.
template <class Family>
Eigen::ArrayXd referenceProjection(const MultiVariateBasis<Family>& basis, const Eigen::ArrayXXd& particles,
                                   const Eigen::ArrayXd& values) {
    const Eigen::MatrixXd design = designMatrix(basis, particles);
    const Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> decomposition(design);
    // Returns the fitted values, not the coefficients: when functions are dependent on the
    // particles, many coefficient vectors give this same projection.
    return (design * decomposition.solve(values.matrix())).array();
}

// Sizes come first because Eigen asserts on comparing arrays of different shapes. The comparison
// is by value: 0. equals -0., and a NaN on both sides makes the result false.
bool sameBits(const Eigen::ArrayXXd& a, const Eigen::ArrayXXd& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() && (a == b).all();
}

// An empty fixture that only carries the family; each typed test below reads it as TypeParam and
// runs once per family.
template <class Family>
class GlobalRegressionFamily : public ::testing::Test {};

// Left unnamed: CTest then names each case after its type (Case<Murvex::Hermite>).
using Families = ::testing::Types<Canonical, Hermite, Tchebychev>;
TYPED_TEST_SUITE(GlobalRegressionFamily, Families);

TYPED_TEST(GlobalRegressionFamily, RecoversAFunctionOfItsBasis) {
    const auto particles = uniformParticles(2, 200, 42);
    const GlobalRegression<TypeParam> regressor(false, particles, 3);
    // Total degree 3 in two dimensions gives C(5, 2) = 10 functions.
    ASSERT_EQ(regressor.getNumberOfFunction(), 10);
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> uniform(-2., 2.);
    Eigen::ArrayXd coefficients(10);
    for (int k = 0; k < 10; ++k)
        coefficients(k) = uniform(gen);
    // Values built from known coefficients lie in the span of the basis, so the least-squares fit
    // has no residual and must return those coefficients.
    const Eigen::ArrayXd values = regressor.reconstruction(coefficients);

    const Eigen::ArrayXd fitted = regressor.getCoordBasisFunction(values);
    EXPECT_TRUE(fitted.isApprox(coefficients, kFitTolerance)) << fitted.transpose();
    EXPECT_TRUE(regressor.getAllSimulations(values).isApprox(values, kFitTolerance));
}

TYPED_TEST(GlobalRegressionFamily, GivesTheLeastSquaresProjection) {
    const auto particles = uniformParticles(3, 500, 42);
    const GlobalRegression<TypeParam> regressor(false, particles, 3);
    const Eigen::ArrayXd values = noisyValues(1, *particles, 7).row(0).transpose();
    // The reference works on the design matrix directly, without forming normal equations, so it
    // does not share their loss of accuracy.
    const Eigen::ArrayXd expected = referenceProjection(regressor.getBasis(), *particles, values);
    EXPECT_TRUE(regressor.getAllSimulations(values).isApprox(expected, kFitTolerance));
}

TYPED_TEST(GlobalRegressionFamily, ConstantCoordinateStillGivesTheProjection) {
    auto particles = uniformParticles(2, 300, 42);
    // With x_1 = 0.5 everywhere, x_1 and x_1^2 become multiples of 1, and x_0 x_1 a multiple of
    // x_0: the six functions have rank 3. This must come before the regressor is built, since it
    // keeps powers of its particles.
    particles->row(1).setConstant(0.5);
    const GlobalRegression<TypeParam> regressor(false, particles, 2);
    const Eigen::ArrayXd values = noisyValues(1, *particles, 3).row(0).transpose();

    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    ASSERT_EQ(coefficients.size(), 6);
    // Only 1, x_0 and x_0^2 are independent on these particles: the pivoting
    // leaves the three other coefficients at exactly 0.
    EXPECT_EQ((coefficients == 0.).count(), 3) << coefficients.transpose();
    // Which three coefficients are zero depends on the pivoting, so the comparison is on fitted
    // values, which are unique.
    const Eigen::ArrayXd expected = referenceProjection(regressor.getBasis(), *particles, values);
    EXPECT_TRUE(regressor.reconstruction(coefficients).isApprox(expected, kFitTolerance));
    EXPECT_TRUE(regressor.getAllSimulations(values).isApprox(expected, kFitTolerance));
}

TYPED_TEST(GlobalRegressionFamily, FewerDistinctParticlesThanFunctionsGiveTheGroupMeans) {
    // Three distinct points, a degree-4 basis (five functions): the
    // projection interpolates the mean of the values at each point.
    auto particles = std::make_shared<Eigen::ArrayXXd>(1, 9);
    *particles << -0.5, 0., 0.5, -0.5, 0., 0.5, -0.5, 0., 0.5;
    // The points repeat in the order -0.5, 0, 0.5. Their groups average (1 + 2 + 3) / 3 = 2, (4 +
    // 5 + 9) / 3 = 6 and (-2 - 1 + 0) / 3 = -1, the pattern of the expected array.
    const Eigen::ArrayXd values = (Eigen::ArrayXd(9) << 1., 4., -2., 2., 5., -1., 3., 9., 0.).finished();
    const GlobalRegression<TypeParam> regressor(false, particles, 4);
    const Eigen::ArrayXd expected = (Eigen::ArrayXd(9) << 2., 6., -1., 2., 6., -1., 2., 6., -1.).finished();
    EXPECT_TRUE(regressor.getAllSimulations(values).isApprox(expected, kFitTolerance))
        << regressor.getAllSimulations(values).transpose();
}

TYPED_TEST(GlobalRegressionFamily, MultipleFitsAreRowByRowFitsBitForBit) {
    const auto particles = uniformParticles(2, 5000, 42);
    const GlobalRegression<TypeParam> regressor(false, particles, 3);
    // Four rows are four separate functions to fit on the same particles.
    const Eigen::ArrayXXd values = noisyValues(4, *particles, 11);

    const Eigen::ArrayXXd coefficients = regressor.getCoordBasisFunctionMultiple(values);
    const Eigen::ArrayXXd expectations = regressor.getAllSimulationsMultiple(values);
    const Eigen::ArrayXXd rebuilt = regressor.reconstructionMultiple(coefficients);
    ASSERT_EQ(coefficients.rows(), 4);
    ASSERT_EQ(coefficients.cols(), 10);
    ASSERT_EQ(expectations.rows(), 4);
    ASSERT_EQ(expectations.cols(), 5000);
    for (int ir = 0; ir < 4; ++ir) {
        // Copied into a column because the single fit takes a vector. Exact agreement needs the
        // single and the multiple call to group their sums in the same way, not merely to solve
        // the same equations.
        const Eigen::ArrayXd row = values.row(ir).transpose();
        const Eigen::ArrayXd single = regressor.getCoordBasisFunction(row);
        EXPECT_TRUE(sameBits(coefficients.row(ir).transpose(), single)) << "row " << ir;
        EXPECT_TRUE(sameBits(expectations.row(ir).transpose(), regressor.getAllSimulations(row))) << "row " << ir;
        EXPECT_TRUE(sameBits(rebuilt.row(ir).transpose(), regressor.reconstruction(single))) << "row " << ir;
    }
}

TYPED_TEST(GlobalRegressionFamily, OneThreadAgreesWithFour) {
    const auto particles = uniformParticles(2, 20000, 42);
    const GlobalRegression<TypeParam> regressor(false, particles, 3);
    const Eigen::ArrayXXd values = noisyValues(3, *particles, 5);
    // Four threads, so that the per-thread sums are really split.
    const Eigen::ArrayXXd parallel = withThreads(4, [&] { return regressor.getCoordBasisFunctionMultiple(values); });
    // Only the thread count changes between the two fits. Floating-point addition is not
    // associative, so regrouped partial sums may differ in the last bits and exact equality would
    // be too strict.
    const Eigen::ArrayXXd sequential = withThreads(1, [&] { return regressor.getCoordBasisFunctionMultiple(values); });
    EXPECT_TRUE(parallel.isApprox(sequential, kThreadTolerance));
}

TYPED_TEST(GlobalRegressionFamily, FitInsideWorkerThreadsIsRight) {
    const auto particles = uniformParticles(2, 4000, 42);
    const GlobalRegression<TypeParam> regressor(false, particles, 3);
    const Eigen::ArrayXd values = noisyValues(1, *particles, 5).row(0).transpose();
    // Fitted outside a parallel region as the reference. Inside a worker, a nested region may get
    // fewer threads and so split its sums otherwise, hence the tolerance below.
    const Eigen::ArrayXd outside = regressor.getCoordBasisFunction(values);

    const int nbWorkers = 4;
    // One slot per worker, each written by its own iteration, so no lock is needed. The regressor
    // is shared: its const fit must not keep working storage that concurrent calls would
    // overwrite.
    std::vector<Eigen::ArrayXd> inside(nbWorkers);
#pragma omp parallel for schedule(static) num_threads(nbWorkers)
    for (int iw = 0; iw < nbWorkers; ++iw)
        inside[iw] = regressor.getCoordBasisFunction(values);
    // The assertions wait until the parallel loop is over, because ASSERT returns from the
    // function on failure and a return may not leave a parallel region.
    for (int iw = 0; iw < nbWorkers; ++iw) {
        ASSERT_EQ(inside[iw].size(), outside.size());
        EXPECT_TRUE(inside[iw].isApprox(outside, kThreadTolerance)) << "worker " << iw;
    }
}

TYPED_TEST(GlobalRegressionFamily, EvaluationsAgreeAtEveryParticle) {
    const auto particles = uniformParticles(3, 50, 42);
    const GlobalRegression<TypeParam> regressor(false, particles, 2);
    // Degree 2 in three dimensions gives C(5, 2) = 10 functions, hence ten coefficients, running
    // from -1 to 2 in steps of 1/3.
    const Eigen::ArrayXd coefficients = Eigen::ArrayXd::LinSpaced(10, -1., 2.);
    const Eigen::ArrayXd rebuilt = regressor.reconstruction(coefficients);
    // The interpolators stand for coefficients that do not vary with the stock, so the stock
    // passed to getAValue below is a placeholder.
    const auto interpolators = constantInterpolators(coefficients);
    for (int is = 0; is < 50; ++is) {
        const Eigen::ArrayXd point = particles->col(is);
        // Evaluating all particles at once, one point, one simulation index or through
        // interpolators must give equal results without a tolerance, so a change to the order of
        // operations in one path has to be made in the others too.
        EXPECT_EQ(rebuilt(is), regressor.getValue(point, coefficients)) << "simulation " << is;
        EXPECT_EQ(rebuilt(is), regressor.reconstructionASim(is, coefficients)) << "simulation " << is;
        EXPECT_EQ(rebuilt(is), regressor.getAValue(point, Eigen::ArrayXd::Zero(1), interpolators))
            << "simulation " << is;
    }
}

// Normal equations summed simulation after simulation, as one thread does.
template <class Family>
Eigen::ArrayXd serialFit(const MultiVariateBasis<Family>& basis, const Eigen::ArrayXXd& particles,
                         const Eigen::ArrayXd& values) {
    const Eigen::MatrixXd design = designMatrix(basis, particles);
    const int nbFunctions = basis.getNumberOfFunction();
    Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(nbFunctions, nbFunctions);
    Eigen::VectorXd secondMember = Eigen::VectorXd::Zero(nbFunctions);
    // The simulation loop is outermost, so each entry accumulates its terms in increasing
    // simulation order. Another order would give the same sum mathematically but not the same
    // bits.
    for (Eigen::Index is = 0; is < design.rows(); ++is)
        for (int i = 0; i < nbFunctions; ++i) {
            // Only the lower triangle is summed; the matrix is symmetric and the self-adjoint view
            // fills in the rest before solving.
            for (int j = 0; j <= i; ++j)
                normal(i, j) += design(is, i) * design(is, j);
            secondMember(i) += design(is, i) * values(is);
        }
    const Eigen::MatrixXd full = normal.selfadjointView<Eigen::Lower>();
    // Equal bits depend on the solver as well as on the sums: a decomposition with other steps
    // would round differently.
    return Eigen::ColPivHouseholderQR<Eigen::MatrixXd>(full).solve(secondMember).array();
}

TYPED_TEST(GlobalRegressionFamily, HighDegreesGiveTheSerialBitsOnEveryParticleSet) {
    // Degree 9 in one dimension has more powers than the regressor keeps.
    for (const auto& [dimension, degree] : std::vector<std::pair<int, int>>{{1, 3}, {1, 9}, {2, 5}, {3, 3}}) {
        // Starts on 300 particles and moves to 517 below, so buffers sized for the first set
        // cannot serve the second unchanged.
        GlobalRegression<TypeParam> regressor(false, test::uniformParticles(dimension, 300, 42, -1.5, 1.5), degree);
        // Copied before the update, so it must go on describing the first 300 particles.
        const GlobalRegression<TypeParam> copy(regressor);
        // New particles, of another size, replace the first ones.
        const auto particles = test::uniformParticles(dimension, 517, 43, -1.5, 1.5);
        regressor.updateSimulations(false, particles);
        const Eigen::ArrayXd values = noisyValues(1, *particles, 5).row(0).transpose();
        // One thread, because several would add partial sums in another grouping than serialFit
        // and lose the equality of bits.
        const Eigen::ArrayXd coefficients = withThreads(1, [&] { return regressor.getCoordBasisFunction(values); });
        const std::string where = "dimension " + std::to_string(dimension) + ", degree " + std::to_string(degree);
        EXPECT_TRUE(sameBits(coefficients, serialFit(regressor.getBasis(), *particles, values))) << where;
        const Eigen::ArrayXd rebuilt = regressor.reconstruction(coefficients);
        // The copy has the same basis, so coefficients fitted on the new particles are valid input
        // for it; only the particles it evaluates them on differ.
        const Eigen::ArrayXd copyRebuilt = copy.reconstruction(coefficients.head(copy.getNumberOfFunction()));
        // ASSERT stops at the first mismatch, which avoids hundreds of messages when a whole block
        // is wrong.
        for (int is = 0; is < 517; ++is)
            ASSERT_EQ(rebuilt(is), regressor.getBasis().getValue(particles->col(is), coefficients)) << where;
        for (int is = 0; is < 300; ++is)
            ASSERT_EQ(copyRebuilt(is), copy.getBasis().getValue(copy.getParticles()->col(is), coefficients)) << where;
    }
}

TYPED_TEST(GlobalRegressionFamily, MeanOnlyGivesThePlainMeanAndKeepsTheBasisSize) {
    auto particles = std::make_shared<Eigen::ArrayXXd>(2, 4);
    *particles << 0., 1., 2., 3., 1., 0., 1., 0.;
    // The mean-only flag leaves the six functions of the degree-2 basis in place, yet fits return
    // one coefficient: getNumberOfFunction does not give the coefficient count in this mode.
    const GlobalRegression<TypeParam> regressor(true, particles, 2);
    // The mean is (1 + 2 + 3 + 6) / 4 = 3, exact in floating point, so the checks need no
    // tolerance.
    const Eigen::ArrayXd values = (Eigen::ArrayXd(4) << 1., 2., 3., 6.).finished();
    const Eigen::ArrayXd three = Eigen::ArrayXd::Constant(1, 3.);

    EXPECT_EQ(regressor.getNumberOfFunction(), 6);
    EXPECT_TRUE(sameBits(regressor.getCoordBasisFunction(values), three));
    EXPECT_TRUE(sameBits(regressor.getAllSimulations(values), Eigen::ArrayXd::Constant(4, 3.)));
    EXPECT_TRUE(sameBits(regressor.reconstruction(three), Eigen::ArrayXd::Constant(4, 3.)));
    EXPECT_EQ(regressor.reconstructionASim(2, three), 3.);
    // The point (7, 7) is far from the particles; a mean must ignore it.
    EXPECT_EQ(regressor.getValue(Eigen::ArrayXd::Constant(2, 7.), three), 3.);

    Eigen::ArrayXXd twoRows(2, 4);
    twoRows << 1., 2., 3., 6., 0., 0., 4., 4.;
    // The second row averages (0 + 0 + 4 + 4) / 4 = 2. Replicating this 2 x 1 column four times
    // gives the expected value for each function and simulation.
    const Eigen::ArrayXXd means = (Eigen::ArrayXXd(2, 1) << 3., 2.).finished();
    EXPECT_TRUE(sameBits(regressor.getCoordBasisFunctionMultiple(twoRows), means));
    EXPECT_TRUE(sameBits(regressor.getAllSimulationsMultiple(twoRows), means.replicate(1, 4)));
    EXPECT_TRUE(sameBits(regressor.reconstructionMultiple(means), means.replicate(1, 4)));
    // A continuation value in mean-only mode holds one interpolator.
    EXPECT_EQ(regressor.getAValue(Eigen::ArrayXd::Zero(2), Eigen::ArrayXd::Zero(1), constantInterpolators(three)), 3.);
}

TYPED_TEST(GlobalRegressionFamily, CopiesShareParticlesAndKeepTheBasis) {
    const auto particles = uniformParticles(2, 30, 42);
    GlobalRegression<TypeParam> regressor(false, particles, 2);
    const std::shared_ptr<BaseRegression> clone = regressor.clone();
    // The clone must keep its concrete type, family included, or its evaluations would go through
    // another basis.
    ASSERT_NE(dynamic_cast<GlobalRegression<TypeParam>*>(clone.get()), nullptr);
    EXPECT_EQ(clone->getParticles(), particles);
    EXPECT_EQ(clone->getNumberOfFunction(), 6);
    EXPECT_FALSE(clone->getMeanOnly());

    const auto later = uniformParticles(2, 40, 43);
    // Switches the mode and the particles together. The basis is not rebuilt, so the function
    // count stays at 6 and the clone is left on the old particles.
    regressor.updateSimulations(true, later);
    EXPECT_EQ(regressor.getParticles(), later);
    EXPECT_TRUE(regressor.getMeanOnly());
    EXPECT_EQ(regressor.getNumberOfFunction(), 6);
    EXPECT_EQ(clone->getParticles(), particles);

    // The reader form serves evaluations without particles.
    const GlobalRegression<TypeParam> restored(false, regressor.getBasis());
    EXPECT_EQ(restored.getNbSimul(), 0);
    EXPECT_EQ(restored.getNumberOfFunction(), 6);
    const Eigen::ArrayXd coefficients = Eigen::ArrayXd::LinSpaced(6, 1., 6.);
    const Eigen::ArrayXd point = later->col(3);
    // An evaluation needs only the basis and the coefficients, so a regressor built from a degree
    // and a dimension must give the same value as one built from the basis itself.
    EXPECT_EQ(restored.getValue(point, coefficients), GlobalRegression<TypeParam>(2, 2).getValue(point, coefficients));
}

TEST(GlobalRegression, ContinuationValueColumnsAreSingleFitsBitForBit) {
    const auto particles = uniformParticles(2, 3000, 42);
    const auto regressor = std::make_shared<GlobalRegression<Hermite>>(false, particles, 3);
    const auto grid = std::make_shared<RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                         Eigen::ArrayXi::Constant(1, 4));
    // One row per simulation, one column per grid point.
    const Eigen::ArrayXXd values = noisyValues(5, *particles, 17).transpose();
    const ContinuationValue continuation(grid, regressor, values);
    // Ten functions (degree 3 in two dimensions) by the five points of a grid of four steps.
    ASSERT_EQ(continuation.getValues().rows(), 10);
    ASSERT_EQ(continuation.getValues().cols(), 5);
    for (int ip = 0; ip < 5; ++ip) {
        const Eigen::ArrayXd pointValues = values.col(ip);
        // Each column of the table must be what a separate fit of that grid point's values
        // returns, so fitting all the points together may not change a single rounding.
        EXPECT_TRUE(sameBits(continuation.getValues().col(ip), regressor->getCoordBasisFunction(pointValues)))
            << "grid point " << ip;
    }
}

TEST(GlobalRegression, CanonicalLineThroughFourPoints) {
    auto particles = std::make_shared<Eigen::ArrayXXd>(1, 4);
    *particles << 0., 1., 2., 3.;
    const GlobalRegression<Canonical> regressor(false, particles, 1);
    // The values lie on 1 + 2x, so the constant coefficient is 1 and the slope 2.
    const Eigen::ArrayXd values = (Eigen::ArrayXd(4) << 1., 3., 5., 7.).finished();
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    ASSERT_EQ(coefficients.size(), 2);
    EXPECT_NEAR(coefficients(0), 1., 1e-12);
    EXPECT_NEAR(coefficients(1), 2., 1e-12);
    EXPECT_TRUE(regressor.getAllSimulations(values).isApprox(values, 1e-12));
    // Extrapolates past the last particle at 3: 1 + 2 * 10 = 21. The tolerance is wider because an
    // error in the slope is multiplied by ten.
    EXPECT_NEAR(regressor.getValue(Eigen::ArrayXd::Constant(1, 10.), coefficients), 21., 1e-11);
}

TEST(GlobalRegression, BasisSizesFollowDimensionAndDegree) {
    // The arguments are degree, then dimension. The count is C(degree + dimension, dimension):
    // C(5, 3) = 10 here, and 1 for degree 0 in any dimension.
    EXPECT_EQ(GlobalRegression<Hermite>(2, 3).getNumberOfFunction(), 10);
    EXPECT_EQ(GlobalRegression<Hermite>(0, 4).getNumberOfFunction(), 1);
    EXPECT_EQ(GlobalRegression<Canonical>(false, uniformParticles(2, 10, 42), 2).getNumberOfFunction(), 6);
    const GlobalRegression<Tchebychev> threeByTwo(2, 3);
    // Each row of exponents is one function; row 0 is the constant, so its coefficient comes
    // first.
    EXPECT_TRUE((threeByTwo.getBasis().getExponents().row(0) == 0).all());
    EXPECT_EQ(GlobalRegression<Tchebychev>().getNumberOfFunction(), 0);
    EXPECT_EQ(GlobalRegression<Tchebychev>().getNbSimul(), 0);
}

TEST(GlobalRegression, NoValueGivesZeroCoefficients) {
    // Without particles the simulation count is 0, which an empty value array matches, so this is
    // not a size error. The result is six zeros, neither an empty array nor NaN.
    const GlobalRegression<Hermite> regressor(2, 2);
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(Eigen::ArrayXd());
    EXPECT_TRUE(sameBits(coefficients, Eigen::ArrayXd::Zero(6)));
}

TEST(GlobalRegression, EmptyBasisFitsNothing) {
    // A default regressor has no functions, and updating its particles does not create a basis:
    // fits then have a row per function fitted but no column, and the fitted values are all zero.
    GlobalRegression<Canonical> regressor;
    regressor.updateSimulations(false, uniformParticles(2, 10, 42));
    const Eigen::ArrayXXd coefficients = regressor.getCoordBasisFunctionMultiple(Eigen::ArrayXXd::Ones(3, 10));
    EXPECT_EQ(coefficients.rows(), 3);
    EXPECT_EQ(coefficients.cols(), 0);
    EXPECT_TRUE(sameBits(regressor.getAllSimulations(Eigen::ArrayXd::Ones(10)), Eigen::ArrayXd::Zero(10)));
}

using test::ErrorCase;

class GlobalRegressionRefuses : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(GlobalRegressionRefuses, BadSizes) {
    const ErrorCase& c = GetParam();
    // Catches std::exception because the cases do not all throw the same type: a simulation index
    // out of range raises std::out_of_range, which a separate test checks.
    EXPECT_TRUE(throwsMessage<std::exception>(c.call, c.message));
}

const GlobalRegression<Hermite>& twoByFour() {
    // Built on the first call, when a case runs, and shared by all later ones, so no case may
    // alter it. Six functions on four simulations are accepted: exceeding the simulation count is
    // not refused by itself.
    static const GlobalRegression<Hermite> regressor(false, std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Ones(2, 4)), 2);
    return regressor;
}

// The counts quoted in the messages follow the binomial formula: C(33, 3) = 5456 for degree 3 in
// 30 dimensions and C(1002, 2) = 501501 for degree 2 in 1000. Counts too large for an int are
// reported as a bound instead; the largest int degree in one dimension, for instance, would give
// 2147483648 functions. A bad dimension is reported by ComputeDegree, a bad degree by the
// regressor's constructor.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalRegressionRefuses,
    ::testing::Values(
        ErrorCase{"MoreValuesThanSimulations", [] { twoByFour().getCoordBasisFunction(Eigen::ArrayXd::Ones(5)); },
                  "In GlobalRegression::getCoordBasisFunction: 5 values per function, the regressor has 4 simulations"},
        ErrorCase{"MultipleWithoutParticles",
                  [] { GlobalRegression<Hermite>(2, 2).getAllSimulationsMultiple(Eigen::ArrayXXd::Ones(2, 3)); },
                  "In GlobalRegression::getAllSimulationsMultiple: 3 values per function, the regressor has 0 "
                  "simulations"},
        ErrorCase{"ParticlesWithTooFewRows",
                  [] {
                      GlobalRegression<Hermite> regressor(2, 3);
                      // Updating accepts particles with two rows although the basis has three
                      // dimensions; the mismatch is reported by the fit that follows.
                      regressor.updateSimulations(false, std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Ones(2, 4)));
                      regressor.getCoordBasisFunction(Eigen::ArrayXd::Ones(4));
                  },
                  "In GlobalRegression::getCoordBasisFunction: points have 2 coordinates, the basis has 3 dimensions"},
        ErrorCase{"TooManyCoefficients", [] { twoByFour().reconstruction(Eigen::ArrayXd::Ones(7)); },
                  "In GlobalRegression::reconstruction: 7 coefficients per function, the regressor has 6 functions"},
        ErrorCase{"MeanWithoutCoefficient",
                  [] {
                      // In mean-only mode the requirement is one coefficient, not the six of the
                      // basis, so the message differs from that of an ordinary size mismatch.
                      GlobalRegression<Hermite> regressor(true, twoByFour().getParticles(), 2);
                      regressor.getValue(Eigen::ArrayXd::Ones(2), Eigen::ArrayXd());
                  },
                  "In GlobalRegression::getValue: 0 coefficients per function, the mean needs one"},
        ErrorCase{"ShortCoordinates", [] { twoByFour().getValue(Eigen::ArrayXd::Ones(1), Eigen::ArrayXd::Ones(6)); },
                  "In GlobalRegression::getValue: 1 coordinates, the regressor has dimension 2"},
        ErrorCase{"SimulationOutOfRange", [] { twoByFour().reconstructionASim(4, Eigen::ArrayXd::Ones(6)); },
                  "In GlobalRegression::reconstructionASim: simulation 4 is outside [0, 4)"},
        ErrorCase{"TooFewInterpolators",
                  [] {
                      // Coordinates and stock are valid, so only the interpolator count, five
                      // against six coefficients, can be at fault.
                      twoByFour().getAValue(Eigen::ArrayXd::Ones(2), Eigen::ArrayXd::Ones(1),
                                            constantInterpolators(Eigen::ArrayXd::Ones(5)));
                  },
                  "In GlobalRegression::getAValue: 5 interpolators, 6 coefficients expected"},
        ErrorCase{"ParticlesWithoutRows",
                  [] { GlobalRegression<Canonical>(false, std::make_shared<Eigen::ArrayXXd>(0, 3), 2); },
                  "In ComputeDegree::operator(): dimension is 0, expected at least 1"},
        ErrorCase{"NegativeDegree", [] { GlobalRegression<Hermite>(-1, 2); },
                  "In GlobalRegression::GlobalRegression: degree is -1, expected at least 0"},
        ErrorCase{"NegativeDegreeOnParticles",
                  [] { GlobalRegression<Canonical>(false, uniformParticles(2, 10, 42), -3); },
                  "In GlobalRegression::GlobalRegression: degree is -3, expected at least 0"},
        ErrorCase{"DegreeOverflowingOnTheParticles",
                  [] {
                      // Maps the particles from [-1, 1] to [0, 200]. Near the upper end x^80 is
                      // about 1e184, still finite, but its square in the normal equations exceeds
                      // the largest double, about 1.8e308.
                      const auto particles = std::make_shared<Eigen::ArrayXXd>(
                          100. * uniformParticles(1, 50, 42)->array() + 100.);
                      GlobalRegression<Canonical>(false, particles, 80).getCoordBasisFunction(Eigen::ArrayXd::Ones(50));
                  },
                  "In GlobalRegression::getCoordBasisFunction: the basis of total degree 80 gives sums of squares "
                  "that are not finite on these particles; lower the degree, or centre and scale the particles"},
        ErrorCase{"DimensionBelowOne", [] { GlobalRegression<Tchebychev>(2, -1); },
                  "In ComputeDegree::operator(): dimension is -1, expected at least 1"},
        ErrorCase{"HugeBasisWithoutParticles", [] { GlobalRegression<Hermite>(3, 1000000); },
                  "In GlobalRegression::GlobalRegression: the basis of total degree 3 in 1000000 dimensions has "
                  "more than 2147483646 functions, more than 100000"},
        ErrorCase{"TransposedParticles",
                  [] { GlobalRegression<Hermite>(false, std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Ones(30, 50)), 3); },
                  "In GlobalRegression::GlobalRegression: the basis of total degree 3 in 30 dimensions has 5456 "
                  "functions, more than the 50 simulations; particles are dimension x nbSimul: are they transposed?"},
        ErrorCase{"HugeBasisOnParticles",
                  [] {
                      // Only two simulations against 501501 functions: the refusal has to come
                      // from the count, before a table of that size is allocated.
                      GlobalRegression<Canonical>(false, std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Ones(1000, 2)),
                                                  2);
                  },
                  "In GlobalRegression::GlobalRegression: the basis of total degree 2 in 1000 dimensions has 501501 "
                  "functions, more than the 2 simulations; particles are dimension x nbSimul: are they transposed?"},
        ErrorCase{"LargestIntDegree", [] { GlobalRegression<Canonical>(2147483647, 1); },
                  "In GlobalRegression::GlobalRegression: the basis of total degree 2147483647 in 1 dimensions has "
                  "more than 2147483646 functions, more than 100000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlobalRegression, WithoutParticlesReportsTheBasisDimension) {
    // The basis takes dimension before degree, the reverse of the regressor's own constructor:
    // this is dimension 3 and degree 2, while the next line has degree 2 and dimension 4.
    const GlobalRegression<Hermite> restored(false, MultiVariateBasis<Hermite>(ComputeDegreeSum(), 3, 2));
    EXPECT_EQ(restored.getDimension(), 3);
    EXPECT_EQ(GlobalRegression<Tchebychev>(2, 4).getDimension(), 4);
    EXPECT_EQ(twoByFour().getDimension(), 2);
}

TEST(GlobalRegression, SimulationIndexOutsideRaisesOutOfRange) {
    // Checks the lower end of the range and the exception type; the parameterized case covers the
    // upper end and the message.
    EXPECT_THROW(twoByFour().reconstructionASim(-1, Eigen::ArrayXd::Ones(6)), std::out_of_range);
}

// An update of the same size writes over the kept powers only when no copy
// shares them: the copy stays on its particles.
TEST(GlobalRegression, SameSizeUpdateLeavesACopysPowersAlone) {
    const auto first = uniformParticles(2, 500, 3);
    const auto second = uniformParticles(2, 500, 4);
    const Eigen::ArrayXd values = noisyValues(1, *first, 5).row(0).transpose();
    // Both references come from fresh regressors that never shared or replaced their powers. The
    // values need not belong to the second particles, since any fixed vector can be projected.
    const Eigen::ArrayXd onFirst = GlobalRegression<Canonical>(false, first, 3).getAllSimulations(values);
    const Eigen::ArrayXd onSecond = GlobalRegression<Canonical>(false, second, 3).getAllSimulations(values);
    GlobalRegression<Canonical> regressor(false, first, 3);
    const std::shared_ptr<BaseRegression> copy = regressor.clone();
    regressor.updateSimulations(false, second);
    // Had the update written into shared powers, the clone would still report its own particles
    // but fit with those of the other set.
    EXPECT_TRUE((copy->getAllSimulations(values) == onFirst).all());
    EXPECT_TRUE((regressor.getAllSimulations(values) == onSecond).all());
    // Now alone with its powers, the regressor writes over them.
    regressor.updateSimulations(false, first);
    EXPECT_TRUE((regressor.getAllSimulations(values) == onFirst).all());
}

// The canonical cubes of the blocks skip the power function where they can
// tell its value: they must give its bits, near midpoints of doubles above all.
TEST(GlobalRegression, DecidedCubesAreThoseOfThePowerFunction) {
    std::mt19937 gen(42);
    std::normal_distribution<double> normal(0., 1.);
    std::vector<double> points;
    // The factor 2^(i % 41 - 20) spreads the draws over magnitudes from 2^-20 to 2^20.
    for (int i = 0; i < 300000; ++i)
        points.push_back(normal(gen) * std::ldexp(1., i % 41 - 20));
    // 18 significant bits: x^3 needs 54, so it lies on a midpoint or next to one.
    for (int k = 1; k < 400000; k += 2) {
        // An odd k keeps the numerator odd, so x has no spare trailing zero bit that would shorten
        // its cube. The neighbours one step away land close to a midpoint without being built on
        // it, and -x checks the sign.
        const double x = (131072. + k) * 0x1p-17;
        points.insert(points.end(), {x, std::nextafter(x, 0.), std::nextafter(x, 4.), -x});
    }
    // Extremes in which the cube is a signed zero, infinite or NaN, or stays in range: 2^300 cubes
    // to 2^900, which is finite, while 1e308 overflows and 4.9e-324 underflows to zero.
    points.insert(points.end(), {0., -0., 1., 0x1p-300, 0x1p300, 0x1p-301, 1e308, 4.9e-324,
                                 std::numeric_limits<double>::infinity(), std::nan("")});
    // Undecided points are skipped by the loop, so it would pass with nothing checked at all if
    // this count were not tested afterwards.
    int nbDecided = 0;
    for (const double x : points) {
        double cube = 0.;
        // A true result promises that cube holds the answer; on false the caller has to use the
        // power function, so no claim is checked.
        if (detail::nearestCube(x, cube)) {
            ++nbDecided;
            const double power = std::pow(x, 3);
            // Compares the bytes, not the values, so that 0. and -0. count as different and a NaN
            // can match itself.
            ASSERT_EQ(std::memcmp(&cube, &power, sizeof cube), 0) << std::hexfloat << "x = " << x;
        }
    }
    // Most cubes are decided, or the shortcut would be no use.
    EXPECT_GT(nbDecided, static_cast<int>(points.size()) / 2);
}

} // namespace
} // namespace Murvex
