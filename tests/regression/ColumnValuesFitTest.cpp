/*
 * Checks that fitting many functions at once gives bit-identical coefficients however the values
 * are laid out in memory. The reference is the multiple fit, which takes one function per row; the
 * column fit under test takes one function per column, so inputs and results are transposed
 * between the two. The parameterised test runs this comparison for each listed regressor over
 * contiguous, C-ordered, strided and block views. Two separate tests cover the fallback through a
 * transposed copy and the refusal of a wrong row count.
 */
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "regression/ContinuationValue.h"
#include "regression/GlobalRegression.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "tests/common/ExpectThrow.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace Murvex {
namespace {

using test::throwsMessage;

// The refusal test at the end spells out 699 and 700 in its expected message, so a change here
// must be made there too.
constexpr int kNbSimul = 700;
// Must stay above 3, because the single-column check uses function 3.
constexpr int kNbFunction = 7;

using Strided = Eigen::Map<const Eigen::ArrayXXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;

// Holds a factory, so each regressor is built inside the running test and not at registration. The
// name becomes part of the test name, so it must be unique and use only characters GoogleTest
// accepts.
struct RegressorCase {
    const char* name;
    std::function<std::shared_ptr<BaseRegression>()> make;
};

// Must return the same numbers on each call: the fallback test builds two regressors from separate
// calls and compares their fits bit by bit.
std::shared_ptr<Eigen::ArrayXXd> particles(int dimension) { return test::uniformParticles(dimension, kNbSimul, 7); }

// Simulations x functions, with ties, zeros and signs.
Eigen::ArrayXXd columnValues() {
    Eigen::ArrayXXd values(kNbSimul, kNbFunction);
    const Eigen::ArrayXXd x = *particles(1);
    // Function 0 is all zeros. For the others the sine changes sign at every fifth simulation:
    // with j = 2, simulation 5 gives -sin(6x) + 0.2 and simulation 6 gives sin(6x) + 0.2.
    for (int j = 0; j < kNbFunction; ++j)
        for (int is = 0; is < kNbSimul; ++is)
            values(is, j) = j == 0 ? 0. : std::sin(3. * j * x(0, is)) * (is % 5 == 0 ? -1. : 1.) + 0.1 * j;
    return values;
}

// Stricter than ==, since 0.0 and -0.0 count as different. Expressions passed in are evaluated
// into contiguous arrays first, which makes data() usable, and the shape test keeps memcmp within
// both buffers.
bool sameBits(const Eigen::ArrayXXd& a, const Eigen::ArrayXXd& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           std::memcmp(a.data(), b.data(), sizeof(double) * static_cast<size_t>(a.size())) == 0;
}

class ColumnFit : public ::testing::TestWithParam<RegressorCase> {};

// Every layout of the same values gives the bits of the multiple fit of the
// transposed values, column by column.
TEST_P(ColumnFit, EveryLayoutGivesTheBitsOfTheTransposedMultipleFit) {
    const std::shared_ptr<BaseRegression> regressor = GetParam().make();
    const Eigen::ArrayXXd values = columnValues();
    // This 7 x 700 column-major buffer also backs the C-ordered view below: value (is, j) lies at
    // is * 7 + j, hence inner stride 7 and outer stride 1. It must outlive that view.
    const Eigen::ArrayXXd transposed = values.transpose();
    const Eigen::ArrayXXd expected = regressor->getCoordBasisFunctionMultiple(transposed).transpose();

    // C order: the values of one simulation side by side.
    const Strided cView(transposed.data(), kNbSimul, kNbFunction,
                        Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>(1, kNbFunction));
    // Both strides above one: every other row of a wider array.
    Eigen::ArrayXXd wide(2 * kNbSimul, kNbFunction + 2);
    // The huge filler makes a read from a wrong row or column show up in the coefficients.
    wide.setConstant(1e300);
    for (int j = 0; j < kNbFunction; ++j)
        for (int is = 0; is < kNbSimul; ++is)
            wide(2 * is, j + 1) = values(is, j);
    // The offset of 1400 skips the filler column. Value (is, j) lies at 1400 + 1400 j + 2 is, so
    // (3, 1) is element 2806, which is wide(6, 2).
    const Strided everyOther(wide.data() + 2 * kNbSimul, kNbSimul, kNbFunction,
                             Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>(2 * kNbSimul, 2));

    EXPECT_TRUE(sameBits(regressor->getCoordBasisFunctionMultipleColumns(values), expected)) << "column-major";
    EXPECT_TRUE(sameBits(regressor->getCoordBasisFunctionMultipleColumns(cView), expected)) << "C order";
    EXPECT_TRUE(sameBits(regressor->getCoordBasisFunctionMultipleColumns(everyOther), expected)) << "strided";

    // A block of columns and a single column give the same columns.
    Eigen::ArrayXXd padded(kNbSimul, kNbFunction + 3);
    padded.setConstant(-1e300);
    // Two filler columns stay before the block and one after it.
    padded.middleCols(2, kNbFunction) = values;
    EXPECT_TRUE(sameBits(regressor->getCoordBasisFunctionMultipleColumns(padded.middleCols(2, kNbFunction)), expected))
        << "block";
    // The reference is a fresh fit of row 3 alone, so this also covers a multiple fit of a single
    // function.
    EXPECT_TRUE(sameBits(regressor->getCoordBasisFunctionMultipleColumns(values.col(3)),
                         regressor->getCoordBasisFunctionMultiple(transposed.row(3)).transpose()))
        << "one column";

    // The continuation value holds the same table.
    const ContinuationValue value(nullptr, regressor, cView);
    // The constructor receives the C-ordered view, so its own fit has to respect the strides as
    // well.
    EXPECT_TRUE(sameBits(value.getValues(), expected));
}

// In the singular case 30 meshes in each of two dimensions make 900 cells for 700 particles, so at
// least 200 cells are empty.
INSTANTIATE_TEST_SUITE_P(
    Regressors, ColumnFit,
    ::testing::Values(
        RegressorCase{"LocalLinear1D",
                      [] { return std::make_shared<LocalLinearRegression>(false, particles(1), Eigen::ArrayXi::Constant(1, 6)); }},
        RegressorCase{"LocalLinear2D",
                      [] { return std::make_shared<LocalLinearRegression>(false, particles(2), Eigen::ArrayXi::Constant(2, 4)); }},
        RegressorCase{"LocalLinear4D",
                      [] { return std::make_shared<LocalLinearRegression>(false, particles(4), Eigen::ArrayXi::Constant(4, 2)); }},
        // More cells than particles can fill: empty and singular cells.
        RegressorCase{"LocalLinearSingularCells",
                      [] { return std::make_shared<LocalLinearRegression>(false, particles(2), Eigen::ArrayXi::Constant(2, 30)); }},
        RegressorCase{"LocalConst2D",
                      [] { return std::make_shared<LocalConstRegression>(false, particles(2), Eigen::ArrayXi::Constant(2, 5)); }},
        RegressorCase{"LocalLinearMeanOnly",
                      [] { return std::make_shared<LocalLinearRegression>(true, particles(1), Eigen::ArrayXi::Constant(1, 6)); }},
        RegressorCase{"GlobalHermite2D", [] { return std::make_shared<GlobalRegression<Hermite>>(false, particles(2), 3); }},
        RegressorCase{"GlobalCanonicalMeanOnly",
                      [] { return std::make_shared<GlobalRegression<Canonical>>(true, particles(1), 2); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A regressor without the side interface fits a transposed copy through its
// virtual multiple fit, so a subclass's own fit is what runs.
TEST(ColumnFitDefault, GoesThroughTheVirtualMultipleFit) {
    // The factor of 2 marks results that came through the override; a column fit that bypassed it
    // would return coefficients half as large. Doubling is exact in binary floating point barring
    // overflow, so comparing bits remains valid.
    class Scaled : public LocalConstRegression {
    public:
        using LocalConstRegression::LocalConstRegression;
        Eigen::ArrayXXd getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const override {
            return 2. * LocalConstRegression::getCoordBasisFunctionMultiple(values);
        }
        // Hides the in-place fit: the default must be taken.
        Eigen::ArrayXXd fitColumns(const ColumnValues& values) const override { return fitTransposedCopy(values); }
    };
    const Scaled regressor(false, particles(1), Eigen::ArrayXi::Constant(1, 3));
    const Eigen::ArrayXXd values = columnValues();
    // Uses a plain regressor with the same mesh and doubles its result outside, so the expected
    // value does not depend on the override.
    const Eigen::ArrayXXd expected = 2. * LocalConstRegression(false, particles(1), Eigen::ArrayXi::Constant(1, 3))
                                              .getCoordBasisFunctionMultiple(values.transpose())
                                              .transpose();
    EXPECT_TRUE(sameBits(regressor.getCoordBasisFunctionMultipleColumns(values), expected));
}

TEST(ColumnFitChecks, RefusesValuesWithoutOneRowPerSimulation) {
    const LocalLinearRegression regressor(false, particles(1), Eigen::ArrayXi::Constant(1, 3));
    // One row too few must raise an exception instead of a fit. The message reports both counts
    // and names the concrete regressor class.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.getCoordBasisFunctionMultipleColumns(Eigen::ArrayXXd::Zero(kNbSimul - 1, 2)); },
        "In LocalLinearRegression::getCoordBasisFunctionMultipleColumns: 699 values per function, the regressor "
        "has 700 simulations"));
}

} // namespace
} // namespace Murvex
