/*
 * Runs seven regressor set-ups through one list of badly sized calls, with and without the mean
 * flag, and checks the exception type and often the exact message. The table from makers() pairs a
 * factory with the class name that the messages carry, so a single test body can compose every
 * expected text. All regressors are fitted on the same 50 one-dimensional particles, and the
 * expected counts follow from these and from getNumberOfFunction().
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
#include "tests/common/ExpectThrow.h"
#include "tests/regression/RegressionTestHelpers.h"

// Every regressor refuses arguments of the wrong size itself, with one rule
// and one message each, so that a C++ caller meets a refusal as Python does:
// one value per simulation and one coordinate per dimension, in mean-only
// mode as without it, and getNumberOfFunction() coefficients, at least one on
// the mean path (which reads coefficient 0 only).
namespace {

using Murvex::BaseRegression;
using Murvex::test::throwsMessage;
using Regressor = std::shared_ptr<BaseRegression>;
using Maker = std::function<Regressor(bool, const std::shared_ptr<Eigen::ArrayXXd>&)>;

// Two names are needed because they can differ: GlobalHermite labels the failure trace, while its
// messages say GlobalRegression without the template argument.
struct Case {
    std::string name;
    std::string className; ///< as the messages name it
    Maker make;
};

// Built once, on the first call, and returned by reference. The factories pass arrays of size 1,
// so they accept one-dimensional particles only.
const std::vector<Case>& makers() {
    static const std::vector<Case> table = {
        {"LocalConst", "LocalConstRegression",
         [](bool mean, const auto& p) {
             return std::make_shared<Murvex::LocalConstRegression>(mean, p, Eigen::ArrayXi::Constant(1, 2));
         }},
        {"LocalLinear", "LocalLinearRegression",
         [](bool mean, const auto& p) {
             return std::make_shared<Murvex::LocalLinearRegression>(mean, p, Eigen::ArrayXi::Constant(1, 2));
         }},
        {"LocalSameSizeConst", "LocalSameSizeConstRegression",
         [](bool mean, const auto& p) {
             // Two steps of 0.5 from 0 cover [0, 1), the interval the particles are drawn from.
             return std::make_shared<Murvex::LocalSameSizeConstRegression>(
                 mean, p, Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Constant(1, 0.5), Eigen::ArrayXi::Constant(1, 2));
         }},
        {"LocalSameSizeLinear", "LocalSameSizeLinearRegression",
         [](bool mean, const auto& p) {
             return std::make_shared<Murvex::LocalSameSizeLinearRegression>(
                 mean, p, Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Constant(1, 0.5), Eigen::ArrayXi::Constant(1, 2));
         }},
        {"GlobalHermite", "GlobalRegression",
         [](bool mean, const auto& p) { return std::make_shared<Murvex::GlobalRegression<Murvex::Hermite>>(mean, p, 2); }},
        {"Sparse", "SparseRegression",
         [](bool mean, const auto& p) {
             return std::make_shared<Murvex::SparseRegression>(mean, p, 2, Eigen::ArrayXd::Ones(1), 1);
         }},
        {"Kernel", "LocalGridKernelRegression",
         [](bool mean, const auto& p) { return std::make_shared<Murvex::LocalGridKernelRegression>(mean, p, 0.3, 0.5); }},
    };
    return table;
}

TEST(RegressorSizeChecks, EveryRegressorRefusesArgumentsOfTheWrongSize) {
    const auto particles = Murvex::test::uniformParticles(1, 50);
    for (const bool mean : {false, true}) {
        for (const auto& [name, className, make] : makers()) {
            // One body runs 14 combinations, so the trace tells which regressor and mode failed.
            SCOPED_TRACE(name + (mean ? " mean-only" : ""));
            const Regressor r = make(mean, particles);
            // Read in mean-only mode too, where it sizes the list of null interpolators at the
            // end.
            const int nbFunction = r->getNumberOfFunction();
            const std::string in = "In " + className + "::";
            const Eigen::ArrayXd coefficients = Eigen::ArrayXd::Ones(nbFunction);
            const Eigen::ArrayXd noCoefficient(0);
            // Common ending of the messages of reconstruction and reconstructionMultiple; each
            // call puts its own method name in front.
            const std::string more = std::to_string(nbFunction + 1) + " coefficients per function, the regressor has " +
                                     std::to_string(nbFunction) + " functions";
            // The modes part here because a count that is wrong for the full basis, such as
            // nbFunction + 1, is accepted on the mean path.
            if (!mean) {
                EXPECT_TRUE(throwsMessage<std::invalid_argument>(
                    [&] { r->reconstruction(Eigen::ArrayXd::Ones(nbFunction + 1)); }, in + "reconstruction: " + more));
                // Two functions with one coefficient too many: the message counts the columns, not
                // the 2 rows.
                EXPECT_TRUE(throwsMessage<std::invalid_argument>(
                    [&] { r->reconstructionMultiple(Eigen::ArrayXXd::Ones(2, nbFunction + 1)); },
                    in + "reconstructionMultiple: " + more));
                // One coefficient too few, so that both sides of the exact count are covered.
                EXPECT_TRUE(throwsMessage<std::invalid_argument>(
                    [&] { r->getValue(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(nbFunction - 1)); },
                    in + "getValue: " + std::to_string(nbFunction - 1) +
                        " coefficients per function, the regressor has " + std::to_string(nbFunction) + " functions"));
                // Simulations run from 0 to 49, so 50 is the first index outside. A bad index
                // throws out_of_range, a bad size invalid_argument.
                EXPECT_THROW(r->reconstructionASim(50, coefficients), std::out_of_range);
                EXPECT_THROW(r->reconstructionASim(-1, coefficients), std::out_of_range);
            } else {
                // The mean path reads coefficient 0, of its one coefficient or of a longer table.
                EXPECT_EQ(r->getValue(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Constant(1, 2.)), 2.);
                // A longer table is accepted, and its entries are not added up: a sum would give
                // 6.
                EXPECT_EQ(r->getValue(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Constant(3, 2.)), 2.);
                EXPECT_EQ(r->reconstruction(Eigen::ArrayXd::Constant(1, 2.)).size(), 50);
                EXPECT_TRUE(throwsMessage<std::invalid_argument>(
                    [&] { r->reconstruction(noCoefficient); },
                    in + "reconstruction: 0 coefficients per function, the mean needs one"));
            }
            // Values and points: the same refusal with and without the flag.
            const auto values = [](Eigen::Index nbValues) { return Eigen::ArrayXd::Ones(nbValues).eval(); };
            // One value too few, one too many, and none at all.
            for (const Eigen::Index nbValues : {49, 51, 0}) {
                const std::string count = std::to_string(nbValues) + " values per function, the regressor has 50 "
                                                                     "simulations";
                EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { r->getCoordBasisFunction(values(nbValues)); },
                                                                 in + "getCoordBasisFunction: " + count));
                EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { r->getAllSimulations(values(nbValues)); },
                                                                 in + "getAllSimulations: " + count));
                // Functions are rows here, so the refused count is the number of columns, not 2.
                EXPECT_TRUE(throwsMessage<std::invalid_argument>(
                    [&] { r->getCoordBasisFunctionMultiple(Eigen::ArrayXXd::Ones(2, nbValues)); },
                    in + "getCoordBasisFunctionMultiple: " + count));
                EXPECT_TRUE(throwsMessage<std::invalid_argument>(
                    [&] { r->getAllSimulationsMultiple(Eigen::ArrayXXd::Ones(2, nbValues)); },
                    in + "getAllSimulationsMultiple: " + count));
                // This variant takes one function per column, so the shape is turned round:
                // nbValues rows by 2 columns.
                EXPECT_THROW(r->getCoordBasisFunctionMultipleColumns(Eigen::ArrayXXd::Ones(nbValues, 2)),
                             std::invalid_argument);
            }
            // Valid coefficients for either mode, so that the refusals in the next loop can only
            // come from the point.
            const Eigen::ArrayXd valueCoefficients = mean ? Eigen::ArrayXd::Ones(1) : coefficients;
            const auto interpolators = Murvex::test::constantInterpolators(valueCoefficients);
            for (const Eigen::Index nbCoordinates : {2, 0}) {
                const Eigen::ArrayXd point = Eigen::ArrayXd::Zero(nbCoordinates);
                const std::string count = std::to_string(nbCoordinates) + " coordinates, the regressor has dimension 1";
                EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { r->getValue(point, valueCoefficients); },
                                                                 in + "getValue: " + count));
                // The second point and the interpolators fit the regressor; the coordinates are
                // the only mismatch.
                EXPECT_THROW(r->getAValue(point, Eigen::ArrayXd::Zero(1), interpolators), std::invalid_argument);
            }
            // An empty set of coefficients is refused in both modes, so these calls stand outside
            // the branches above.
            EXPECT_THROW(r->reconstruction(noCoefficient), std::invalid_argument);
            EXPECT_THROW(r->reconstructionMultiple(Eigen::ArrayXXd::Ones(2, 0)), std::invalid_argument);
            // Simulation 0 exists, so the exception must be the one for sizes and not
            // out_of_range.
            EXPECT_THROW(r->reconstructionASim(0, noCoefficient), std::invalid_argument);
            EXPECT_THROW(r->getValue(Eigen::ArrayXd::Zero(1), noCoefficient), std::invalid_argument);
            EXPECT_THROW(r->getAValue(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Zero(1), {}), std::invalid_argument);
            // The vector has the right length but each pointer is null, so counting the
            // interpolators is not enough to refuse it.
            const std::vector<std::shared_ptr<Murvex::InterpolatorSpectral>> nulls(nbFunction);
            EXPECT_THROW(r->getAValue(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Zero(1), nulls), std::invalid_argument);
        }
    }
}

} // namespace
