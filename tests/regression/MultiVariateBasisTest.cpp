/*
 * Checks the parts of a multivariate polynomial basis from the bottom up: one-dimensional
 * families, then the generator that lists exponents by total degree, then the basis that
 * multiplies family values according to those exponents. Each row of an exponent table is one
 * function and each column one dimension, and the coefficients of getValue follow the row order,
 * so that order is tested as part of the contract. References are computed separately by
 * recurrences, trigonometry or binomial counts. Exact comparisons depend on the order of the
 * operations as well as on the formula.
 */
#include "regression/MultiVariateBasis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regression/ComputeDegree.h"
#include "regression/Polynomials.h"
#include "tests/common/ExpectThrow.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace Murvex {
namespace {

using test::throwsMessage;

// Relative rounding of two evaluation orders over a dozen terms.
constexpr double kPolynomialTolerance = 1e-12;

// The number of columns is passed separately because an empty list cannot supply it: rows(2, {})
// has 0 rows and still 2 columns. Each inner list needs at least nbColumns entries, as the copy
// does not check their length.
ExponentTable rows(int nbColumns, const std::vector<std::vector<int>>& entries) {
    ExponentTable table(static_cast<Eigen::Index>(entries.size()), nbColumns);
    for (std::size_t ir = 0; ir < entries.size(); ++ir)
        for (int id = 0; id < nbColumns; ++id)
            table(static_cast<Eigen::Index>(ir), id) = entries[ir][id];
    return table;
}

// Plain three-term recurrences from degree 0, a reference independent of the
// closed forms.
double hermiteByRecurrence(double x, int n) {
    // The pair starts at degrees 0 and 1. After step k, current holds degree k + 1, so the loop
    // stops at degree n and does not run for n = 1. For n = 2 the single step gives x * x - 1.
    double previous = 1., current = x;
    if (n == 0)
        return previous;
    for (int k = 1; k < n; ++k) {
        const double next = x * current - k * previous;
        previous = current;
        current = next;
    }
    return current;
}

TEST(Polynomials, HermiteAboveSevenFollowsTheRecurrence) {
    const Hermite hermite;
    for (const double x : {-1.7, 0.3, 2.5}) {
        // Exact equality fixes how the value is computed: degree 8 must come from x * H7 - 7 * H6
        // in this form. An expanded polynomial for degree 8 would be equal in theory but could
        // differ in the last bits.
        EXPECT_EQ(hermite.value(x, 8), x * hermite.value(x, 7) - 7 * hermite.value(x, 6)) << "x = " << x;
        EXPECT_EQ(hermite.value(x, 9), x * hermite.value(x, 8) - 8 * hermite.value(x, 7)) << "x = " << x;
    }
}

TEST(Polynomials, TchebychevAboveSevenFollowsTheRecurrence) {
    const Tchebychev tchebychev;
    // An independent value: 0.5 is the cosine of 60 degrees, and the cosine of 8 * 60 = 480
    // degrees is that of 120 degrees, -0.5.
    EXPECT_EQ(tchebychev.value(0.5, 8), -0.5);
    for (const double x : {-0.9, 0.2, 0.7})
        EXPECT_EQ(tchebychev.value(x, 9), 2 * x * tchebychev.value(x, 8) - tchebychev.value(x, 7)) << "x = " << x;
}

TEST(Polynomials, ClosedFormsMatchTheirDefinitions) {
    const Hermite hermite;
    const Tchebychev tchebychev;
    for (int n = 0; n <= 12; ++n) {
        // The cosine formula holds only for x in [-1, 1], so the points stay inside. The Hermite
        // values are taken at 3 * x to reach a wider range.
        for (const double x : {-0.95, -0.4, 0., 0.35, 0.8}) {
            const double chebyshev = std::cos(n * std::acos(x));
            EXPECT_NEAR(tchebychev.value(x, n), chebyshev, 100 * kPolynomialTolerance)
                << "n = " << n << ", x = " << x;
            const double he = hermiteByRecurrence(3 * x, n);
            // Hermite values grow quickly with the degree, so the tolerance is relative once the
            // reference exceeds 1 in size and absolute below that, where a relative one would
            // become too strict near a root.
            EXPECT_NEAR(hermite.value(3 * x, n), he, kPolynomialTolerance * std::max(1., std::abs(he)))
                << "n = " << n << ", x = " << 3 * x;
        }
    }
}

TEST(Polynomials, CanonicalIsThePowerFunction) {
    const Canonical canonical;
    // Degree 0 is 1 at each x, including 0, where the convention 0^0 = 1 keeps the constant
    // function constant. The negative base with an odd power checks that the sign survives.
    EXPECT_EQ(canonical.value(0., 0), 1.);
    EXPECT_EQ(canonical.value(-3., 0), 1.);
    EXPECT_EQ(canonical.value(1.1, 2), 1.1 * 1.1);
    EXPECT_EQ(canonical.value(-2., 3), -8.);
}

struct TableCase {
    const char* name;
    int dimension;
    int degree;
    ExponentTable expected;
};

class DegreeSumTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(DegreeSumTable, ListsMultiIndicesInGradedOrder) {
    const TableCase& c = GetParam();
    const ExponentTable table = ComputeDegreeSum()(c.dimension, c.degree);
    // The sizes are asserted first, since Eigen requires equal shapes for the element-wise
    // comparison. For an empty table that comparison is trivially true, so the sizes are then the
    // whole test.
    ASSERT_EQ(table.rows(), c.expected.rows());
    ASSERT_EQ(table.cols(), c.dimension);
    EXPECT_TRUE((table == c.expected).all()) << table;
}

// Rows go by rising total degree and, within a total, by falling last exponent, with the remaining
// dimensions ordered the same way. In three dimensions (1, 0, 1) therefore precedes (0, 2, 0),
// which plain lexicographic order would reverse. Degree -1 is accepted and means no function at
// all.
INSTANTIATE_TEST_SUITE_P(
    Examples, DegreeSumTable,
    ::testing::Values(TableCase{"OneDimensionDegreeThree", 1, 3, rows(1, {{0}, {1}, {2}, {3}})},
                      TableCase{"TwoDimensionsDegreeTwo", 2, 2,
                                rows(2, {{0, 0}, {0, 1}, {1, 0}, {0, 2}, {1, 1}, {2, 0}})},
                      TableCase{"ThreeDimensionsDegreeTwo", 3, 2,
                                rows(3, {{0, 0, 0},
                                         {0, 0, 1},
                                         {0, 1, 0},
                                         {1, 0, 0},
                                         {0, 0, 2},
                                         {0, 1, 1},
                                         {1, 0, 1},
                                         {0, 2, 0},
                                         {1, 1, 0},
                                         {2, 0, 0}})},
                      TableCase{"DegreeZeroIsTheConstant", 2, 0, rows(2, {{0, 0}})},
                      TableCase{"DegreeMinusOneIsEmpty", 2, -1, rows(2, {})},
                      TableCase{"OneDimensionDegreeMinusOneIsEmpty", 1, -1, rows(1, {})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DegreeSum, CountsBinomialRowsInNonDecreasingTotal) {
    for (int dimension = 1; dimension <= 5; ++dimension) {
        for (int degree = 0; degree <= 5; ++degree) {
            const ExponentTable table = ComputeDegreeSum()(dimension, degree);
            // The expected count is the binomial of dimension + degree over dimension. Each
            // division is exact because the product so far covers i consecutive integers:
            // dimension 2 and degree 3 give 4, then 4 * 5 / 2 = 10.
            long binomial = 1;
            for (int i = 1; i <= dimension; ++i)
                binomial = binomial * (degree + i) / i;
            ASSERT_EQ(table.rows(), binomial) << "d = " << dimension << ", degree = " << degree;
            EXPECT_TRUE((table >= 0).all());
            for (Eigen::Index ir = 1; ir < table.rows(); ++ir)
                EXPECT_LE(table.row(ir - 1).sum(), table.row(ir).sum()) << "row " << ir;
        }
    }
}

struct BadTableCase {
    const char* name;
    int dimension;
    int degree;
    const char* message;
};

class DegreeSumRefuses : public ::testing::TestWithParam<BadTableCase> {};

TEST_P(DegreeSumRefuses, ArgumentsThatCannotEnd) {
    const BadTableCase& c = GetParam();
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { ComputeDegreeSum()(c.dimension, c.degree); }, c.message));
}

// Degree -1 is the lowest accepted, so -2 is the first refused. For the row limit, three
// dimensions up to degree 3000 give 3003 * 3002 * 3001 / 6 = 4509005501 functions. The message
// states this number, so the count itself must not overflow an int.
INSTANTIATE_TEST_SUITE_P(
    Limits, DegreeSumRefuses,
    ::testing::Values(
        BadTableCase{"DimensionZero", 0, 2, "In ComputeDegree::operator(): dimension is 0, expected at least 1"},
        BadTableCase{"NegativeDimension", -3, 2, "In ComputeDegree::operator(): dimension is -3, expected at least 1"},
        BadTableCase{"DegreeBelowMinusOne", 2, -2, "In ComputeDegree::operator(): degree is -2, expected at least -1"},
        BadTableCase{"LargestIntDegree", 1, 2147483647,
                     "In ComputeDegree::operator(): degree is 2147483647, its exponents do not fit in an int"},
        BadTableCase{"RowsBeyondInt", 3, 3000,
                     "In ComputeDegree::operator(): 4509005501 functions in 3 dimensions up to degree 3000, more "
                     "than an int counts"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComputeDegreeSum, ManyDimensionsNeedNoDeepRecursion) {
    // Degree 0 leaves a single row of zeros however many dimensions there are. Recursing once per
    // dimension would go 20000 calls deep for that one row.
    const ExponentTable table = ComputeDegreeSum()(20000, 0);
    ASSERT_EQ(table.rows(), 1);
    ASSERT_EQ(table.cols(), 20000);
    EXPECT_EQ(table.row(0).sum(), 0);
}

TEST(ComputeDegreeSum, CountsTheFunctionsWithoutBuildingTheTable) {
    // The third argument is a limit: a count up to it is returned exactly, a larger one as limit +
    // 1. A caller can thus detect an excess without the full count having to fit in an int.
    EXPECT_EQ(nbTotalDegreeFunctions(2, 2, 1000), 6);
    EXPECT_EQ(nbTotalDegreeFunctions(3, 2, 1000), 10);
    EXPECT_EQ(nbTotalDegreeFunctions(1, -1, 1000), 0);
    // 1003 * 1002 * 1001 / 6 = 167668501 is below the limit and returned exactly. The next two
    // cases exceed theirs and return 100001 and 2147483647, the latter being the largest int, so a
    // limit of 2147483646 is the highest whose successor still fits.
    EXPECT_EQ(nbTotalDegreeFunctions(1000, 3, 2147483646), 167668501);
    EXPECT_EQ(nbTotalDegreeFunctions(1000000, 3, 100000), 100001) << "stops past the limit";
    EXPECT_EQ(nbTotalDegreeFunctions(3, 2147483646, 2147483646), 2147483647);
    for (int dimension = 1; dimension <= 4; ++dimension)
        for (int degree = 0; degree <= 5; ++degree)
            EXPECT_EQ(nbTotalDegreeFunctions(dimension, degree, 100000), ComputeDegreeSum()(dimension, degree).rows())
                << dimension << " dimensions, degree " << degree;
}

TEST(MultiVariateBasis, BuiltFromGeneratorHasSparseExponentsWithoutZeros) {
    const MultiVariateBasis<Hermite> basis(ComputeDegreeSum(), 2, 2);
    EXPECT_EQ(basis.getDimension(), 2);
    EXPECT_EQ(basis.getNumberOfFunction(), 6);
    EXPECT_FALSE(basis.getFlag());
    EXPECT_TRUE((basis.getCentre() == Eigen::ArrayXd::Zero(2)).all());
    EXPECT_TRUE((basis.getScale() == Eigen::ArrayXd::Ones(2)).all());

    const MultiVariateBasis<Hermite>::SparseExponents& sparse = basis.getSparseExponents();
    ASSERT_EQ(sparse.rows(), 6);
    ASSERT_EQ(sparse.cols(), 2);
    // The constant row stores nothing, the row (1, 1) stores two entries and the other four rows
    // one each, which makes 6. A stored zero would add to this count without changing any
    // function.
    EXPECT_EQ(sparse.nonZeros(), 6);
    // (row, dimension, exponent) in storage order.
    const std::vector<std::array<int, 3>> expected = {{1, 1, 1}, {2, 0, 1}, {3, 1, 2}, {4, 0, 1}, {4, 1, 1}, {5, 0, 2}};
    std::vector<std::array<int, 3>> stored;
    // The outer index is the function and the inner one the dimension, so the loop visits the
    // factors of one function together. The expected list relies on this order.
    for (int k = 0; k < sparse.outerSize(); ++k)
        for (MultiVariateBasis<Hermite>::SparseExponents::InnerIterator it(sparse, k); it; ++it)
            stored.push_back({k, static_cast<int>(it.index()), it.value()});
    EXPECT_EQ(stored, expected);
}

TEST(MultiVariateBasis, DefaultIsEmpty) {
    const MultiVariateBasis<Canonical> basis;
    EXPECT_EQ(basis.getDimension(), 0);
    EXPECT_EQ(basis.getNumberOfFunction(), 0);
    EXPECT_EQ(basis.getExponents().size(), 0);
    EXPECT_EQ(basis.getSparseExponents().nonZeros(), 0);
    EXPECT_FALSE(basis.getFlag());
    EXPECT_EQ(basis.getCentre().size(), 0);
    EXPECT_EQ(basis.getScale().size(), 0);
}

TEST(MultiVariateBasis, MemberWiseFormKeepsEveryMemberAndShiftsAndScales) {
    const MultiVariateBasis<Canonical> built(ComputeDegreeSum(), 2, 1);
    const Eigen::ArrayXd centre = (Eigen::ArrayXd(2) << 1., -2.).finished();
    const Eigen::ArrayXd scale = (Eigen::ArrayXd(2) << 0.5, 3.).finished();
    // The centre and scale differ per dimension, so swapping the two dimensions or the two arrays
    // would change the values below. The copy is checked along with the original and then used for
    // the evaluations.
    const MultiVariateBasis<Canonical> basis(2, 3, built.getExponents(), built.getSparseExponents(), true, centre,
                                             scale);
    const MultiVariateBasis<Canonical> copy(basis);
    for (const MultiVariateBasis<Canonical>* b : {&basis, &copy}) {
        EXPECT_EQ(b->getDimension(), 2);
        EXPECT_EQ(b->getNumberOfFunction(), 3);
        EXPECT_TRUE((b->getExponents() == built.getExponents()).all());
        EXPECT_EQ(b->getSparseExponents().nonZeros(), 2);
        EXPECT_TRUE(b->getFlag());
        EXPECT_TRUE((b->getCentre() == centre).all());
        EXPECT_TRUE((b->getScale() == scale).all());
    }
    // Rows (0,0), (0,1), (1,0): 1, (x_1 + 2) * 3, (x_0 - 1) * 0.5.
    const Eigen::ArrayXd x = (Eigen::ArrayXd(2) << 5., 1.).finished();
    // The centre is subtracted before the scale multiplies: with x = (5, 1) the second function is
    // (1 + 2) * 3 = 9 and the third (5 - 1) * 0.5 = 2. The constant has no factor and stays 1.
    EXPECT_EQ(copy.getFunctionValue(0, x), 1.);
    EXPECT_EQ(copy.getFunctionValue(1, x), 9.);
    EXPECT_EQ(copy.getFunctionValue(2, x), 2.);
    const Eigen::ArrayXd coefficients = (Eigen::ArrayXd(3) << 1., 2., 3.).finished();
    EXPECT_EQ(copy.getValue(x, coefficients), 1. + 18. + 6.);
    // The coefficient count bounds the sum.
    EXPECT_EQ(copy.getValue(x, coefficients.head(2)), 19.);
}

TEST(MultiVariateBasis, FunctionIsTheProductOfItsFamilyFactors) {
    const MultiVariateBasis<Tchebychev> basis(ComputeDegreeSum(), 3, 3);
    const Tchebychev family;
    const Eigen::ArrayXd x = (Eigen::ArrayXd(3) << 0.3, -0.6, 0.9).finished();
    for (int k = 0; k < basis.getNumberOfFunction(); ++k) {
        double expected = 1.;
        for (int id = 0; id < 3; ++id)
            if (basis.getExponents()(k, id) != 0)
                expected *= family.value(x(id), basis.getExponents()(k, id));
        EXPECT_EQ(basis.getFunctionValue(k, x), expected) << "function " << k;
    }
}

} // namespace
} // namespace Murvex
