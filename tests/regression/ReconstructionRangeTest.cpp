/*
 * Checks that rebuilding a range of simulations gives exactly the columns obtained by rebuilding
 * all of them, for six regressor set-ups run through one parameterized suite. Each case holds a
 * factory: a test draws seeded particles, hands them to it and works on the result through the
 * BaseRegression interface. A range is a first simulation and a count. Ranges that leave the
 * simulations must throw, and the text of that exception is pinned on one Hermite regressor.
 */
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "regression/BaseRegression.h"
#include "regression/GlobalRegression.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "regression/LocalSameSizeLinearRegression.h"
#include "tests/common/ExpectThrow.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace Murvex {
namespace {

using test::throwsMessage;

// The literal ranges below need at least 747 simulations, since {130, 617} ends there.
constexpr int kNbSimul = 1000;

// Holds a factory rather than a built regressor, so each test fits its own. The name becomes the
// suffix of the test name, so it must be unique and made of letters and digits.
struct RangeCase {
    const char* name;
    std::function<std::shared_ptr<BaseRegression>(const std::shared_ptr<Eigen::ArrayXXd>&)> make;
};

class ReconstructionRange : public ::testing::TestWithParam<RangeCase> {};

// A range of simulations has the bits of the same columns of the whole
// reconstruction, whether it covers part of a block or cell, all of them or none.
TEST_P(ReconstructionRange, GivesTheColumnsOfTheWholeReconstruction) {
    const auto particles = test::uniformParticles(2, kNbSimul, 42, -1., 1.);
    const std::shared_ptr<BaseRegression> regressor = GetParam().make(particles);
    // One row per function and one column per simulation. The rows have different exponents, so a
    // mix-up of functions would show.
    Eigen::ArrayXXd values(3, kNbSimul);
    for (int ir = 0; ir < 3; ++ir)
        values.row(ir) = (particles->row(0) * (ir + 1.)).exp() + particles->row(1).square();
    const Eigen::ArrayXXd coefficients = regressor->getCoordBasisFunctionMultiple(values);
    const Eigen::ArrayXXd whole = regressor->reconstructionMultiple(coefficients);
    // Pairs are first and count, not first and last: {130, 617} covers simulations 130 to 746.
    // {500, 0} asks for none and must return 3 rows by 0 columns.
    const int ranges[][2] = {{0, kNbSimul}, {0, 1}, {3, 200}, {130, 617}, {kNbSimul - 1, 1}, {500, 0}};
    for (const auto& range : ranges) {
        const Eigen::ArrayXXd part = regressor->reconstructionMultipleRange(coefficients, range[0], range[1]);
        ASSERT_EQ(part.rows(), 3);
        ASSERT_EQ(part.cols(), range[1]);
        // Exact equality, with no tolerance. For the empty range all() holds trivially, so the two
        // size assertions carry that case.
        EXPECT_TRUE((part == whole.middleCols(range[0], range[1])).all())
            << "simulations from " << range[0] << ", " << range[1] << " of them";
    }
}

TEST_P(ReconstructionRange, RefusesARangeOutsideTheSimulations) {
    const std::shared_ptr<BaseRegression> regressor =
        GetParam().make(test::uniformParticles(2, kNbSimul, 42, -1., 1.));
    // The coefficients have the right size, so a refusal can only come from the range.
    const Eigen::ArrayXXd coefficients = Eigen::ArrayXXd::Ones(1, regressor->getNumberOfFunction());
    EXPECT_THROW(regressor->reconstructionMultipleRange(coefficients, -1, 2), std::out_of_range);
    // The first simulation, 999, is valid; the end, 999 + 2 = 1001, is not.
    EXPECT_THROW(regressor->reconstructionMultipleRange(coefficients, kNbSimul - 1, 2), std::out_of_range);
    EXPECT_THROW(regressor->reconstructionMultipleRange(coefficients, 0, -1), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(
    Regressors, ReconstructionRange,
    ::testing::Values(
        RangeCase{"Hermite",
                  [](const auto& particles) {
                      return std::make_shared<GlobalRegression<Hermite>>(false, particles, 3);
                  }},
        RangeCase{"Canonical",
                  [](const auto& particles) {
                      return std::make_shared<GlobalRegression<Canonical>>(false, particles, 4);
                  }},
        RangeCase{"LocalLinear",
                  [](const auto& particles) {
                      return std::make_shared<LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(2, 4));
                  }},
        RangeCase{"LocalConst",
                  [](const auto& particles) {
                      return std::make_shared<LocalConstRegression>(false, particles, Eigen::ArrayXi::Constant(2, 3));
                  }},
        RangeCase{"MeanOnly",
                  [](const auto& particles) {
                      return std::make_shared<LocalLinearRegression>(true, particles, Eigen::ArrayXi::Constant(2, 4));
                  }},
        RangeCase{"DefaultOfTheInterface",
                  [](const auto& particles) {
                      // Three steps of 2/3 from -1 end at 1, which covers the square the particles
                      // are drawn from.
                      return std::make_shared<LocalSameSizeLinearRegression>(
                          false, particles, Eigen::ArrayXd::Constant(2, -1.), Eigen::ArrayXd::Constant(2, 2. / 3.),
                          Eigen::ArrayXi::Constant(2, 3));
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReconstructionRange, NamesTheRangeAndTheSimulationsInItsMessage) {
    // Degree 2 in one dimension has three functions, hence the 1 x 3 coefficients. The message
    // gives the excluded end: 8 + 4 = 12.
    const GlobalRegression<Hermite> regressor(false, test::uniformParticles(1, 10), 2);
    EXPECT_TRUE(throwsMessage<std::out_of_range>(
        [&] { regressor.reconstructionMultipleRange(Eigen::ArrayXXd::Ones(1, 3), 8, 4); },
        "In GlobalRegression::reconstructionMultipleRange: simulations 8 to 12 are outside [0, 10)"));
}

} // namespace
} // namespace Murvex
