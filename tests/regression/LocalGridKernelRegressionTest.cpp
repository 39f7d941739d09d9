/*
 * Exercises the kernel regressor through its public calls: building or updating it from particles,
 * fitting coefficients, then evaluating them at simulations or at free points. The coefficients
 * hold one value per grid point followed by the mean and deviation of the fitted values, or a
 * single mean for a mean-only regressor, and many checks rest on that layout. Other tests cover
 * grids shared between copies, degenerate particles, refused arguments with their exact messages,
 * and regressors restored from stored parts. The last test fits noisy values of a known function
 * and measures the error of the recovered expectation.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "grids/RegularSpaceGrid.h"
#include "regression/ContinuationValue.h"
#include "regression/kernel/GridKernelQueries.h"
#include "regression/kernel/LocalGridKernelRegression.h"
#include "tests/common/ExpectThrow.h"
#include "tests/regression/LocalGridKernelRegressionTestAccess.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace {

using KernelAccess = Murvex::LocalGridKernelRegressionTestAccess;
using Murvex::test::throwsMessage;

using Murvex::LocalGridKernelRegression;
using Murvex::test::constantInterpolators;
using Murvex::test::lineParticles;

// One column per simulation. The second coordinate is 0.5 z1 + z2, of variance 1.25 and covariance
// 0.5 with the first, so the rotation of the regressor has a correlation to deal with.
std::shared_ptr<Eigen::ArrayXXd> correlatedParticles(int nbSimul, unsigned seed = 42) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    auto particles = std::make_shared<Eigen::ArrayXXd>(2, nbSimul);
    for (int is = 0; is < nbSimul; ++is) {
        // The two declarators are evaluated in order, which keeps the sequence of draws fixed for
        // a seed.
        const double z1 = normal(gen), z2 = normal(gen);
        (*particles)(0, is) = z1;
        (*particles)(1, is) = 0.5 * z1 + z2;
    }
    return particles;
}

// Needs particles with at least two rows. It is affine in the first coordinate and curved in the
// second, so a local linear fit does not reproduce it exactly.
Eigen::ArrayXd testValues(const Eigen::ArrayXXd& particles) {
    return particles.row(0).transpose() * 2. + (particles.row(1).transpose() * 0.7).sin() + 1.;
}

} // namespace

TEST(LocalGridKernelRegression, ConstructorsWithoutParticlesHoldNoGrid) {
    const LocalGridKernelRegression byDefault;
    EXPECT_EQ(KernelAccess::getBandwidthProportion(byDefault), 0.);
    EXPECT_EQ(KernelAccess::getGridCoefficient(byDefault), 0.);
    EXPECT_EQ(byDefault.getNbSimul(), 0);
    EXPECT_TRUE(byDefault.getMesh().empty());
    // With no grid point, only the mean and deviation entries are counted.
    EXPECT_EQ(byDefault.getNumberOfFunction(), 2);

    const LocalGridKernelRegression parameters(0.25, 0.1);
    EXPECT_EQ(KernelAccess::getBandwidthProportion(parameters), 0.25);
    EXPECT_EQ(KernelAccess::getGridCoefficient(parameters), 0.1);
    EXPECT_FALSE(parameters.getMeanOnly());
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { parameters.getCoordBasisFunction(Eigen::ArrayXd::Ones(3)); },
        "In LocalGridKernelRegression::getCoordBasisFunction: the regressor has no particles"));

    // A mean-only regressor builds no grid, yet it still holds its particles turned to one row per
    // simulation: 2 x 50 in, 50 x 2 out.
    const LocalGridKernelRegression meanOnly(true, correlatedParticles(50), 0.2, 0.1);
    EXPECT_TRUE(meanOnly.getMesh().empty());
    EXPECT_EQ(meanOnly.getNumberOfFunction(), 1);
    EXPECT_EQ(KernelAccess::getRotatedParticles(meanOnly).rows(), 50);
    EXPECT_EQ(KernelAccess::getRotatedParticles(meanOnly).cols(), 2);
}

TEST(LocalGridKernelRegression, UpdateSimulationsSetsUpAndMeanOnlyKeepsTheGrid) {
    LocalGridKernelRegression regressor(0.3, 0.05);
    regressor.updateSimulations(false, correlatedParticles(400));
    ASSERT_EQ(regressor.getMesh().size(), 2u);
    const auto mesh = regressor.getMesh();
    const int nbFunction = regressor.getNumberOfFunction();
    // One function per grid point of the product grid, plus the mean and the deviation.
    EXPECT_EQ(nbFunction, static_cast<int>(mesh[0]->size() * mesh[1]->size()) + 2);

    const auto other = correlatedParticles(300, 7);
    regressor.updateSimulations(true, other);
    EXPECT_EQ(regressor.getNumberOfFunction(), 1);
    // Pointers are compared: the mean-only update must leave the very same mesh in place, not an
    // equal one rebuilt from the new particles.
    EXPECT_EQ(regressor.getMesh()[0], mesh[0]);
    // The regressor shares the caller's array, so changing that array afterwards would change the
    // particles under a grid already set up.
    EXPECT_EQ(regressor.getParticles(), other);
    // The mean-only reconstruction has one entry per simulation.
    EXPECT_EQ(regressor.reconstruction(Eigen::ArrayXd::Constant(1, 4.)).size(), 300);
    // Its points have the dimension of the particles it holds, not of the grid it keeps.
    regressor.updateSimulations(true, Murvex::test::uniformParticles(3, 300));
    // The single coefficient is the answer at any point, but the number of coordinates is still
    // checked.
    EXPECT_EQ(regressor.getValue(Eigen::ArrayXd::Zero(3), Eigen::ArrayXd::Constant(1, 4.)), 4.);
    // Two coordinates would suit the two-axis grid kept from the first set-up; they are refused
    // because the current particles have three.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.getValue(Eigen::ArrayXd::Zero(2), Eigen::ArrayXd::Constant(1, 4.)); },
        "In LocalGridKernelRegression::getValue: 2 coordinates, the regressor has dimension 3"));
}

TEST(LocalGridKernelRegression, CopyKeepsItsGridWhenTheOriginalIsSetUpAgain) {
    LocalGridKernelRegression regressor(false, correlatedParticles(400), 0.3, 0.05);
    const std::shared_ptr<Murvex::BaseRegression> copy = regressor.clone();
    // The reference form of dynamic_cast throws if clone returned another type, so the test cannot
    // go on with a wrong object.
    const auto& kernelCopy = dynamic_cast<const LocalGridKernelRegression&>(*copy);
    const auto mesh = regressor.getMesh();
    // Copies the numbers as well as the pointer. If a new set-up wrote into the shared array, the
    // pointers would still agree and only the comparison with these values would show it.
    const Eigen::ArrayXd firstAxis = *mesh[0];
    // A clone shares mesh and particles with its source, which is sound only as long as a set-up
    // allocates new arrays and never writes into the old ones.
    EXPECT_EQ(kernelCopy.getMesh()[0], mesh[0]);
    EXPECT_EQ(kernelCopy.getParticles(), regressor.getParticles());

    regressor.updateSimulations(false, correlatedParticles(500, 9));
    // The local mesh still owns the old array, so its address cannot be reused and different
    // pointers really mean a new allocation.
    EXPECT_NE(regressor.getMesh()[0], mesh[0]);
    EXPECT_EQ(kernelCopy.getMesh()[0], mesh[0]);
    EXPECT_TRUE((*kernelCopy.getMesh()[0] == firstAxis).all());
    EXPECT_EQ(kernelCopy.getNbSimul(), 400);
}

TEST(LocalGridKernelRegression, QueriesAtTheParticlesAgree) {
    const auto particles = correlatedParticles(600);
    const LocalGridKernelRegression regressor(false, particles, 0.3, 0.05);
    const Eigen::ArrayXd values = testValues(*particles);
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    ASSERT_EQ(coefficients.size(), regressor.getNumberOfFunction());
    // The entry before last is the mean of the fitted values.
    EXPECT_NEAR(coefficients(coefficients.size() - 2), values.mean(), 1e-12);
    // The matrix sums kept from the set-up are those a fit would sum itself.
    const Eigen::ArrayXd summedHere = Murvex::gridKernelRegressionOnGrid(
        KernelAccess::getRotatedParticles(regressor), values, regressor.getMesh(),
        KernelAccess::getBandwidth(regressor), KernelAccess::getCellBounds(regressor),
        KernelAccess::getCellOfParticles(regressor), KernelAccess::getWindowStart(regressor),
        KernelAccess::getWindowEnd(regressor), 0.);
    // Equality is exact: the sums kept from the set-up must come from the same operations in the
    // same order as sums made during the fit, or the last bits would differ.
    EXPECT_TRUE((coefficients == summedHere).all());
    const Eigen::ArrayXd all = regressor.getAllSimulations(values);
    const Eigen::ArrayXd rebuilt = regressor.reconstruction(coefficients);
    // Fitting and evaluating in one call must give the same bits as doing it in two steps.
    EXPECT_TRUE((all == rebuilt).all());
    // The first, an inner and the last of the 600 simulations.
    for (int is : {0, 17, 599}) {
        EXPECT_NEAR(regressor.reconstructionASim(is, coefficients), rebuilt(is), 1e-10);
        // A free point has to be normalised, rotated and located in the grid again, where a
        // simulation number uses the particle already held; hence the wider tolerance.
        EXPECT_NEAR(regressor.getValue(particles->col(is), coefficients), rebuilt(is), 1e-9);
        // Each coefficient comes from its own interpolator. They are constant, so the point at
        // which they are interpolated has no influence.
        EXPECT_NEAR(regressor.getAValue(particles->col(is), Eigen::ArrayXd::Zero(1),
                                        constantInterpolators(coefficients)),
                    rebuilt(is), 1e-9);
    }

    // One row per function and one column per simulation. Row 0 repeats the values fitted above,
    // so it must match the single-function results bit for bit, whatever the other row holds.
    Eigen::ArrayXXd several(2, 600);
    several.row(0) = values.transpose();
    several.row(1) = particles->row(1);
    const Eigen::ArrayXXd coefficientRows = regressor.getCoordBasisFunctionMultiple(several);
    EXPECT_TRUE((coefficientRows.row(0).transpose() == coefficients).all());
    EXPECT_TRUE((regressor.getAllSimulationsMultiple(several).row(0).transpose() == all).all());
    EXPECT_TRUE((regressor.reconstructionMultiple(coefficientRows).row(0).transpose() == all).all());
    // No function to fit is valid input and gives no rows.
    EXPECT_EQ(regressor.getCoordBasisFunctionMultiple(Eigen::ArrayXXd(0, 600)).rows(), 0);
}

TEST(LocalGridKernelRegression, ReproducesAffineValuesAtGridPointsAndStaysBoundedBeyond) {
    std::vector<double> x(200);
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> uniform(-3., 4.);
    for (double& xi : x) xi = uniform(gen);
    const auto particles = lineParticles(x);
    const LocalGridKernelRegression regressor(false, particles, 0.2, 0.05);
    // A weighted linear fit reproduces an affine function whatever its weights, provided the
    // window holds two distinct particles. The expected values are therefore known without
    // computing any kernel sum.
    const Eigen::ArrayXd values = 2. * particles->row(0).transpose() + 1.;
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    const Eigen::ArrayXd& mesh = *regressor.getMesh()[0];
    // The mesh lives in normalised coordinates; multiplying by the deviation and adding the mean
    // brings a grid point back to the scale of the particles.
    const double mean = regressor.getMean()(0), deviation = regressor.getStd()(0);
    // On a grid point the other end of its interval has weight 0.
    for (Eigen::Index t = 0; t < mesh.size(); ++t) {
        const double xt = mesh(t) * deviation + mean;
        EXPECT_NEAR(regressor.getValue(Eigen::ArrayXd::Constant(1, xt), coefficients), 2. * xt + 1., 1e-8) << t;
    }
    // Beyond the particles the coordinate is clamped to the grid.
    const double low = particles->minCoeff(), high = particles->maxCoeff();
    // The expected value is that of the extreme particle, so the grid has to end exactly there.
    // Extending the line to 1e6 would give 2000001 instead.
    EXPECT_NEAR(regressor.getValue(Eigen::ArrayXd::Constant(1, 1e6), coefficients), 2. * high + 1., 1e-8);
    EXPECT_NEAR(regressor.getValue(Eigen::ArrayXd::Constant(1, -1e6), coefficients), 2. * low + 1., 1e-8);
}

// When every window of every axis is capped at all particles (a bandwidth
// proportion above 1), the grid value at a grid point z is the local linear
// fit on every particle, weighted by 0.75 (1 - (1/d) sum_j ((x_j - z_j) / w_j)^2)
// with w_j the range of axis j, evaluated at z: here fitted directly on the
// rotated particles, whatever the last bits of the extreme coordinates.
TEST(LocalGridKernelRegression, CappedAxesFitOnEveryParticleAtEveryGridPoint) {
    // 21 x 13 grid points; with edges on the extreme particles, 25 of them
    // lose one and move by up to 1e-2.
    const auto particles = correlatedParticles(200, 4);
    const LocalGridKernelRegression regressor(false, particles, 2., 1.37);
    const Eigen::ArrayXd values = testValues(*particles);
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    const Eigen::ArrayXXd& rotated = KernelAccess::getRotatedParticles(regressor);
    const auto mesh = regressor.getMesh();
    ASSERT_EQ(mesh.size(), 2u);
    // The extent is measured on the rotated particles, the coordinates in which the mesh and the
    // bandwidths are expressed.
    const Eigen::Array2d range(rotated.col(0).maxCoeff() - rotated.col(0).minCoeff(),
                               rotated.col(1).maxCoeff() - rotated.col(1).minCoeff());
    // The regressor fits the values centred and scaled by their mean and deviation.
    const double mean = values.mean();
    // The deviation divides by the number of values, not by that number less one; the other
    // convention would shift the results far beyond the tolerance.
    const Eigen::ArrayXd normalised = (values - mean) / std::sqrt((values - mean).square().mean());
    Eigen::MatrixXd basis(200, 3);
    basis << Eigen::VectorXd::Ones(200), rotated.matrix();
    // Both sum the same 200 weighted products and solve a 3 x 3 system, in
    // another order: grid values of size 1 (the values are scaled) agree to
    // rounding, below 1e-14 on 1 to 8 threads, with room for other compilers.
    const double kCappedFitTolerance = 1e-12;
    const Eigen::Index nbSecond = mesh[1]->size();
    for (Eigen::Index t0 = 0; t0 < mesh[0]->size(); ++t0)
        for (Eigen::Index t1 = 0; t1 < nbSecond; ++t1) {
            const Eigen::Array2d z((*mesh[0])(t0), (*mesh[1])(t1));
            const Eigen::ArrayXd u0 = (rotated.col(0) - z(0)) / range(0);
            const Eigen::ArrayXd u1 = (rotated.col(1) - z(1)) / range(1);
            // The factor 0.5 is 1 / d for two axes. Grid points and particles both lie within the
            // range, so |u| is at most 1 up to rounding and the weight is not negative beyond it.
            const Eigen::VectorXd weight = (0.75 * (1. - 0.5 * (u0.square() + u1.square()))).matrix();
            const Eigen::MatrixXd normal = basis.transpose() * weight.asDiagonal() * basis;
            const Eigen::VectorXd second = basis.transpose() * (weight.array() * normalised).matrix();
            // The system is solved by a pivoted QR here, so that the reference does not rest on
            // the solver of the kernel code.
            const Eigen::Vector3d c = normal.colPivHouseholderQr().solve(second);
            // The second axis runs fastest: with 13 points on it, grid point (1, 2) is coefficient
            // 1 x 13 + 2 = 15.
            EXPECT_NEAR(coefficients(t0 * nbSecond + t1), c(0) + c(1) * z(0) + c(2) * z(1), kCappedFitTolerance)
                << "grid point (" << t0 << ", " << t1 << ")";
        }
}

// The rows of particles must have equal lengths, since the number of simulations is read from the
// first one. The name becomes part of the test name, which GoogleTest limits to letters, digits
// and underscores.
struct DegenerateCase {
    const char* name;
    std::vector<std::vector<double>> particles; // one row per dimension
    double bandwidth;
    double gridCoefficient;
};

class DegenerateParticles : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(DegenerateParticles, GiveFiniteResults) {
    const DegenerateCase& c = GetParam();
    const Eigen::Index nbDim = static_cast<Eigen::Index>(c.particles.size());
    const Eigen::Index nbSimul = static_cast<Eigen::Index>(c.particles[0].size());
    auto particles = std::make_shared<Eigen::ArrayXXd>(nbDim, nbSimul);
    for (Eigen::Index id = 0; id < nbDim; ++id)
        for (Eigen::Index is = 0; is < nbSimul; ++is) (*particles)(id, is) = c.particles[id][is];
    const LocalGridKernelRegression regressor(false, particles, c.bandwidth, c.gridCoefficient);
    // This stops the test before the first mesh is dereferenced. At least one axis must remain
    // even when every coordinate is constant.
    ASSERT_GE(regressor.getMesh().size(), 1u);
    // A query interpolates between the two ends of an interval, so an axis needs two points even
    // for a single particle.
    EXPECT_GE(regressor.getMesh()[0]->size(), 2);
    Eigen::ArrayXd values(nbSimul);
    // The values cycle through 1, 1.5 and 2, which leaves a wide margin to the bounds checked
    // below.
    for (Eigen::Index is = 0; is < nbSimul; ++is) values(is) = 1. + 0.5 * static_cast<double>(is % 3);
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    const Eigen::ArrayXd fitted = regressor.getAllSimulations(values);
    // The 1e30 that marks an empty window is itself finite, so this check alone would miss one
    // leaking into a result; the bounds that follow catch it.
    EXPECT_TRUE(fitted.allFinite()) << fitted.transpose();
    // The fit is a weighted average of local fits: it stays near the values.
    EXPECT_LT(fitted.maxCoeff(), 10.);
    EXPECT_GT(fitted.minCoeff(), -8.);
    // The points at 1e8 lie far outside the particles and rely on clamping; the nearer ones can
    // fall in gaps between particles, where windows may be empty.
    for (double far : {-1e8, 0., 3., 1e8}) {
        const double value = regressor.getValue(Eigen::ArrayXd::Constant(nbDim, far), coefficients);
        EXPECT_TRUE(std::isfinite(value)) << "at " << far;
    }
}

// OneParticle, AllEqual and ConstantCoordinate have a coordinate of deviation 0, where plain
// normalisation would divide 0 by 0. Duplicated and TinyWindows repeat coordinates, so a window
// may hold several particles at one place and determine no slope.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DegenerateParticles,
    ::testing::Values(DegenerateCase{"OneParticle", {{2.}}, 0.3, 0.5},
                      DegenerateCase{"TwoParticles", {{0., 1.}}, 0.3, 0.5},
                      DegenerateCase{"ThreeParticlesTwoDimensions", {{0., 1., 2.}, {1., 0., 5.}}, 0.5, 1.},
                      DegenerateCase{"AllEqual", {{3., 3., 3., 3.}, {1., 1., 1., 1.}}, 0.3, 0.5},
                      DegenerateCase{"ConstantCoordinate", {{0., 1., 2., 3., 4., 5.}, {7., 7., 7., 7., 7., 7.}}, 0.3,
                                     0.5},
                      DegenerateCase{"Duplicated", {{1., 1., 1., 2., 2., 2., 5., 5., 5., 5., 9., 9.}}, 0.1, 0.5},
                      DegenerateCase{"TinyWindows", {{0., 0., 0., 0., 1., 2., 3., 50.}}, 0.01, 1.},
                      DegenerateCase{"TinyGridCoefficient", {{0., 1., 2., 3.}}, 0.3, 1e-6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalGridKernelRegression, AllEqualParticlesGiveTheMean) {
    auto particles = std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Constant(2, 5, 1.5));
    const LocalGridKernelRegression regressor(false, particles, 0.3, 0.5);
    Eigen::ArrayXd values(5);
    // The mean is 20 / 5 = 4. With all particles at one point no slope can be determined, and
    // equal weights leave the plain average.
    values << 1., 2., 3., 4., 10.;
    const Eigen::ArrayXd fitted = regressor.getAllSimulations(values);
    for (Eigen::Index is = 0; is < 5; ++is) EXPECT_NEAR(fitted(is), 4., 1e-12);
}

TEST(LocalGridKernelRegression, EqualValuesAreOnlyCentred) {
    const auto particles = correlatedParticles(100);
    const LocalGridKernelRegression regressor(false, particles, 0.3, 0.1);
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(Eigen::ArrayXd::Constant(100, 2.5));
    // The deviation is stored as 0, so the fit must not divide by it. Evaluation multiplies by it
    // and adds the mean, which gives back 2.5 exactly.
    EXPECT_EQ(coefficients(coefficients.size() - 1), 0.);
    EXPECT_TRUE((regressor.getAllSimulations(Eigen::ArrayXd::Constant(100, 2.5)) == 2.5).all());
}

TEST(LocalGridKernelRegression, RefusesBadArguments) {
    const auto particles = correlatedParticles(100);
    const LocalGridKernelRegression regressor(false, particles, 0.3, 0.1);
    // The number of functions depends on the grid built from the particles, so the expected
    // messages are put together from it instead of being written out.
    const int nbFunction = regressor.getNumberOfFunction();
    const std::string nb = std::to_string(nbFunction);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.getAllSimulations(Eigen::ArrayXd::Ones(99)); },
        "In LocalGridKernelRegression::getAllSimulations: 99 values per function, the regressor has 100 "
        "simulations"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.reconstruction(Eigen::ArrayXd::Ones(3)); },
        "In LocalGridKernelRegression::reconstruction: 3 coefficients per function, the regressor has " + nb +
            " functions"));
    const Eigen::ArrayXd coefficients = Eigen::ArrayXd::Zero(nbFunction);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.getValue(Eigen::ArrayXd::Zero(3), coefficients); },
        "In LocalGridKernelRegression::getValue: 3 coordinates, the regressor has dimension 2"));
    // Simulations are numbered from 0, which makes 100 the first number out of range.
    EXPECT_TRUE(throwsMessage<std::out_of_range>(
        [&] { regressor.reconstructionASim(100, coefficients); },
        "In LocalGridKernelRegression::reconstructionASim: simulation 100, the regressor has 100 simulations"));
    // One interpolator per function is expected; here the number is right and one entry is null.
    auto interpolators = constantInterpolators(coefficients);
    interpolators[1].reset();
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.getAValue(Eigen::ArrayXd::Zero(2), Eigen::ArrayXd::Zero(1), interpolators); },
        "In LocalGridKernelRegression::getAValue: interpolator 1 is null"));
    // Entry 1 is still null after the last one is removed, yet the message is about the number:
    // the count has to be checked before the entries.
    interpolators.pop_back();
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.getAValue(Eigen::ArrayXd::Zero(2), Eigen::ArrayXd::Zero(1), interpolators); },
        "In LocalGridKernelRegression::getAValue: " + std::to_string(nbFunction - 1) +
            " interpolators, the regressor has " + nb + " functions"));

    // A deep copy, so that the NaN does not reach the array the first regressor shares.
    auto broken = std::make_shared<Eigen::ArrayXXd>(*particles);
    (*broken)(1, 7) = std::numeric_limits<double>::quiet_NaN();
    // The message names the row as the coordinate and the column as the simulation, matching the
    // entry (1, 7) set above.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { LocalGridKernelRegression(false, broken, 0.3, 0.1); },
        "In LocalGridKernelRegression::preprocessParticles: coordinate 1 of simulation 7 is not finite"));
}

// The fault is the end of the message, after the constructor's prefix, and has to match the way
// the number is printed: -1. appears as -1.
struct KernelParameterCase {
    const char* name;
    double bandwidthProportion;
    double gridCoefficient;
    const char* fault;
};
class KernelRefusesParameters : public ::testing::TestWithParam<KernelParameterCase> {};

TEST_P(KernelRefusesParameters, InEveryFormThatSetsUp) {
    const KernelParameterCase& c = GetParam();
    const std::string message = std::string("In LocalGridKernelRegression::LocalGridKernelRegression: ") + c.fault;
    const auto particles = correlatedParticles(50);
    const double bandwidth = c.bandwidthProportion;
    const double grid = c.gridCoefficient;
    // The form without particles already refuses bad parameters, long before a grid is built from
    // them.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { LocalGridKernelRegression(bandwidth, grid); }, message));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { LocalGridKernelRegression(false, particles, bandwidth, grid); }, message));
    // A mean-only regressor uses neither parameter for a grid, but its constructor checks them all
    // the same.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { LocalGridKernelRegression(true, particles, bandwidth, grid); }, message));
}

// NaN compares false with everything, so a test such as x <= 0 would let it through; the condition
// has to be one that NaN fails, such as x > 0. A grid coefficient of 0 is allowed, a bandwidth
// proportion of 0 is not.
INSTANTIATE_TEST_SUITE_P(
    Parameters, KernelRefusesParameters,
    ::testing::Values(
        KernelParameterCase{"ZeroBandwidth", 0., 0.5, "bandwidthProportion is 0, expected above 0"},
        KernelParameterCase{"NegativeBandwidth", -0.25, 0.5, "bandwidthProportion is -0.25, expected above 0"},
        KernelParameterCase{"NaNBandwidth", std::nan(""), 0.5, "bandwidthProportion is nan, expected above 0"},
        KernelParameterCase{"NegativeGridCoefficient", 0.3, -1., "gridCoefficient is -1, expected 0 or more"},
        KernelParameterCase{"NaNGridCoefficient", 0.3, std::nan(""), "gridCoefficient is nan, expected 0 or more"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalGridKernelRegression, UpdateOfARegressorWithoutParametersIsRefused) {
    // The empty and the reader forms hold both parameters 0.
    LocalGridKernelRegression empty;
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { empty.updateSimulations(false, correlatedParticles(50)); },
        "In LocalGridKernelRegression::updateSimulations: bandwidthProportion is 0, expected above 0"));
    // The refusal comes before the particles are taken in.
    EXPECT_EQ(empty.getNbSimul(), 0);
    // A mean-only update builds no grid and accepts the zero parameters, unlike the mean-only
    // constructor that is given them explicitly.
    empty.updateSimulations(true, correlatedParticles(50));
    EXPECT_EQ(empty.getNbSimul(), 50);
    // Nor does a regressor with parameters evaluate before its grid is set up.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { LocalGridKernelRegression(0.3, 0.5).getValue(Eigen::ArrayXd(0), Eigen::ArrayXd::Zero(2)); },
        "In LocalGridKernelRegression::getValue: the regressor has no kernel grid"));
}

TEST(LocalGridKernelRegression, SetUpOfNoAxisOrMoreThanSixIsRefused) {
    // Seven independent coordinates and enough grid points for two per axis:
    // the set-up would keep seven axes, which the kernel sums cannot take.
    std::mt19937 gen(3);
    std::normal_distribution<double> normal;
    auto particles = std::make_shared<Eigen::ArrayXXd>(7, 300);
    // Fills the 7 x 300 entries through the contiguous storage, so each coordinate is drawn
    // independently.
    for (Eigen::Index k = 0; k < particles->size(); ++k) particles->data()[k] = normal(gen);
    const std::string in = "In LocalGridKernelRegression::preprocessParticles: the kernel grid would have ";
    // Particles without any coordinate test the lower limit; the 300 columns make it clear that
    // simulations are not what is lacking.
    const auto noRow = std::make_shared<Eigen::ArrayXXd>(0, 300);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { LocalGridKernelRegression(false, particles, 0.5, 1.); },
                                                     in + "7 axes, expected 1 to 6"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { LocalGridKernelRegression(false, noRow, 0.5, 1.); },
                                                     in + "0 axes, expected 1 to 6"));

    // A refused update leaves the regressor without particles, not half set up.
    LocalGridKernelRegression regressor(false, correlatedParticles(300), 0.5, 1.);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { regressor.updateSimulations(false, particles); },
                                                     in + "7 axes, expected 1 to 6"));
    // The regressor held 300 simulations before the call, so a refused update also discards the
    // earlier set-up.
    EXPECT_EQ(regressor.getNbSimul(), 0);
    // The 300 values would have suited the former particles; the absence of particles is what must
    // be reported.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.getAllSimulations(Eigen::ArrayXd::Zero(300)); },
        "In LocalGridKernelRegression::getAllSimulations: the regressor has no particles"));
}

TEST(LocalGridKernelRegression, StoredPartsThatQueriesCannotIndexWithAreRefused) {
    // A usable axis of three points, set beside one with a single point and hence no interval to
    // interpolate in.
    const auto line = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::LinSpaced(3, 0., 1.));
    const auto point = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Zero(1));
    const Eigen::ArrayXd two = Eigen::ArrayXd::Ones(2);
    const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(2, 2);
    const std::string in = "In LocalGridKernelRegression::LocalGridKernelRegression: ";
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] {
            // The parts are given as mean, deviation, rotation and one mesh per axis. Axes are
            // counted from 0, so the message names axis 1 for the second mesh.
            LocalGridKernelRegression(false, two, two, identity, {line, point});
        },
        in + "mesh of axis 1 has 1 points, expected at least 2"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] {
            LocalGridKernelRegression(false, two, two, identity, {line, nullptr});
        },
        in + "mesh of axis 1 is null"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] {
            // Each mesh belongs to a row of the rotation, so a third mesh would have no coordinate
            // to be searched with.
            LocalGridKernelRegression(false, two, two, identity, {line, line, line});
        },
        in + "3 grid meshes, the rotation has 2 rows"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { LocalGridKernelRegression(false, two, Eigen::ArrayXd::Ones(3), identity, {line}); },
        in + "mean of 2 entries, deviation of 3"));
    // A mean-only regressor keeps its parts as they are.
    EXPECT_NO_THROW(LocalGridKernelRegression(true, two, Eigen::ArrayXd(), Eigen::MatrixXd(), {point}));
}

TEST(LocalGridKernelRegression, RestoredPartsAnswerPointQueries) {
    const auto particles = correlatedParticles(400);
    const LocalGridKernelRegression regressor(false, particles, 0.3, 0.05);
    // Built from stored parts alone, without particles or parameters: enough to evaluate
    // coefficients at a point, while the fit itself is left to the first regressor.
    const LocalGridKernelRegression restored(false, regressor.getMean(), regressor.getStd(), regressor.getRotation(),
                                             regressor.getMesh());
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(testValues(*particles));
    EXPECT_EQ(restored.getNumberOfFunction(), regressor.getNumberOfFunction());
    // No simulation is held, but the number of functions still follows from the meshes.
    EXPECT_EQ(restored.getNbSimul(), 0);
    // The same mean, deviation, rotation and mesh must lead to the same arithmetic, hence exact
    // equality. The point (9, 9) lies beyond nearly all particles and covers the clamped case.
    for (const Eigen::Array2d& x : {Eigen::Array2d(0.3, -0.2), Eigen::Array2d(-1.5, 2.), Eigen::Array2d(9., 9.)})
        EXPECT_EQ(restored.getValue(x, coefficients), regressor.getValue(x, coefficients));
}

TEST(LocalGridKernelRegression, ContinuationValueRecoversAKnownConditionalExpectation) {
    // Y(s) = (1 + s) X1 + 0.3 X2^2 + (2 - s) + noise with X2 correlated to X1.
    const int nbSimul = 20000;
    const auto particles = correlatedParticles(nbSimul);
    std::mt19937 gen(11);
    std::normal_distribution<double> noise;
    // Affine in s, so linear interpolation between grid points adds no error of its own. At x =
    // (0.5, 1) it is 2.3 for s = 1 and 1.8 for s = 2, and at s = 1.5 it is 2.05, their average.
    const auto expectation = [](double s, double x1, double x2) { return (1. + s) * x1 + 0.3 * x2 * x2 + 2. - s; };
    // One row per simulation and one column per point of the s grid.
    Eigen::ArrayXXd values(nbSimul, 5);
    for (int is = 0; is < nbSimul; ++is)
        for (int ip = 0; ip < 5; ++ip)
            values(is, ip) = expectation(ip, (*particles)(0, is), (*particles)(1, is)) + noise(gen);
    const auto regressor = std::make_shared<LocalGridKernelRegression>(false, particles, 0.05, 0.5);
    // Four steps of 1 from 0 give the points 0 to 4, which must match the five columns of values
    // in number and order.
    const auto grid = std::make_shared<Murvex::RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                                 Eigen::ArrayXi::Constant(1, 4));
    const Murvex::ContinuationValue continuation(grid, regressor, values);
    // About 1000 particles per window and unit noise: a standard error near
    // 0.03 in the bulk, plus the smoothing bias of the curvature and the
    // corner averaging between grid points (which grows with the grid
    // spacing, hence a fine grid); 0.15 covers them with room.
    const double tolerance = 0.15;
    // One value on a grid point and two between grid points, all inside [0, 4].
    for (double s : {0., 1.5, 3.25}) {
        for (const Eigen::Array2d& x : {Eigen::Array2d(-0.8, -0.5), Eigen::Array2d(0., 0.), Eigen::Array2d(0.5, 1.),
                                        Eigen::Array2d(1., 0.2)}) {
            EXPECT_NEAR(continuation.getValue(Eigen::ArrayXd::Constant(1, s), x), expectation(s, x(0), x(1)),
                        tolerance)
                << "s = " << s << ", x = " << x.transpose();
        }
        // The points above lie in the bulk; this also takes in the outer particles, where windows
        // are one-sided. Averaging over all simulations lets single errors there exceed the bound,
        // which can then be tighter than the tolerance at a point.
        const Eigen::ArrayXd all = continuation.getAllSimulations(Eigen::ArrayXd::Constant(1, s));
        double error = 0.;
        for (int is = 0; is < nbSimul; ++is)
            error += std::abs(all(is) - expectation(s, (*particles)(0, is), (*particles)(1, is)));
        EXPECT_LT(error / nbSimul, 0.1) << "s = " << s;

    }
}
