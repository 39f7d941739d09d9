/*
 * Checks the cell-wise constant and linear regressions on small particle sets whose cells and fits
 * can be worked out by hand, and on uniform sets for properties such as exact reproduction of
 * affine data. A regressor sorts particles into cells, fits coefficients cell by cell, then
 * evaluates them at particles or at free points. The tests follow that path through its special
 * forms: mean only, meshes without particles, clones, rebuilds and one-cell fits. The last group
 * covers the convex fit, which changes the regressor's own assignment of particles to cells, so
 * those tests build a fresh regressor for each starting state.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "tests/common/ExpectThrow.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace {

using Murvex::LocalConstRegression;
using Murvex::LocalLinearRegression;
using Murvex::test::constantInterpolators;
using Murvex::test::lineParticles;
using Murvex::test::uniformParticles;
using Murvex::test::throwsMessage;

// Least-squares solves of exactly affine data in double precision.
constexpr double kExactFitTolerance = 1e-10;

// Lets a test write coordinates as a brace list, both for evaluation points and for the separate
// coordinates handed to interpolators.
Eigen::ArrayXd point(std::initializer_list<double> x) { return Murvex::test::arrayOf(x); }

TEST(LocalRegression, EmptyNumbersOfMeshesGiveTheMean) {
    // The mean is (1 + 2 + 3 + 6) / 4 = 3, which a double holds exactly, so the checks below can
    // use plain equality.
    const auto particles = lineParticles({0.3, 0.1, 0.7, 0.5});
    Eigen::ArrayXd values(4);
    values << 1, 2, 3, 6;
    const LocalLinearRegression linear(false, particles, Eigen::ArrayXi());
    const LocalConstRegression constant(false, particles, Eigen::ArrayXi());
    for (const Murvex::LocalRegression* regressor : {static_cast<const Murvex::LocalRegression*>(&linear),
                                                     static_cast<const Murvex::LocalRegression*>(&constant)}) {
        EXPECT_EQ(regressor->getNumberOfFunction(), 1);
        // The dimension reported is that of the mesh, 0 here, although the particles have one row.
        EXPECT_EQ(regressor->getDimension(), 0);
        EXPECT_EQ(regressor->getCoordBasisFunction(values)(0), 3.);
        EXPECT_TRUE((regressor->getAllSimulations(values) == 3.).all());
        EXPECT_TRUE((regressor->getSimToCell() == 0).all());
    }
    // The mean-only flag wins over the three meshes asked for: one coefficient, no mesh array, and
    // all particles in cell 0.
    const LocalLinearRegression meanOnly(true, particles, Eigen::ArrayXi::Constant(1, 3));
    EXPECT_EQ(meanOnly.getNumberOfFunction(), 1);
    EXPECT_TRUE(meanOnly.getMesh1D().empty());
    EXPECT_TRUE((meanOnly.getSimToCell() == 0).all());
}

TEST(LocalConstRegression, AveragesEveryCell) {
    // Two meshes split the particles into {0, 1} and {2, 3}, so the values average to (1 + 2) / 2
    // = 1.5 and (3 + 4) / 2 = 3.5.
    const LocalConstRegression regressor(false, lineParticles({0, 1, 2, 3}), Eigen::ArrayXi::Constant(1, 2));
    Eigen::ArrayXd values(4);
    values << 1, 2, 3, 4;
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    ASSERT_EQ(coefficients.size(), 2);
    EXPECT_DOUBLE_EQ(coefficients(0), 1.5);
    EXPECT_DOUBLE_EQ(coefficients(1), 3.5);
    const Eigen::ArrayXd rebuilt = regressor.reconstruction(coefficients);
    ASSERT_EQ(rebuilt.size(), 4);
    EXPECT_DOUBLE_EQ(rebuilt(0), 1.5);
    EXPECT_DOUBLE_EQ(rebuilt(1), 1.5);
    EXPECT_DOUBLE_EQ(rebuilt(2), 3.5);
    EXPECT_DOUBLE_EQ(rebuilt(3), 3.5);
    // The point 10 lies beyond the last particle, 3, and takes the last cell's coefficient instead
    // of failing.
    EXPECT_DOUBLE_EQ(regressor.getValue(point({10.}), coefficients), 3.5);
    EXPECT_DOUBLE_EQ(regressor.reconstructionASim(1, coefficients), 1.5);

    // The table holds the coefficients of a single cell, one row per function. The cell number 1
    // therefore doesn't pick column 1: a constant fit has one coefficient per cell, and the
    // results 7 and 9 come from column 0.
    Eigen::ArrayXXd table(2, 2);
    table << 7, 8, 9, 10;
    const Eigen::ArrayXd first = regressor.getCellValues(point({3.}), 1, table);
    EXPECT_EQ(first(0), 7.);
    EXPECT_EQ(first(1), 9.);
}

TEST(LocalConstRegression, EmptyCellHasCoefficientZero) {
    // Mesh [0, 1, 1, 1]: every particle in mesh 0, meshes 1 and 2 empty.
    const LocalConstRegression regressor(false, lineParticles({1, 1, 0, 1, 1, 1}), Eigen::ArrayXi::Constant(1, 3));
    // With the same value 4 at all six particles, a nonzero coefficient in an empty cell could
    // only come from a bad division or a leftover value.
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(Eigen::ArrayXd::Constant(6, 4.));
    ASSERT_EQ(coefficients.size(), 3);
    EXPECT_DOUBLE_EQ(coefficients(0), 4.);
    EXPECT_EQ(coefficients(1), 0.);
    EXPECT_EQ(coefficients(2), 0.);
    // The point 2 lies above the whole mesh and falls in an empty cell, so its value is 0 and not
    // the 4 of cell 0.
    EXPECT_EQ(regressor.getValue(point({2.}), coefficients), 0.);
}

TEST(LocalLinearRegression, FitsTwiceTheParticleAndExtrapolates) {
    // One mesh puts the five particles in a single cell of width 4.
    const LocalLinearRegression regressor(false, lineParticles({0, 1, 2, 3, 4}), Eigen::ArrayXi::Constant(1, 1));
    Eigen::ArrayXd values(5);
    values << 0, 2, 4, 6, 8;
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    ASSERT_EQ(coefficients.size(), 2);
    EXPECT_NEAR(coefficients(0), 0., kExactFitTolerance);
    // The second coefficient is the rise over the cell, 2 * 4 = 8, not the slope 2, because the
    // basis coordinate is scaled by the cell width. At x = 5 this gives 8 * 5 / 4 = 10, and at x =
    // -1 it gives -2: the line is extended outside the cell, not clamped.
    EXPECT_NEAR(coefficients(1), 8., kExactFitTolerance);
    EXPECT_NEAR(regressor.getValue(point({5.}), coefficients), 10., kExactFitTolerance);
    EXPECT_NEAR(regressor.getValue(point({-1.}), coefficients), -2., kExactFitTolerance);
    EXPECT_NEAR(regressor.reconstructionASim(3, coefficients), 6., kExactFitTolerance);
}

// One mesh layout to test. The length of nbMesh sets the dimension, and the name becomes the
// test's suffix, so it must be unique in the suite and a valid test name.
struct AffineCase {
    const char* name;
    std::vector<int> nbMesh;
};

class ReproducesAffineData : public ::testing::TestWithParam<AffineCase> {};

TEST_P(ReproducesAffineData, AtParticlesAndPoints) {
    const AffineCase& c = GetParam();
    const int nbDim = static_cast<int>(c.nbMesh.size());
    const Eigen::ArrayXi nbMesh = Eigen::Map<const Eigen::ArrayXi>(c.nbMesh.data(), nbDim);
    const auto particles = uniformParticles(nbDim, 2000);
    // The slopes differ in size and sign between dimensions, so a mix-up of coordinates shows.
    // Three dimensions give 1.5, -0.25, -2; with one dimension LinSpaced returns its upper
    // argument, -2.
    const Eigen::ArrayXd slope = Eigen::ArrayXd::LinSpaced(nbDim, 1.5, -2.);
    const auto affine = [&](const Eigen::ArrayXd& x) { return 0.7 + (slope * x).sum(); };
    Eigen::ArrayXd values(particles->cols());
    for (Eigen::Index is = 0; is < particles->cols(); ++is)
        values(is) = affine(particles->col(is));

    const LocalLinearRegression regressor(false, particles, nbMesh);
    // Each cell has a constant and one slope per dimension: meshes {3, 4} give 12 cells of 3
    // coefficients, 36 in total.
    EXPECT_EQ(regressor.getNumberOfFunction(), nbMesh.prod() * (nbDim + 1));
    EXPECT_EQ(regressor.getDimension(), nbDim);
    // Affine data lie in the span of each cell's basis, so the fit must return the values
    // themselves, whatever the cell bounds are.
    EXPECT_TRUE(((regressor.getAllSimulations(values) - values).abs() < kExactFitTolerance).all());

    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    // One interpolator stands for each coefficient. Since these are constant, evaluating through
    // them must agree with evaluating from the coefficients directly.
    const auto interpolators = constantInterpolators(coefficients);
    const auto outside = uniformParticles(nbDim, 20, 7);
    for (Eigen::Index ip = 0; ip < outside->cols(); ++ip) {
        // Points in [-0.5, 1.5): inside and outside the meshes.
        const Eigen::ArrayXd x = 2. * outside->col(ip) - 0.5;
        EXPECT_NEAR(regressor.getValue(x, coefficients), affine(x), kExactFitTolerance);
        EXPECT_NEAR(regressor.getAValue(x, point({0.}), interpolators), regressor.getValue(x, coefficients),
                    kExactFitTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Dimensions, ReproducesAffineData,
                         ::testing::Values(AffineCase{"OneDimension", {4}}, AffineCase{"TwoDimensions", {3, 4}},
                                           AffineCase{"ThreeDimensions", {2, 3, 2}},
                                           AffineCase{"FourDimensions", {2, 2, 3, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LocalLinearRegression, EmptyCellsInTwoDimensionsGiveZero) {
    // Fewer particles than cells: many cells are empty, others hold one or
    // two particles and are singular.
    const auto particles = uniformParticles(2, 150);
    // The 10 by 10 meshes make 100 cells of 3 coefficients, hence the 300 checked below. Cells are
    // products of one-dimensional meshes, so a cell can be empty even when its row and its column
    // hold particles.
    const LocalLinearRegression regressor(false, particles, Eigen::ArrayXi::Constant(2, 10));
    Eigen::ArrayXd values(particles->cols());
    // The sine makes the data non-affine, so finite coefficients don't follow merely from an easy
    // exact fit.
    for (Eigen::Index is = 0; is < values.size(); ++is)
        values(is) = std::sin(7. * (*particles)(0, is)) + (*particles)(1, is);
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    ASSERT_EQ(coefficients.size(), 300);
    EXPECT_TRUE(coefficients.isFinite().all());

    const Eigen::ArrayXi simToCell = regressor.getSimToCell();
    int nbEmpty = 0;
    for (int c = 0; c < 100; ++c) {
        if ((simToCell == c).any())
            continue;
        ++nbEmpty;
        // The coefficients of cell c are stored together from 3 * c: those of cell 4 are at 12, 13
        // and 14.
        EXPECT_TRUE((coefficients.segment(3 * c, 3) == 0.).all()) << "cell " << c;
    }
    // Without an empty cell the loop would have checked nothing and the test would pass for no
    // reason.
    EXPECT_GT(nbEmpty, 0);
    EXPECT_TRUE(regressor.getAllSimulations(values).isFinite().all());
}

TEST(LocalLinearRegression, CollinearAndZeroWidthCellsStayFinite) {
    // Second coordinate constant: every cell has zero width in dimension 1.
    auto flat = std::make_shared<Eigen::ArrayXXd>(2, 40);
    // Both coordinates equal: every non-empty cell holds collinear particles.
    auto diagonal = std::make_shared<Eigen::ArrayXXd>(2, 40);
    for (int is = 0; is < 40; ++is) {
        // Since 17 and 40 have no common factor, the product modulo 40 takes each value from 0 to
        // 39 once. The particles are thus distinct but unsorted: 0, 1.7, 3.4, 1.1 and so on.
        const double x = 0.1 * ((is * 17) % 40);
        (*flat)(0, is) = x;
        (*flat)(1, is) = 5.;
        (*diagonal)(0, is) = x;
        (*diagonal)(1, is) = x;
    }
    for (const auto& particles : {flat, diagonal}) {
        // In both sets the two slopes can't be told apart from the data: the flat one gives 16 +
        // 2x and the diagonal one 1 + 5x. The normal equations are singular, so the test compares
        // fitted values and asks of the coefficients no more than that they be finite.
        const LocalLinearRegression regressor(false, particles, Eigen::ArrayXi::Constant(2, 2));
        Eigen::ArrayXd values(40);
        for (int is = 0; is < 40; ++is)
            values(is) = 1. + 2. * (*particles)(0, is) + 3. * (*particles)(1, is);
        const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
        EXPECT_TRUE(coefficients.isFinite().all());
        // The data are affine along the particles' line: the minimum-norm fit
        // reproduces them.
        EXPECT_TRUE(((regressor.getAllSimulations(values) - values).abs() < 1e-8).all());
    }
}

TEST(LocalLinearRegression, OneParticlePerCellIsReproduced) {
    // Each coordinate splits into {0, 1} and {2, 3}, which puts the four particles (0, 0), (1, 3),
    // (2, 1) and (3, 2) in four different cells.
    auto particles = std::make_shared<Eigen::ArrayXXd>(2, 4);
    *particles << 0, 1, 2, 3,  //
        0, 3, 1, 2;
    const LocalLinearRegression regressor(false, particles, Eigen::ArrayXi::Constant(2, 2));
    Eigen::ArrayXd values(4);
    values << 5, -1, 2, 8;
    // Each cell has three unknowns and one value, so many fits are possible; the one chosen must
    // still pass through that value.
    const Eigen::ArrayXd fitted = regressor.getAllSimulations(values);
    EXPECT_TRUE(((fitted - values).abs() < 1e-12).all());
}

TEST(LocalRegression, RebuildGivesNewMeshArraysAndKeepsTheOldOnes) {
    LocalLinearRegression regressor(false, lineParticles({0, 1, 2, 3}), Eigen::ArrayXi::Constant(1, 2));
    // Copying the vector copies shared pointers, which keeps the old arrays alive through the
    // rebuild. Their addresses can't be reused meanwhile, so the pointer comparison below proves
    // that a new array was made.
    const Murvex::Mesh1DVector before = regressor.getMesh1D();
    EXPECT_EQ(before[0], regressor.getMesh1D()[0]);
    regressor.updateSimulations(false, lineParticles({10, 11, 12, 13, 14}));
    const Murvex::Mesh1DVector after = regressor.getMesh1D();
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ((*before[0])(0), 0.);
    // Two meshes have three bounds, so index 2 is the upper end: 3 before the rebuild and 14 after
    // it.
    EXPECT_EQ((*before[0])(2), 3.);
    EXPECT_EQ((*after[0])(0), 10.);
    EXPECT_EQ((*after[0])(2), 14.);
    EXPECT_EQ(regressor.getSimToCell().size(), 5);
    EXPECT_EQ(regressor.getNbSimul(), 5);

    // Switching to the mean path keeps the meshes and gives one coefficient.
    regressor.updateSimulations(true, lineParticles({1, 2, 3}));
    EXPECT_EQ(regressor.getNumberOfFunction(), 1);
    // The one coefficient is spread over the new particles, so the size 3 shows that the particle
    // count was updated although the meshes were not.
    EXPECT_EQ(regressor.reconstruction(Eigen::ArrayXd::Constant(1, 4.)).size(), 3);
    EXPECT_EQ(regressor.getMesh1D()[0], after[0]);
}

TEST(LocalRegression, CloneSharesParticlesAndCopiesEverythingElse) {
    const auto particles = uniformParticles(2, 300);
    Eigen::ArrayXi nbMesh(2);
    nbMesh << 3, 2;
    const LocalLinearRegression regressor(false, particles, nbMesh);
    // Cloning goes through the base class pointer, so the cast below checks that the copy kept its
    // concrete type. It must succeed before the checks that follow dereference it.
    const std::shared_ptr<Murvex::BaseRegression> copy = regressor.clone();
    const auto* local = dynamic_cast<const LocalLinearRegression*>(copy.get());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(copy->getParticles(), particles);
    // The mesh arrays are separate objects with equal contents, whereas the particle matrix is the
    // same object in both regressors.
    EXPECT_NE(local->getMesh1D()[0], regressor.getMesh1D()[0]);
    EXPECT_TRUE((*local->getMesh1D()[1] == *regressor.getMesh1D()[1]).all());
    EXPECT_TRUE((local->getNbMesh() == nbMesh).all());
    EXPECT_TRUE((local->getSimToCell() == regressor.getSimToCell()).all());
    EXPECT_EQ(local->getSimulationsOfCell(4), regressor.getSimulationsOfCell(4));
    const Eigen::ArrayXd values = particles->row(0).transpose().square();
    // Exact equality is expected because both regressors run the same arithmetic on the same cells
    // and particles.
    EXPECT_TRUE((copy->getAllSimulations(values) == regressor.getAllSimulations(values)).all());
}

TEST(LocalLinearRegression, OneCellFitMatchesTheWholeFit) {
    const auto particles = uniformParticles(2, 400);
    const LocalLinearRegression regressor(false, particles, Eigen::ArrayXi::Constant(2, 3));
    Eigen::ArrayXd values(particles->cols());
    for (Eigen::Index is = 0; is < values.size(); ++is)
        values(is) = std::exp((*particles)(0, is)) * (*particles)(1, is);
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    const Eigen::ArrayXi simToCell = regressor.getSimToCell();
    for (int c = 0; c < 9; ++c) {
        const std::vector<int>& simulations = regressor.getSimulationsOfCell(c);
        // The matching count, the strictly increasing order and the membership check together
        // prove that the list is exactly the set of the cell's particles, without duplicates.
        ASSERT_EQ(static_cast<Eigen::Index>(simulations.size()), (simToCell == c).count());
        Eigen::ArrayXd cellValues(simulations.size());
        for (size_t i = 0; i < simulations.size(); ++i) {
            if (i > 0) {
                EXPECT_LT(simulations[i - 1], simulations[i]);
            }
            EXPECT_EQ(simToCell(simulations[i]), c);
            cellValues(i) = values(simulations[i]);
        }
        // The values must be given in the order of the cell's list, not in that of the whole
        // particle set, as cellValues was filled above.
        const Eigen::ArrayXd cellCoefficients = regressor.getCellCoordBasisFunction(c, cellValues);
        EXPECT_TRUE(cellCoefficients.isApprox(coefficients.segment(3 * c, 3), 1e-12)) << "cell " << c;

        // Uses a particle of the cell as the point, so that getValue finds cell c by itself and
        // can be compared with the call that names it. This needs a non-empty cell.
        const Eigen::ArrayXd x = particles->col(simulations[0]);
        const Eigen::ArrayXd inCell = regressor.getCellValues(x, c, cellCoefficients.transpose());
        EXPECT_NEAR(inCell(0), regressor.getValue(x, coefficients), 1e-12);
    }
}

// What the parallel passes produce, on particles of several blocks: the
// cells and their lists, the meshes, fits of one function (summed by cell
// lists) and of several (by blocks, by rows and by columns), reconstructions.
template <class Regression>
std::vector<Eigen::ArrayXXd> localResults(const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                          const Eigen::ArrayXXd& values) {
    // Ten meshes per row of particles: the loop over 100 cells below fits particles with two rows.
    const Regression regressor(false, particles, Eigen::ArrayXi::Constant(particles->rows(), 10));
    std::vector<Eigen::ArrayXXd> results;
    // Cell numbers and particle indices are stored as doubles, which hold integers of this size
    // exactly, so that one vector type carries all the results.
    results.push_back(regressor.getSimToCell().template cast<double>());
    for (const auto& mesh : regressor.getMesh1D())
        results.push_back(*mesh);
    // One slot per particle is enough because a particle belongs to exactly one cell.
    Eigen::ArrayXd lists(particles->cols());
    Eigen::Index at = 0;
    for (int c = 0; c < 100; ++c)
        for (const int is : regressor.getSimulationsOfCell(c))
            lists(at++) = is;
    results.push_back(lists);
    const Eigen::ArrayXd one = values.row(0).transpose();
    results.push_back(regressor.getCoordBasisFunction(one));
    results.push_back(regressor.getAllSimulations(one));
    const Eigen::ArrayXXd several = regressor.getCoordBasisFunctionMultiple(values);
    results.push_back(several);
    const Eigen::ArrayXXd columns = values.transpose();
    results.push_back(regressor.getCoordBasisFunctionMultipleColumns(columns));
    results.push_back(regressor.reconstructionMultiple(several));
    // A function fitted alone has the bits it has among others.
    const Eigen::ArrayXXd& alone = results[results.size() - 5];
    EXPECT_TRUE((several.row(0).transpose() == alone).all());
    // Here a function is a column, whereas in the fit by rows it is a row.
    EXPECT_TRUE((results[results.size() - 2].col(0) == alone).all());
    return results;
}

TEST(LocalRegression, GivesTheSameBitsOnAnyNumberOfThreads) {
    // Three blocks of simulations, few enough for the fit by cell lists.
    const auto particles = uniformParticles(2, 150000, 7);
    // One row per function; the shift by 0.1 * j keeps the three functions distinct, so swapped
    // rows would be noticed.
    Eigen::ArrayXXd values(3, particles->cols());
    for (Eigen::Index is = 0; is < values.cols(); ++is)
        for (Eigen::Index j = 0; j < 3; ++j)
            values(j, is) = std::exp((*particles)(0, is)) * (*particles)(1, is) - 0.1 * j;
    // The lambda also builds the regressor, so the sorting into cells and the meshes are compared
    // along with the fits.
    Murvex::test::expectSameBitsOnAnyThreads([&] { return localResults<LocalLinearRegression>(particles, values); });
    Murvex::test::expectSameBitsOnAnyThreads([&] { return localResults<LocalConstRegression>(particles, values); });
}

TEST(LocalRegression, ReaderFormEvaluatesAtPoints) {
    const auto particles = uniformParticles(2, 500);
    Eigen::ArrayXi nbMesh(2);
    nbMesh << 4, 3;
    const LocalLinearRegression fitted(false, particles, nbMesh);
    // Built from meshes alone, the regressor can evaluate given coefficients but has no
    // simulations. It takes the mesh pointers as they are, without copying the arrays.
    const LocalLinearRegression linear(false, fitted.getMesh1D());
    const LocalConstRegression constant(false, fitted.getMesh1D());
    EXPECT_TRUE((linear.getNbMesh() == nbMesh).all());
    // 4 * 3 = 12 cells, with three coefficients each for the linear fit and one for the constant
    // fit.
    EXPECT_EQ(linear.getNumberOfFunction(), 36);
    EXPECT_EQ(constant.getNumberOfFunction(), 12);
    EXPECT_EQ(linear.getNbSimul(), 0);
    EXPECT_EQ(linear.getMesh1D()[0], fitted.getMesh1D()[0]);

    const Eigen::ArrayXd values = particles->row(0).transpose() * particles->row(1).transpose();
    const Eigen::ArrayXd coefficients = fitted.getCoordBasisFunction(values);
    const auto interpolators = constantInterpolators(coefficients);
    // The last point lies outside the unit square in both coordinates, so the extrapolation must
    // agree too.
    for (const Eigen::ArrayXd& x : {point({0.2, 0.9}), point({0.8, 0.1}), point({1.4, -0.3})}) {
        EXPECT_EQ(linear.getValue(x, coefficients), fitted.getValue(x, coefficients));
        EXPECT_EQ(linear.getAValue(x, point({0.}), interpolators), fitted.getAValue(x, point({0.}), interpolators));
    }

    const LocalConstRegression meanOnly(true, Murvex::Mesh1DVector());
    EXPECT_EQ(meanOnly.getNumberOfFunction(), 1);
    EXPECT_TRUE(meanOnly.getMeanOnly());
}

TEST(LocalRegression, RefusesOperationsItCannotServe) {
    // Numbers of meshes alone fix the number of coefficients, 3 * 2 = 6, but not the bounds, which
    // are computed from particles. Hence getValue is refused for lack of meshes, and the fit for
    // lack of particles.
    const LocalLinearRegression withoutParticles(Eigen::ArrayXi::Constant(1, 3));
    EXPECT_EQ(withoutParticles.getNumberOfFunction(), 6);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { withoutParticles.getCoordBasisFunction(Eigen::ArrayXd::Zero(3)); },
        "In LocalLinearRegression::getCoordBasisFunction: the regressor has no particles"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { withoutParticles.reconstruction(Eigen::ArrayXd::Zero(6)); },
        "In LocalLinearRegression::reconstruction: the regressor has no particles"));
    EXPECT_TRUE(
        throwsMessage<std::invalid_argument>([&] { withoutParticles.getValue(point({0.5}), Eigen::ArrayXd::Zero(6)); },
                                             "In LocalLinearRegression::getValue: the regressor has no meshes"));

    // The regressor that made the meshes is a temporary, gone after this statement; the shared
    // pointers keep the arrays alive for readBack.
    const LocalConstRegression readBack(false, LocalConstRegression(false, lineParticles({0, 1, 2}),
                                                                    Eigen::ArrayXi::Constant(1, 2))
                                                   .getMesh1D());
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { readBack.getAllSimulations(Eigen::ArrayXd::Zero(3)); },
        "In LocalConstRegression::getAllSimulations: the regressor has no particles"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { readBack.getAValue(point({0.5}), point({0.}), constantInterpolators(point({1.}))); },
        "In LocalConstRegression::getAValue: 1 interpolators for 2 coefficients"));

    LocalLinearRegression regressor(Eigen::ArrayXi::Constant(1, 3));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.updateSimulations(false, uniformParticles(2, 10)); },
        "In LocalLinearRegression::updateSimulations: particles have 2 rows, the mesh has 1 dimensions"));
    Eigen::ArrayXi zeroMeshes(2);
    zeroMeshes << 2, 0;
    // Dimensions are counted from 0 in the message, so the zero in second place is dimension 1.
    // The constructor checks report the base class name, while the member functions above report
    // the derived one.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { LocalConstRegression(false, uniformParticles(2, 10), zeroMeshes); },
        "In LocalRegression::LocalRegression: 0 meshes in dimension 1, expected at least 1"));
    // The product 100000^3 = 1e15 doesn't fit in a 32-bit integer, so the limit has to be checked
    // without first forming the product as an int.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { LocalLinearRegression(Eigen::ArrayXi::Constant(3, 100000)); },
        "In LocalRegression::LocalRegression: the meshes make more than 134217727 cells"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] {
            // A mesh needs two bounds to enclose one cell; a null pointer, tried next, counts as a
            // mesh of 0 points.
            const auto onePoint = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Zero(1));
            LocalLinearRegression(false, Murvex::Mesh1DVector{onePoint});
        },
        "In LocalRegression::LocalRegression: mesh of dimension 0 has 1 points, expected at least 2"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { LocalLinearRegression(false, Murvex::Mesh1DVector{nullptr}); },
        "In LocalRegression::LocalRegression: mesh of dimension 0 has 0 points, expected at least 2"));

    // A null particle pointer is "no particles".
    regressor.updateSimulations(false, nullptr);
    EXPECT_EQ(regressor.getNbSimul(), 0);
    // The empty array matches the count of 0 simulations, yet the call is still refused: no
    // particles is an error, not an empty result.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.getAllSimulations(Eigen::ArrayXd()); },
        "In LocalLinearRegression::getAllSimulations: the regressor has no particles"));
}

// Convex fit on 1-D particles -3 .. 3 with two cells {-3, -2, -1} and {0, 1, 2, 3}.
class ConvexFit : public ::testing::Test {
protected:
    ConvexFit() : particles(lineParticles({-3, -2, -1, 0, 1, 2, 3})) {}

    // Takes a plain function pointer, so the lambdas passed in can't capture anything.
    Eigen::ArrayXd valuesOf(double (*f)(double)) const {
        Eigen::ArrayXd values(particles->cols());
        for (Eigen::Index is = 0; is < values.size(); ++is)
            values(is) = f((*particles)(0, is));
        return values;
    }

    std::shared_ptr<Eigen::ArrayXXd> particles;
};

TEST_F(ConvexFit, NoIterationGivesThePlainFit) {
    LocalLinearRegression regressor(false, particles, Eigen::ArrayXi::Constant(1, 2));
    // Keeps a copy of the assignment, to show that a call with zero or negative iterations moves
    // no particle.
    const Eigen::ArrayXi cells = regressor.getSimToCell();
    const Eigen::ArrayXd values = valuesOf([](double x) { return x * x; });
    const Eigen::ArrayXd plain = regressor.getAllSimulations(values);
    EXPECT_TRUE((regressor.getAllSimulationsConvex(values, 0) == plain).all());
    EXPECT_TRUE((regressor.getAllSimulationsConvex(values, -3) == plain).all());
    EXPECT_TRUE((regressor.getSimToCell() == cells).all());

    LocalLinearRegression single(false, particles, Eigen::ArrayXi::Constant(1, 1));
    // With one cell there is no other function to move to, so iterating repeats the same fit.
    EXPECT_TRUE(((single.getAllSimulationsConvex(values, 5) - single.getAllSimulations(values)).abs() < 1e-12).all());
    EXPECT_TRUE((single.getSimToCell() == 0).all());

    LocalLinearRegression meanOnly(true, particles, Eigen::ArrayXi::Constant(1, 2));
    // The mean of the squares is (9 + 4 + 1 + 0 + 1 + 4 + 9) / 7 = 4.
    EXPECT_TRUE((meanOnly.getAllSimulationsConvex(values, 5) == 4.).all());
}

TEST_F(ConvexFit, MovesParticlesToTheLargestCellFunction) {
    LocalLinearRegression regressor(false, particles, Eigen::ArrayXi::Constant(1, 2));
    Eigen::ArrayXi initial(7);
    initial << 0, 0, 0, 1, 1, 1, 1;
    ASSERT_TRUE((regressor.getSimToCell() == initial).all());
    // |x| is the maximum of the two cell fits -x and x.
    const Eigen::ArrayXd values = valuesOf([](double x) { return std::fabs(x); });
    const Eigen::ArrayXd convex = regressor.getAllSimulationsConvex(values, 10);
    EXPECT_TRUE(((convex - values).abs() < 1e-12).all());
    const Eigen::ArrayXi moved = regressor.getSimToCell();
    // Particle 3, at x = 0, is left out: both cell functions are 0 there up to rounding, so it may
    // end in either cell without changing the fit.
    for (int is : {0, 1, 2})
        EXPECT_EQ(moved(is), 0);
    for (int is : {4, 5, 6})
        EXPECT_EQ(moved(is), 1);
    // The one-cell lists follow the new assignment.
    for (int c = 0; c < 2; ++c)
        for (int is : regressor.getSimulationsOfCell(c))
            EXPECT_EQ(moved(is), c);
}

TEST_F(ConvexFit, TiesKeepTheLowestCell) {
    LocalLinearRegression regressor(false, particles, Eigen::ArrayXi::Constant(1, 2));
    // Zero values give zero functions on both cells: every particle ties.
    const Eigen::ArrayXd convex = regressor.getAllSimulationsConvex(Eigen::ArrayXd::Zero(7), 1);
    // Particles 3 to 6 began in cell 1 and must have moved to cell 0, which leaves cell 1 empty.
    EXPECT_TRUE((regressor.getSimToCell() == 0).all());
    EXPECT_TRUE((convex == 0.).all());
}

TEST_F(ConvexFit, ValuesBelowMinusTenToTheTenStillMove) {
    LocalLinearRegression regressor(false, particles, Eigen::ArrayXi::Constant(1, 2));
    // Cell fits x - 1e11 and -x - 1e11: the largest one is the other cell's.
    const Eigen::ArrayXd values = valuesOf([](double x) { return -std::fabs(x) - 1e11; });
    // At x = -3 the own cell gives -3 - 1e11 and the other 3 - 1e11, so the particles swap sides.
    // A maximum search that started from a fixed floor such as -1e10 would miss both. One
    // iteration is enough, as the assignment is what is tested, not the fitted values.
    regressor.getAllSimulationsConvex(values, 1);
    const Eigen::ArrayXi moved = regressor.getSimToCell();
    for (int is : {0, 1, 2})
        EXPECT_EQ(moved(is), 1) << "simulation " << is;
    for (int is : {4, 5, 6})
        EXPECT_EQ(moved(is), 0) << "simulation " << is;
}

} // namespace
