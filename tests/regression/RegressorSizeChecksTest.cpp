/*
 * Drives several regressors through one table of named factories and checks which exception type
 * comes back for bad sizes, indices and pointers. The test builds each table entry twice on the
 * same 50 one-dimensional particles, once as an ordinary regression and once mean-only. The wrong
 * sizes are derived from the particle count and from the regressor's own function count, and the
 * mode and the entry's flag decide which groups of checks apply.
 */
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regression/GlobalRegression.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "regression/LocalSameSizeConstRegression.h"
#include "regression/LocalSameSizeLinearRegression.h"
#include "regression/SparseRegression.h"
#include "regression/kernel/LocalGridKernelRegression.h"
#include "tests/regression/RegressionTestHelpers.h"

// Every regressor refuses arguments that would be read out of bounds itself,
// so that a C++ caller meets a refusal as Python does. A global regressor
// reads a prefix of longer points and of the simulations and sums the
// coefficients given, so only the local ones are held to exact sizes.
namespace {

using Murvex::BaseRegression;
using Regressor = std::shared_ptr<BaseRegression>;
using Maker = std::function<Regressor(bool, const std::shared_ptr<Eigen::ArrayXXd>&)>;

struct Case {
    std::string name;
    // False skips the checks on value counts and coordinates, and leaves the empty-coefficient
    // checks to the mean-only run.
    bool exactSizes;
    Maker make;
};

// The table is a function-local static, built on the first call, so the references bound in the
// test loop stay valid.
const std::vector<Case>& makers() {
    static const std::vector<Case> table = {
        {"LocalConst", true,
         [](bool mean, const auto& p) {
             // Constant(1, 2) is an array of length 1 holding 2: one entry per particle dimension,
             // not two.
             return std::make_shared<Murvex::LocalConstRegression>(mean, p, Eigen::ArrayXi::Constant(1, 2));
         }},
        {"LocalLinear", true,
         [](bool mean, const auto& p) {
             return std::make_shared<Murvex::LocalLinearRegression>(mean, p, Eigen::ArrayXi::Constant(1, 2));
         }},
        {"LocalSameSizeConst", true,
         [](bool mean, const auto& p) {
             return std::make_shared<Murvex::LocalSameSizeConstRegression>(
                 mean, p, Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Constant(1, 0.5), Eigen::ArrayXi::Constant(1, 2));
         }},
        {"LocalSameSizeLinear", true,
         [](bool mean, const auto& p) {
             return std::make_shared<Murvex::LocalSameSizeLinearRegression>(
                 mean, p, Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Constant(1, 0.5), Eigen::ArrayXi::Constant(1, 2));
         }},
        {"GlobalHermite", false,
         [](bool mean, const auto& p) { return std::make_shared<Murvex::GlobalRegression<Murvex::Hermite>>(mean, p, 2); }},
        {"Sparse", true,
         [](bool mean, const auto& p) {
             return std::make_shared<Murvex::SparseRegression>(mean, p, 2, Eigen::ArrayXd::Ones(1), 1);
         }},
        {"Kernel", true,
         [](bool mean, const auto& p) { return std::make_shared<Murvex::LocalGridKernelRegression>(mean, p, 0.3, 0.5); }},
    };
    return table;
}

TEST(RegressorSizeChecks, EveryRegressorRefusesArgumentsOfTheWrongSize) {
    const auto particles = Murvex::test::uniformParticles(1, 50);
    for (const bool mean : {false, true}) {
        for (const auto& [name, exactSizes, make] : makers()) {
            SCOPED_TRACE(name + (mean ? " mean-only" : ""));
            const Regressor r = make(mean, particles);
            // Asking the regressor for its function count keeps the wrong sizes below independent
            // of the basis used.
            const int nbFunction = r->getNumberOfFunction();
            // One value fewer than the 50 particles, the smallest shortfall a size check can miss.
            const Eigen::ArrayXd fewValues = Eigen::ArrayXd::Ones(49);
            const Eigen::ArrayXd coefficients = Eigen::ArrayXd::Ones(nbFunction);
            // The argument is a length here, so this is an empty array and not one coefficient
            // equal to zero.
            const Eigen::ArrayXd noCoefficient(0);
            if (!mean) {
                EXPECT_THROW(r->reconstruction(Eigen::ArrayXd::Ones(nbFunction + 1)), std::invalid_argument);
                EXPECT_THROW(r->reconstructionMultiple(Eigen::ArrayXXd::Ones(2, nbFunction + 1)),
                             std::invalid_argument);
                // Valid simulations are 0 to 49, so 50 and -1 are the nearest indices outside on
                // either side. The coefficients have the right size, which leaves the index as the
                // sole reason to refuse, and a bad index is reported as out_of_range rather than
                // invalid_argument.
                EXPECT_THROW(r->reconstructionASim(50, coefficients), std::out_of_range);
                EXPECT_THROW(r->reconstructionASim(-1, coefficients), std::out_of_range);
            }
            if (!mean && exactSizes) {
                EXPECT_THROW(r->getCoordBasisFunction(fewValues), std::invalid_argument);
                EXPECT_THROW(r->getAllSimulations(fewValues), std::invalid_argument);
                EXPECT_THROW(r->getCoordBasisFunctionMultiple(Eigen::ArrayXXd::Ones(2, 49)), std::invalid_argument);
                EXPECT_THROW(r->getAllSimulationsMultiple(Eigen::ArrayXXd::Ones(2, 49)), std::invalid_argument);
                // Three coordinates are passed for one-dimensional particles, with a correct
                // coefficient vector, so the refusal has to come from the point.
                EXPECT_THROW(r->getValue(Eigen::ArrayXd::Zero(3), coefficients), std::invalid_argument);
            }
            // A mean-only regressor still needs a coefficient to return, so the empty vector is
            // checked there for the global entry too. Simulation 0 exists, hence invalid_argument
            // and not out_of_range.
            if (mean || exactSizes) {
                EXPECT_THROW(r->reconstruction(noCoefficient), std::invalid_argument);
                EXPECT_THROW(r->reconstructionMultiple(Eigen::ArrayXXd::Ones(2, 0)), std::invalid_argument);
                EXPECT_THROW(r->reconstructionASim(0, noCoefficient), std::invalid_argument);
                EXPECT_THROW(r->getValue(Eigen::ArrayXd::Zero(1), noCoefficient), std::invalid_argument);
            }
            EXPECT_THROW(r->getAValue(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Zero(1), {}), std::invalid_argument);
            // Sizing the vector this way fills it with null pointers. Its length equals the
            // function count, so unlike the empty list above it is the entries that must be
            // refused.
            const std::vector<std::shared_ptr<Murvex::InterpolatorSpectral>> nulls(nbFunction);
            EXPECT_THROW(r->getAValue(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Zero(1), nulls), std::invalid_argument);
        }
    }
}

} // namespace
