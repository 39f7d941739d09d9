/*
 * Checks the fast local linear kernel fit on a grid from its parts up to the whole. The first
 * tests compare the monomial lists and their index tables with lists written by hand and with
 * sizes for one to six dimensions. A small hand-made axis then gives grid values that can be
 * worked out on paper, including an empty window. Last, a slow particle-by-particle fit reads the
 * cells, windows and bandwidths of a real regressor and must agree with the fast sums on them, so
 * a difference points to the summation and not to the choice of windows.
 */
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "regression/kernel/GridKernelQueries.h"
#include "regression/kernel/GridKernelSetUp.h"
#include "regression/kernel/GridKernelSummation.h"
#include "regression/kernel/LocalGridKernelRegression.h"
#include "tests/regression/LocalGridKernelRegressionTestAccess.h"

namespace {

using KernelAccess = Murvex::LocalGridKernelRegressionTestAccess;

using Murvex::MonomialPair;
using Murvex::MonomialTriple;

// Takes six numbers, read as three (variable, power) factors in the order given. Nothing is sorted
// or merged here, so expected values have to be written in canonical order already: {0, 0, 0, 0,
// 1, 4} is 1 . 1 . x1^4.
MonomialTriple triple(std::vector<std::int64_t> f) {
    MonomialTriple m;
    for (int i = 0; i < 3; ++i) m.factors[i] = {f[2 * i], f[2 * i + 1]};
    return m;
}

MonomialPair pair(std::vector<std::int64_t> f) {
    MonomialPair m;
    for (int i = 0; i < 2; ++i) m.factors[i] = {f[2 * i], f[2 * i + 1]};
    return m;
}

// The table extents follow from the products looked up: Dim + 1 basis functions on each side and 2
// Dim + 1 terms of the weight (1, each x_j, each x_j^2). For Dim = 1 that makes 2 x 2 x 3 = 12
// matrix entries sharing 5 distinct monomials, and 2 x 3 = 6 second member entries sharing 4.
template <int Dim>
void expectListSizes(std::size_t nbMatrix, std::size_t nbSecond) {
    std::vector<MonomialTriple> matrix;
    Murvex::MatrixIndexTable matrixTable;
    Murvex::gridKernelMatrixMonomialsDim<Dim>(matrix, matrixTable);
    std::vector<MonomialPair> second;
    Murvex::SecondMemberIndexTable secondTable;
    Murvex::gridKernelSecondMemberMonomialsDim<Dim>(second, secondTable);
    EXPECT_EQ(matrix.size(), nbMatrix) << "d = " << Dim;
    EXPECT_EQ(second.size(), nbSecond) << "d = " << Dim;
    ASSERT_EQ(matrixTable.size(), static_cast<std::size_t>((Dim + 1) * (Dim + 1) * (2 * Dim + 1)));
    ASSERT_EQ(secondTable.size(), static_cast<std::size_t>((Dim + 1) * (2 * Dim + 1)));
    // Every product of the normal system is found in its list.
    for (int position : matrixTable) {
        EXPECT_GE(position, 0);
        EXPECT_LT(position, static_cast<int>(nbMatrix));
    }
    for (int position : secondTable) {
        EXPECT_GE(position, 0);
        EXPECT_LT(position, static_cast<int>(nbSecond));
    }
}

} // namespace

TEST(GridKernelMonomials, CanonicalFormMergesAndSortsFactors) {
    // The powers of the same variable add up, 1 + 1 + 2 = 4, and the two freed slots become (0, 0)
    // factors, which sort first.
    EXPECT_EQ(MonomialTriple::canonical({1, 1}, {1, 1}, {1, 2}), triple({0, 0, 0, 0, 1, 4}));
    EXPECT_EQ(MonomialTriple::canonical({2, 1}, {0, 0}, {1, 2}), triple({0, 0, 1, 2, 2, 1}));
    EXPECT_EQ(MonomialPair::canonical({0, 0}, {3, 2}), pair({0, 0, 3, 2}));
    EXPECT_EQ(MonomialPair::canonical({2, 1}, {1, 1}), pair({1, 1, 2, 1}));
}

TEST(GridKernelMonomials, ListsOfOneDimensionAndTheirTables) {
    std::vector<MonomialTriple> matrix;
    Murvex::MatrixIndexTable matrixTable;
    Murvex::gridKernelMatrixMonomialsDim<1>(matrix, matrixTable);
    // Two basis functions of degree at most 1 times a weight term of degree at most 2 reach each
    // power from 0 to 4, once in the list however many products give it.
    const std::vector<MonomialTriple> expectedMatrix = {triple({0, 0, 0, 0, 0, 0}), triple({0, 0, 0, 0, 1, 1}),
                                                        triple({0, 0, 0, 0, 1, 2}), triple({0, 0, 0, 0, 1, 3}),
                                                        triple({0, 0, 0, 0, 1, 4})};
    EXPECT_EQ(matrix, expectedMatrix);
    // Extents (2, 2, 3): [a][b][q] at (a x 2 + b) x 3 + q.
    EXPECT_EQ(matrixTable[(0 * 2 + 0) * 3 + 2], 2); // 1 . 1 . x^2
    EXPECT_EQ(matrixTable[(1 * 2 + 1) * 3 + 2], 4); // x . x . x^2
    EXPECT_EQ(matrixTable[(1 * 2 + 0) * 3 + 1], 2); // x . 1 . x

    std::vector<MonomialPair> second;
    Murvex::SecondMemberIndexTable secondTable;
    Murvex::gridKernelSecondMemberMonomialsDim<1>(second, secondTable);
    const std::vector<MonomialPair> expectedSecond = {pair({0, 0, 0, 0}), pair({0, 0, 1, 1}), pair({0, 0, 1, 2}),
                                                      pair({0, 0, 1, 3})};
    EXPECT_EQ(second, expectedSecond);
    EXPECT_EQ(secondTable[1 * 3 + 2], 3); // x . x^2
}

TEST(GridKernelMonomials, TwoDimensionalSecondMemberPairsStandInOrder) {
    std::vector<MonomialPair> second;
    Murvex::SecondMemberIndexTable table;
    Murvex::gridKernelSecondMemberMonomialsDim<2>(second, table);
    ASSERT_EQ(second.size(), 10u);
    // The 7 entries before these are the constant and the powers 1 to 3 of each variable; the
    // mixed products follow, with x1^2 x2 ahead of x1 x2^2.
    EXPECT_EQ(second[7], pair({1, 1, 2, 1}));
    EXPECT_EQ(second[8], pair({1, 2, 2, 1}));
    EXPECT_EQ(second[9], pair({1, 1, 2, 2}));
}

TEST(GridKernelMonomials, ListSizesOfEveryDimension) {
    // The sizes can be counted by hand. The matrix needs the monomials of degree up to 4 except
    // products of four different variables, as three factors cannot hold them: for d = 4, 70 - 1 =
    // 69, and for d = 6, 210 - 15 = 195. The second member needs those of degree up to 3 except
    // products of three different variables: for d = 3, 20 - 1 = 19.
    expectListSizes<1>(5, 4);
    expectListSizes<2>(15, 10);
    expectListSizes<3>(35, 19);
    expectListSizes<4>(69, 31);
    expectListSizes<5>(121, 46);
    expectListSizes<6>(195, 64);
}

namespace {

/// Cells of a hand-made axis, as gridKernelBuildGrid assigns them.
struct HandAxis {
    Murvex::KernelArrayVector mesh, bandwidth, bounds;
    Murvex::KernelIntArrayVector start, end;
    Eigen::ArrayXXi cells;
};

// The coordinates must be in ascending order, because the cell index below only moves forward.
HandAxis handAxis(const Eigen::ArrayXd& sorted, const Eigen::ArrayXd& z, const Eigen::ArrayXd& a) {
    HandAxis axis;
    const Murvex::GridKernelAxisCells cells = Murvex::gridKernelCells(sorted, z, a);
    axis.mesh = {std::make_shared<Eigen::ArrayXd>(z)};
    axis.bandwidth = {std::make_shared<Eigen::ArrayXd>(a)};
    axis.bounds = {std::make_shared<Eigen::ArrayXd>(cells.bounds)};
    axis.start = {std::make_shared<Eigen::ArrayXi>(cells.windowStart)};
    axis.end = {std::make_shared<Eigen::ArrayXi>(cells.windowEnd)};
    axis.cells.resize(sorted.size(), 1);
    int c = 0;
    // A coordinate equal to a bound stays in the lower cell: with bounds 0, 1, 2 the value 1 falls
    // in cell 0, since 1 > 1 is false.
    for (Eigen::Index r = 0; r < sorted.size(); ++r) {
        while (c + 1 < cells.bounds.size() && sorted(r) > cells.bounds(c + 1)) ++c;
        axis.cells(r, 0) = c;
    }
    return axis;
}

} // namespace

TEST(GridKernelRegressionDim, EmptyWindowGivesThePlaceholderAndNeighboursStayFitted) {
    Eigen::ArrayXd x(4), y(4), z(3), a(3);
    x << 0., 1., 2., 10.;
    y << 1., 3., 5., 7.;
    z << 0., 5., 10.;
    a << 1.5, 0.5, 1.5;
    const HandAxis axis = handAxis(x, z, a);
    // This form fits y as given and returns the grid values alone, without the mean and deviation
    // that gridKernelRegressionOnGrid appends. The windows are [-1.5, 1.5] with particles 0 and 1,
    // [4.5, 5.5] with none, and [8.5, 11.5] with particle 10.
    const Eigen::ArrayXd grid = Murvex::gridKernelRegressionDim<1>(
        Eigen::ArrayXXd(x), y, axis.mesh, axis.bandwidth, axis.bounds, axis.cells, axis.start, axis.end, 0.);
    ASSERT_EQ(grid.size(), 3);
    // Two particles: the line through them, at 0. One particle: its value.
    EXPECT_NEAR(grid(0), 1., 1e-12);
    EXPECT_EQ(grid(1), 1e30);
    EXPECT_NEAR(grid(2), 7., 1e-12);

    // Empty corners take no weight; with none left, the nearest non-empty value.
    const int nbPoints[1] = {3};
    struct Case {
        double x;
        int interval;
        double expected;
    };
    // At 4.9 the empty point 5 would carry weight 0.98, so mixing its 1e30 in would swamp the
    // result. At 5 in interval 0 the whole weight lies on that empty point, which is the case that
    // needs the fallback.
    for (const Case& c : {Case{2.5, 0, 1.}, Case{4.9, 0, 1.}, Case{5.5, 1, 7.}, Case{5., 0, 1.}}) {
        const double point[1] = {c.x};
        const int intervals[1] = {c.interval};
        EXPECT_NEAR(Murvex::gridCellValueDim<1>(point, grid.data(), axis.mesh, nbPoints, intervals), c.expected,
                    1e-12)
            << "x = " << c.x;
    }
}

namespace {

/// The weighted least-squares fit of y on (1, x) over the particles of the
/// window cells of every grid point, with weights 0.75 (1 - sum u_j^2 / d):
/// what the fast summation computes, summed particle by particle.
Eigen::ArrayXd directKernelFit(const Murvex::LocalGridKernelRegression& regressor, const Eigen::ArrayXd& y) {
    const Eigen::ArrayXXd& x = KernelAccess::getRotatedParticles(regressor);
    const int d = static_cast<int>(x.cols());
    const auto mesh = regressor.getMesh();
    std::vector<int> n(d);
    Eigen::Index nbGrid = 1;
    // The inner assignment stores the axis size first, then the product takes it in.
    for (int j = 0; j < d; ++j) nbGrid *= n[j] = static_cast<int>(mesh[j]->size());
    Eigen::ArrayXd result(nbGrid);
    // Splits the flat index with the last axis running fastest, the order of the coefficients.
    // With sizes 3 and 4, flat = 7 gives t[1] = 3, then t[0] = 1, and 1 x 4 + 3 = 7.
    for (Eigen::Index flat = 0; flat < nbGrid; ++flat) {
        std::vector<int> t(d);
        Eigen::Index rest = flat;
        for (int j = d - 1; j >= 0; --j) {
            t[j] = static_cast<int>(rest % n[j]);
            rest /= n[j];
        }
        Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(d + 1, d + 1);
        Eigen::VectorXd second = Eigen::VectorXd::Zero(d + 1);
        int count = 0;
        for (Eigen::Index is = 0; is < x.rows(); ++is) {
            bool inside = true;
            double u2 = 0.;
            for (int j = 0; j < d && inside; ++j) {
                // Membership is decided by cell numbers, start included and end excluded, and not
                // by |u| <= 1: rounding at a window edge could otherwise admit a particle here
                // that the fast sum leaves out.
                const int cell = KernelAccess::getCellOfParticles(regressor)(is, j);
                inside = cell >= (*KernelAccess::getWindowStart(regressor)[j])(t[j]) &&
                         cell < (*KernelAccess::getWindowEnd(regressor)[j])(t[j]);
                const double u = (x(is, j) - (*mesh[j])(t[j])) / (*KernelAccess::getBandwidth(regressor)[j])(t[j]);
                u2 += u * u;
            }
            if (!inside) continue;
            ++count;
            // u2 is complete here, since particles that left the axis loop early were skipped. For
            // d = 2 and u = (0.5, 1), u2 = 1.25 and the weight is 0.75 x 0.375 = 0.28125.
            const double weight = 0.75 * (1. - u2 / d);
            Eigen::VectorXd phi(d + 1);
            phi(0) = 1.;
            for (int j = 0; j < d; ++j) phi(j + 1) = x(is, j);
            normal += weight * phi * phi.transpose();
            second += weight * y(is) * phi;
        }
        if (count == 0) {
            result(flat) = 1e30;
            continue;
        }
        // The basis is not centred on the grid point, so the fitted plane still has to be
        // evaluated there. No diagonal term is added, to match the 0. passed to the fast sum.
        const Eigen::VectorXd c = normal.ldlt().solve(second);
        double value = c(0);
        for (int j = 0; j < d; ++j) value += c(j + 1) * (*mesh[j])(t[j]);
        result(flat) = value;
    }
    return result;
}

// One column per simulation, with coordinate id of deviation 1 + id. The seed fixes the generator,
// but standard libraries may turn it into different normal draws, so tests should compare
// computations and not stored numbers.
std::shared_ptr<Eigen::ArrayXXd> normalParticles(int dimension, int nbSimul, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    auto particles = std::make_shared<Eigen::ArrayXXd>(dimension, nbSimul);
    for (int is = 0; is < nbSimul; ++is)
        for (int id = 0; id < dimension; ++id) (*particles)(id, is) = normal(gen) * (1. + id);
    return particles;
}

struct DirectFitCase {
    const char* name;
    int dimension;
    int nbSimul;
    double bandwidth;
    double gridCoefficient;
};

class FastKernelSum : public ::testing::TestWithParam<DirectFitCase> {};

} // namespace

TEST_P(FastKernelSum, EqualsTheDirectWeightedFitOnTheSameWindows) {
    const DirectFitCase& c = GetParam();
    const auto particles = normalParticles(c.dimension, c.nbSimul);
    const Murvex::LocalGridKernelRegression regressor(false, particles, c.bandwidth, c.gridCoefficient);
    ASSERT_EQ(static_cast<int>(regressor.getMesh().size()), c.dimension);
    Eigen::ArrayXd y(c.nbSimul);
    std::mt19937 gen(3);
    std::normal_distribution<double> noise;
    // The sine and the noise matter: an affine y would be reproduced by nearly any window, and a
    // wrong window could pass unnoticed.
    for (int is = 0; is < c.nbSimul; ++is) y(is) = std::sin((*particles)(0, is)) + (*particles).col(is).sum() + noise(gen);

    const Eigen::ArrayXd expected = directKernelFit(regressor, y);
    const Eigen::ArrayXd coefficients = Murvex::gridKernelRegressionOnGrid(
        KernelAccess::getRotatedParticles(regressor), y, regressor.getMesh(), KernelAccess::getBandwidth(regressor),
        KernelAccess::getCellBounds(regressor), KernelAccess::getCellOfParticles(regressor),
        KernelAccess::getWindowStart(regressor), KernelAccess::getWindowEnd(regressor), 0.);
    // The coefficients hold the fit of (y - R) / S.
    const double mean = coefficients(coefficients.size() - 2);
    const double deviation = coefficients(coefficients.size() - 1);
    EXPECT_NEAR(mean, y.mean(), 1e-12);
    const Eigen::ArrayXd direct = directKernelFit(regressor, (y - mean) / deviation);
    ASSERT_EQ(coefficients.size(), expected.size() + 2);
    // Rounding of the monomial sums, amplified by the cancellation in the
    // kernel coefficients (z / w up to a few units).
    const double tolerance = 1e-8;
    for (Eigen::Index k = 0; k < direct.size(); ++k) {
        // Empty windows are compared before any scaling, because 1e30 x deviation + mean is no
        // longer the placeholder.
        if (direct(k) == 1e30) {
            EXPECT_EQ(coefficients(k), 1e30) << "grid point " << k;
            continue;
        }
        EXPECT_NEAR(coefficients(k), direct(k), tolerance * (1. + std::abs(direct(k)))) << "grid point " << k;
        // A weighted linear fit follows shifts and scalings of y, so undoing the normalisation
        // must give the fit of the raw values.
        EXPECT_NEAR(coefficients(k) * deviation + mean, expected(k), 1e-7 * (1. + std::abs(expected(k))));
    }
}

INSTANTIATE_TEST_SUITE_P(Dimensions, FastKernelSum,
                         ::testing::Values(DirectFitCase{"OneDimension", 1, 300, 0.2, 0.05},
                                           DirectFitCase{"TwoDimensions", 2, 400, 0.3, 0.06},
                                           DirectFitCase{"ThreeDimensions", 3, 500, 0.4, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GridKernelRegressionDim, PositiveDiagonalTermShrinksTowardsZero) {
    const auto particles = normalParticles(1, 200);
    const Murvex::LocalGridKernelRegression regressor(false, particles, 0.3, 0.05);
    // The shift by 5 keeps the plain fit away from 0, where the strict comparison of absolute
    // values below could fail. It survives because this form does not centre y.
    const Eigen::ArrayXd y = particles->row(0).transpose() + 5.;
    const auto fit = [&](double diagonal) {
        return Murvex::gridKernelRegressionDim<1>(
            KernelAccess::getRotatedParticles(regressor), y, regressor.getMesh(), KernelAccess::getBandwidth(regressor),
            KernelAccess::getCellBounds(regressor), KernelAccess::getCellOfParticles(regressor),
            KernelAccess::getWindowStart(regressor), KernelAccess::getWindowEnd(regressor), diagonal);
    };
    const Eigen::ArrayXd plain = fit(0.);
    const Eigen::ArrayXd ridge = fit(1e6);
    // An empty window would fail this too, as 1e30 is not below 1e30.
    EXPECT_TRUE((ridge.abs() < plain.abs()).all());
}
