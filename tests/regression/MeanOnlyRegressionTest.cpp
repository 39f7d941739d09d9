/*
 * Runs one set of checks on seven regressors built in mean-only mode, where the single coefficient
 * is the average of the simulated values. A factory specialisation per type absorbs the differing
 * constructor arguments and returns a base pointer, so the typed test body is the same for them
 * all. The body regresses values to a coefficient, then feeds that coefficient back through the
 * evaluation and reconstruction calls, first for one function and then for several at once. A
 * clone is checked last.
 */
#include <memory>

#include <gtest/gtest.h>

#include "regression/GlobalRegression.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "regression/LocalSameSizeConstRegression.h"
#include "regression/LocalSameSizeLinearRegression.h"
#include "regression/SparseRegression.h"
#include "regression/kernel/LocalGridKernelRegression.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace {

using Murvex::test::constantInterpolators;
using Murvex::test::lineParticles;

// How each regressor is built in mean-only mode on one-dimensional particles.
template <class Regression>
struct MeanOnlyFactory;

// The primary template is declared without a body, so a type added to Regressions without its own
// specialisation stops the build.
template <>
struct MeanOnlyFactory<Murvex::LocalConstRegression> {
    static std::shared_ptr<Murvex::BaseRegression> make(const std::shared_ptr<Eigen::ArrayXXd>& particles) {
        // Constant(1, 2) takes the size first and the value second: one entry equal to 2, matching
        // the single row of the particles.
        return std::make_shared<Murvex::LocalConstRegression>(true, particles, Eigen::ArrayXi::Constant(1, 2));
    }
};

template <>
struct MeanOnlyFactory<Murvex::LocalLinearRegression> {
    static std::shared_ptr<Murvex::BaseRegression> make(const std::shared_ptr<Eigen::ArrayXXd>& particles) {
        return std::make_shared<Murvex::LocalLinearRegression>(true, particles, Eigen::ArrayXi::Constant(1, 2));
    }
};

template <>
struct MeanOnlyFactory<Murvex::LocalSameSizeConstRegression> {
    static std::shared_ptr<Murvex::BaseRegression> make(const std::shared_ptr<Eigen::ArrayXXd>& particles) {
        return std::make_shared<Murvex::LocalSameSizeConstRegression>(true, particles, Eigen::ArrayXd::Zero(1),
                                                                      Eigen::ArrayXd::Ones(1),
                                                                      Eigen::ArrayXi::Constant(1, 2));
    }
};

template <>
struct MeanOnlyFactory<Murvex::LocalSameSizeLinearRegression> {
    static std::shared_ptr<Murvex::BaseRegression> make(const std::shared_ptr<Eigen::ArrayXXd>& particles) {
        return std::make_shared<Murvex::LocalSameSizeLinearRegression>(true, particles, Eigen::ArrayXd::Zero(1),
                                                                       Eigen::ArrayXd::Ones(1),
                                                                       Eigen::ArrayXi::Constant(1, 2));
    }
};

template <>
struct MeanOnlyFactory<Murvex::GlobalRegression<Murvex::Canonical>> {
    static std::shared_ptr<Murvex::BaseRegression> make(const std::shared_ptr<Eigen::ArrayXXd>& particles) {
        return std::make_shared<Murvex::GlobalRegression<Murvex::Canonical>>(true, particles, 2);
    }
};

template <>
struct MeanOnlyFactory<Murvex::LocalGridKernelRegression> {
    static std::shared_ptr<Murvex::BaseRegression> make(const std::shared_ptr<Eigen::ArrayXXd>& particles) {
        return std::make_shared<Murvex::LocalGridKernelRegression>(true, particles, 0.3, 0.5);
    }
};

template <>
struct MeanOnlyFactory<Murvex::SparseRegression> {
    static std::shared_ptr<Murvex::BaseRegression> make(const std::shared_ptr<Eigen::ArrayXXd>& particles) {
        return std::make_shared<Murvex::SparseRegression>(true, particles, 2, Eigen::ArrayXd::Ones(1), 1);
    }
};

template <class Regression>
class MeanOnlyRegression : public ::testing::Test {};

using Regressions = ::testing::Types<Murvex::LocalConstRegression, Murvex::LocalLinearRegression,
                                     Murvex::LocalSameSizeConstRegression, Murvex::LocalSameSizeLinearRegression,
                                     Murvex::GlobalRegression<Murvex::Canonical>, Murvex::LocalGridKernelRegression,
                                     Murvex::SparseRegression>;
// The suite must be bound to its type list before the first TYPED_TEST, which is then instantiated
// once per listed type.
TYPED_TEST_SUITE(MeanOnlyRegression, Regressions);

// The values sum to 12 over 4 simulations, so the mean is exactly 3 and can be compared without a
// tolerance. Averaging the lower and upper halves of the sorted particles separately would give
// 1.5 and 4.5, so a regressor that still localised its estimate would fail.
TYPED_TEST(MeanOnlyRegression, GivesThePlainMean) {
    const auto particles = lineParticles({0.3, 0.1, 0.7, 0.5});
    const std::shared_ptr<Murvex::BaseRegression> regressor = MeanOnlyFactory<TypeParam>::make(particles);
    Eigen::ArrayXd values(4);
    values << 1, 2, 3, 6;

    const Eigen::ArrayXd coefficients = regressor->getCoordBasisFunction(values);
    ASSERT_EQ(coefficients.size(), 1);
    EXPECT_EQ(coefficients(0), 3.);
    EXPECT_TRUE((regressor->getAllSimulations(values) == 3.).all());
    EXPECT_EQ(regressor->getAllSimulations(values).size(), 4);
    // The point 42 lies far outside the particles, which span 0.1 to 0.7: the mean must not depend
    // on where it is evaluated.
    EXPECT_EQ(regressor->getValue(Eigen::ArrayXd::Constant(1, 42.), coefficients), 3.);
    EXPECT_EQ(regressor->reconstructionASim(2, coefficients), 3.);
    const Eigen::ArrayXd rebuilt = regressor->reconstruction(coefficients);
    EXPECT_EQ(rebuilt.size(), 4);
    EXPECT_TRUE((rebuilt == 3.).all());
    // One coefficient needs one interpolator. It returns 5 whatever point it receives, and the
    // constant function multiplies it by 1, so the result is 5.
    EXPECT_EQ(regressor->getAValue(Eigen::ArrayXd::Constant(1, 0.2), Eigen::ArrayXd::Constant(1, 9.),
                                   constantInterpolators(Eigen::ArrayXd::Constant(1, 5.))),
              5.);

    Eigen::ArrayXXd several(2, 4);
    // Each row is a separate function of the same four simulations. The second sums to -4, giving
    // a mean of -1, so swapped or mixed rows are noticed.
    several << 1, 2, 3, 6,  //
        -4, 0, 0, 0;
    const Eigen::ArrayXXd means = regressor->getCoordBasisFunctionMultiple(several);
    ASSERT_EQ(means.rows(), 2);
    ASSERT_EQ(means.cols(), 1);
    EXPECT_EQ(means(0, 0), 3.);
    EXPECT_EQ(means(1, 0), -1.);
    const Eigen::ArrayXXd all = regressor->getAllSimulationsMultiple(several);
    ASSERT_EQ(all.rows(), 2);
    ASSERT_EQ(all.cols(), 4);
    EXPECT_TRUE((all.row(0) == 3.).all());
    EXPECT_TRUE((all.row(1) == -1.).all());
    const Eigen::ArrayXXd rebuiltSeveral = regressor->reconstructionMultiple(means);
    ASSERT_EQ(rebuiltSeveral.cols(), 4);
    EXPECT_TRUE((rebuiltSeveral.row(1) == -1.).all());

    // A clone keeps the flag and shares the particles.
    const std::shared_ptr<Murvex::BaseRegression> copy = regressor->clone();
    // Comparing shared pointers compares addresses, so an equal but separate copy of the particles
    // would fail here.
    EXPECT_EQ(copy->getParticles(), particles);
    EXPECT_EQ(copy->getCoordBasisFunction(values)(0), 3.);
}

} // namespace
