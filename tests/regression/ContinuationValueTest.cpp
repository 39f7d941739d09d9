/*
 * Builds tables of regression coefficients, one column per grid point, and checks how they are
 * interpolated, reloaded, copied and refused. The small cases use a mean-only regressor, whose
 * single coefficient is a column mean that can be worked out by hand; the larger ones compare with
 * the regressor called directly or with a known formula. Both tested classes take simulated values
 * with one row per simulation and one column per grid point, and must agree on the same input. A
 * parameterized suite at the end pairs mismatched sizes with the expected exception text.
 */
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "grids/GridIterator.h"
#include "grids/LinearInterpolator.h"
#include "grids/RegularSpaceGrid.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "regression/ContinuationValue.h"
#include "regression/GridAndRegressedValue.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "tests/common/ExpectThrow.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace {

using Murvex::ContinuationValue;
using Murvex::GridAndRegressedValue;
using Murvex::LocalLinearRegression;
using Murvex::test::lineParticles;
using Murvex::test::throwsMessage;

// Stands for a stock on the line grid as well as for a particle position: in getValue(point(a),
// point(b)) the first is the stock.
Eigen::ArrayXd point(double x) { return Eigen::ArrayXd::Constant(1, x); }

// Regular one-dimensional grid 0, 1, ..., nbStep.
std::shared_ptr<Murvex::SpaceGrid> lineGrid(int nbStep) {
    // The last argument counts steps, not points: lineGrid(2) has the three points 0, 1 and 2, so
    // its tables need three columns.
    return std::make_shared<Murvex::RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                      Eigen::ArrayXi::Constant(1, nbStep));
}

// Mean-only regressor on four particles.
std::shared_ptr<Murvex::BaseRegression> meanOnlyRegressor() {
    // With the mean-only flag set there is one coefficient, the average over all four particles,
    // although the mesh array asks for two cells.
    return std::make_shared<Murvex::LocalConstRegression>(true, lineParticles({0, 1, 2, 3}),
                                                          Eigen::ArrayXi::Constant(1, 2));
}

// Values of 4 simulations at 3 grid points.
Eigen::ArrayXXd fourByThree() {
    // The column means are 12/4 = 3, 120/4 = 30 and 12/4 = 3, exact in floating point, so tests
    // can compare them without a tolerance.
    Eigen::ArrayXXd values(4, 3);
    // The comma initializer fills row by row, so each source line is one simulation. The empty
    // trailing comments keep a formatter from joining the rows.
    values << 1, 10, 0,  //
        2, 20, 0,        //
        3, 30, 4,        //
        6, 60, 8;
    return values;
}

TEST(ContinuationValue, MeanOnlyTableHoldsColumnMeans) {
    const auto regressor = meanOnlyRegressor();
    const ContinuationValue continuation(lineGrid(2), regressor, fourByThree());
    EXPECT_EQ(continuation.getNbSimul(), 4);
    ASSERT_EQ(continuation.getValues().rows(), 1);
    ASSERT_EQ(continuation.getValues().cols(), 3);
    EXPECT_EQ(continuation.getValues()(0, 0), 3.);
    EXPECT_EQ(continuation.getValues()(0, 1), 30.);
    EXPECT_EQ(continuation.getValues()(0, 2), 3.);
    // Stock 1 is a grid point, so no neighbour contributes; the particle position 0.5 has no
    // effect on a mean.
    EXPECT_DOUBLE_EQ(continuation.getValue(point(1.), point(0.5)), 30.);
    // Halfway between the first two points: 0.5 * 3 + 0.5 * 30 = 16.5.
    EXPECT_DOUBLE_EQ(continuation.getValue(point(0.5), point(0.5)), 16.5);
    EXPECT_TRUE((continuation.getAllSimulations(point(2.)) == 3.).all());
    // These compare pointers, not contents: the continuation value must share the regressor and
    // its particles, not hold equal copies.
    EXPECT_EQ(continuation.getParticles(), regressor->getParticles());
    EXPECT_EQ(continuation.getCondExp(), regressor);
}

TEST(ContinuationValue, EvaluationsAgreeWithTheRegressor) {
    const auto particles = Murvex::test::uniformParticles(1, 200);
    const auto regressor = std::make_shared<LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(1, 4));
    const auto grid = lineGrid(3);
    // Each column is a cosine of its own frequency, ip + 1, so the fits differ from one grid point
    // to the next and mixed-up columns would show.
    Eigen::ArrayXXd values(200, 4);
    for (int is = 0; is < 200; ++is)
        for (int ip = 0; ip < 4; ++ip)
            values(is, ip) = std::cos((ip + 1) * (*particles)(0, is));
    const ContinuationValue continuation(grid, regressor, values);
    ASSERT_EQ(continuation.getValues().rows(), regressor->getNumberOfFunction());

    // 1.25 lies between the points 1 and 2, so two columns contribute, with weights 0.75 and 0.25.
    const Eigen::ArrayXd stock = point(1.25);
    const std::shared_ptr<Murvex::Interpolator> interpolator = grid->createInterpolator(stock);
    const Eigen::ArrayXd all = continuation.getAllSimulations(stock);
    // No tolerance: passing the stock or an interpolator made from it must lead to the same
    // arithmetic.
    EXPECT_TRUE((all == continuation.getAllSimulations(*interpolator)).all());
    // First, inner and last simulation, to catch an index that is off at either end.
    for (int is : {0, 17, 199}) {
        EXPECT_EQ(continuation.getASimulation(is, *interpolator), all(is));
        // getValue gets the particle's coordinates instead of its index, so it only has to agree
        // up to rounding.
        EXPECT_NEAR(continuation.getValue(stock, particles->col(is)), all(is), 1e-12);
    }
    // At a grid point the coefficients are those of that point's own regression.
    const Eigen::ArrayXd atPoint = continuation.getAllSimulations(point(2.));
    const Eigen::ArrayXd direct = regressor->getAllSimulations(values.col(2));
    EXPECT_TRUE(((atPoint - direct).abs() < 1e-12).all());
}

TEST(ContinuationValue, LoadingReplacesOnlyWhatItNames) {
    const auto regressor = meanOnlyRegressor();
    ContinuationValue continuation(lineGrid(2), regressor, fourByThree());
    const auto otherGrid = lineGrid(4);
    // Two particles here against the four used in the constructor: this tells a kept simulation
    // count from one taken from the new regressor.
    const auto other = std::make_shared<Murvex::LocalConstRegression>(true, lineParticles({5, 6}), Eigen::ArrayXi());
    // One row for the single mean coefficient and five columns for the points of lineGrid(4). A
    // constant table interpolates to 2.5 at every stock.
    const Eigen::ArrayXXd table = Eigen::ArrayXXd::Constant(1, 5, 2.5);
    continuation.loadForSimulation(otherGrid, other, table);
    EXPECT_EQ(continuation.getGrid(), otherGrid);
    EXPECT_EQ(continuation.getCondExp(), other);
    EXPECT_EQ(continuation.getValues().cols(), 5);
    // Still the count from the constructor's values, not the loaded regressor's 2.
    EXPECT_EQ(continuation.getNbSimul(), 4);

    // Replacing the regressor alone works because both have one function, which matches the single
    // row of the table already loaded.
    continuation.loadCondExpForSimulation(regressor);
    EXPECT_EQ(continuation.getCondExp(), regressor);
    EXPECT_EQ(continuation.getGrid(), otherGrid);
    EXPECT_EQ(continuation.getValues().cols(), 5);

    // A regressor without grid or table is a legal state, but evaluations throw until
    // loadForSimulation supplies the rest.
    ContinuationValue regressorOnly(regressor);
    EXPECT_EQ(regressorOnly.getNbSimul(), 0);
    EXPECT_EQ(regressorOnly.getGrid(), nullptr);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressorOnly.getAllSimulations(point(1.)); },
        "In ContinuationValue::getAllSimulations: the continuation value has no grid"));
    EXPECT_TRUE(
        throwsMessage<std::invalid_argument>([&] { regressorOnly.getValue(point(1.), point(0.)); },
                                             "In ContinuationValue::getValue: the continuation value has no grid"));
    regressorOnly.loadForSimulation(otherGrid, other, table);
    // Loading makes the object usable without giving it a simulation count.
    EXPECT_EQ(regressorOnly.getNbSimul(), 0);
    EXPECT_DOUBLE_EQ(regressorOnly.getValue(point(3.), point(0.)), 2.5);

    // A copy shares grid and regressor and owns its table.
    const ContinuationValue copy = continuation;
    // If the copy shared its table with the original, these zeros would show up in it.
    continuation.loadForSimulation(otherGrid, other, Eigen::ArrayXXd::Zero(1, 5));
    EXPECT_EQ(copy.getValues()(0, 0), 2.5);
    EXPECT_EQ(copy.getGrid(), otherGrid);

    const ContinuationValue empty;
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { empty.getParticles(); }, "In ContinuationValue::getParticles: the continuation value has no regressor"));
    // Unlike a missing grid in the regressor-only form, a null regressor given together with
    // values is refused at construction, since there is nothing to fit them with.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { ContinuationValue(otherGrid, nullptr, fourByThree()); },
        "In ContinuationValue::ContinuationValue: the continuation value has no regressor"));
}

TEST(ContinuationValue, RecoversAKnownConditionalExpectation) {
    // Y(s) = (1 + s) X + (2 - s) + noise, X standard normal; E[Y(s) | X] is
    // affine in X and in s, so interpolation between grid points is exact.
    const int nbSimul = 40000;
    // One generator supplies x and the noise in turn, so reordering the loops changes every draw;
    // the fixed seed keeps runs repeatable.
    std::mt19937 gen(42);
    std::normal_distribution<double> normal;
    auto particles = std::make_shared<Eigen::ArrayXXd>(1, nbSimul);
    Eigen::ArrayXXd values(nbSimul, 5);
    for (int is = 0; is < nbSimul; ++is) {
        const double x = normal(gen);
        (*particles)(0, is) = x;
        // x is shared by the whole row while the noise is drawn afresh for each grid point. At ip
        // = 2 the value is 3x + 0 + noise.
        for (int ip = 0; ip < 5; ++ip)
            values(is, ip) = (1. + ip) * x + (2. - ip) + normal(gen);
    }
    const auto regressor = std::make_shared<LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(1, 4));
    const ContinuationValue continuation(lineGrid(4), regressor, values);
    // 10000 particles per cell and unit noise: the fitted values have a
    // standard error near 0.02 in the bulk; 0.1 is five of them.
    const double tolerance = 0.1;
    // 0 is a grid point, the other stocks fall between two. For s = 1.5 and x = 0.4 the expected
    // value is 2.5 * 0.4 + 0.5 = 1.5.
    for (double s : {0., 1.5, 3.25}) {
        for (double x : {-1., -0.2, 0.4, 1.3}) {
            EXPECT_NEAR(continuation.getValue(point(s), point(x)), (1. + s) * x + (2. - s), tolerance)
                << "s = " << s << ", x = " << x;
        }
        const Eigen::ArrayXd all = continuation.getAllSimulations(point(s));
        const Eigen::ArrayXd expected = (1. + s) * particles->row(0).transpose() + (2. - s);
        // Averaged over 40000 particles, the error is much steadier than at one point, and the few
        // particles in the tails weigh little; hence a bound five times tighter than the pointwise
        // one.
        EXPECT_LT((all - expected).abs().mean(), 0.02) << "s = " << s;
    }
}

// On a sparse grid the interpolators read hierarchical values: the continuation
// value hierarchizes its table and keeps the table itself as the values at the points.
TEST(ContinuationValue, SparseGridInterpolatesTheValuesAtItsPoints) {
    const auto grid = std::make_shared<Murvex::SparseSpaceGridBound>(3, Eigen::ArrayXd::Ones(2), size_t(1));
    const int nbPoints = static_cast<int>(grid->getNbPoints());
    // Affine, so that interpolation reproduces it between the grid points too and the expected
    // values need no error term.
    const auto affine = [](const Eigen::ArrayXd& x) { return 1. + 2. * x(0) + 3. * x(1); };
    Eigen::ArrayXXd values(4, nbPoints);
    // Columns are placed by the iterator's count, so the table follows the grid's own numbering of
    // its points, whatever order that is.
    for (auto iterator = grid->getGridIterator(); iterator->isValid(); iterator->next()) {
        // The simulations hold 1, 2, 3 and 4 times the function, so the mean-only coefficient is
        // 2.5 times the function at each point.
        for (int is = 0; is < 4; ++is)
            values(is, iterator->getCount()) = (is + 1) * affine(iterator->getCoordinate());
    }
    ContinuationValue continuation(grid, meanOnlyRegressor(), values);
    Eigen::ArrayXd stock(2);
    stock << 0.3, 0.85;
    // affine(0.3, 0.85) = 1 + 0.6 + 2.55 = 4.15, so the expected value is 10.375.
    EXPECT_NEAR(continuation.getValue(stock, point(0.)), 2.5 * affine(stock), 1e-12);
    EXPECT_NEAR(continuation.getAllSimulations(*grid->createInterpolator(stock))(0), 2.5 * affine(stock), 1e-12);
    // getValues must still return the mean at the point itself, not the hierarchical value used
    // for interpolation.
    EXPECT_NEAR(continuation.getValues()(0, 0), 2.5 * affine(grid->getGridIterator()->getCoordinate()), 1e-12);

    const Eigen::ArrayXXd table = continuation.getValues();
    // A loaded table must be hierarchized in its turn: if the earlier hierarchical values stayed
    // in use, the next check would see 10.375 instead of 20.75.
    continuation.loadForSimulation(grid, meanOnlyRegressor(), 2. * table);
    EXPECT_NEAR(continuation.getValue(stock, point(0.)), 5. * affine(stock), 1e-12);
    const GridAndRegressedValue stored(grid, meanOnlyRegressor(), values);
    EXPECT_NEAR(stored.getValue(stock, point(0.)), 2.5 * affine(stock), 1e-12);
}

TEST(GridAndRegressedValue, MeanOnlyValueInterpolatesColumnMeans) {
    const auto regressor = meanOnlyRegressor();
    const auto grid = lineGrid(2);
    const GridAndRegressedValue value(grid, regressor, fourByThree());
    // One interpolator per regression function, and a mean has just one.
    ASSERT_EQ(value.getInterpolators().size(), 1u);
    // The position 7 lies outside the particles 0 to 3, which is of no consequence for a mean.
    EXPECT_DOUBLE_EQ(value.getValue(point(0.5), point(7.)), 16.5);
    EXPECT_EQ(value.getGrid(), grid);
    EXPECT_EQ(value.getRegressor(), regressor);

    const GridAndRegressedValue copy(value);
    // A copy holds the same interpolators instead of building new ones from the table.
    EXPECT_EQ(copy.getInterpolators()[0], value.getInterpolators()[0]);
    EXPECT_EQ(copy.getValue(point(1.5), point(0.)), value.getValue(point(1.5), point(0.)));
}

TEST(GridAndRegressedValue, PassesCoordinatesBeforeTheStockPoint) {
    const auto particles = Murvex::test::uniformParticles(1, 300);
    const auto regressor = std::make_shared<LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(1, 3));
    const auto grid = lineGrid(2);
    Eigen::ArrayXXd values(300, 3);
    for (int is = 0; is < 300; ++is)
        for (int ip = 0; ip < 3; ++ip)
            values(is, ip) = (ip + 1.) * (*particles)(0, is) * (*particles)(0, is) + ip;
    const GridAndRegressedValue value(grid, regressor, values);
    ASSERT_EQ(static_cast<int>(value.getInterpolators().size()), regressor->getNumberOfFunction());
    const Eigen::ArrayXd stock = point(1.5);
    const Eigen::ArrayXd x = point(0.3);
    // getAValue takes the particle first and the stock second, the reverse of getValue. Both are
    // one-element arrays here, so the compiler cannot catch a swap.
    const double expected = regressor->getAValue(x, stock, value.getInterpolators());
    EXPECT_EQ(value.getValue(stock, x), expected);
    // Proves that the previous check can fail: the values depend differently on stock and
    // particle, so exchanged arguments give another number.
    EXPECT_NE(value.getValue(stock, x), regressor->getAValue(stock, x, value.getInterpolators()));

    // Equal to the continuation value built from the same values.
    const ContinuationValue continuation(grid, regressor, values);
    // One side interpolates each coefficient and then evaluates, the other may combine them in
    // another order, so a tolerance is allowed.
    EXPECT_NEAR(value.getValue(stock, x), continuation.getValue(stock, x), 1e-12);
}

TEST(GridAndRegressedValue, RefusesMissingParts) {
    const auto regressor =
        std::make_shared<Murvex::LocalConstRegression>(true, lineParticles({0, 1}), Eigen::ArrayXi());
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { GridAndRegressedValue(nullptr, regressor, Eigen::ArrayXXd::Zero(2, 3)); },
        "In GridAndRegressedValue::GridAndRegressedValue: the grid is null"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { GridAndRegressedValue(lineGrid(2), nullptr, Eigen::ArrayXXd::Zero(2, 3)); },
        "In GridAndRegressedValue::GridAndRegressedValue: the regressor is null"));
    // A grid and a regressor without values are accepted at construction; the missing
    // interpolators are reported at the first evaluation.
    const GridAndRegressedValue withoutInterpolators(lineGrid(2), regressor);
    EXPECT_TRUE(
        throwsMessage<std::invalid_argument>([&] { withoutInterpolators.getValue(point(0.), point(0.)); },
                                             "In GridAndRegressedValue::getValue: the value has no interpolator"));
    const GridAndRegressedValue regressorOnly(regressor);
    EXPECT_EQ(regressorOnly.getGrid(), nullptr);
    // A default object lacks both regressor and interpolators; the regressor is the one reported.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { GridAndRegressedValue().getValue(point(0.), point(0.)); },
                                                     "In GridAndRegressedValue::getValue: the value has no regressor"));
}

using Murvex::test::ErrorCase;

// Holds no state: each case brings its name, the call to make and the message to expect.
class ContinuationValueSizes : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ContinuationValueSizes, AreCheckedWhereTheyMeet) {
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(GetParam().call, GetParam().message));
}

// A regressor of two cells on four particles: two coefficients.
std::shared_ptr<Murvex::BaseRegression> twoCells() {
    // Two coefficients, unlike the mean-only regressor's one, so a table with the wrong number of
    // rows can be told apart.
    return std::make_shared<Murvex::LocalConstRegression>(false, lineParticles({0, 1, 2, 3}),
                                                          Eigen::ArrayXi::Constant(1, 2));
}

// Where several parts are missing, the case also fixes which is reported first: a default object
// has neither grid nor regressor, and getAllSimulations names the grid. The last argument makes
// each case's name the test suffix, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContinuationValueSizes,
    ::testing::Values(
        ErrorCase{"NoRegressorBeforeAnyCall", [] { ContinuationValue().getAllSimulations(point(0.)); },
                 "In ContinuationValue::getAllSimulations: the continuation value has no grid"},
        ErrorCase{"RegressorLoadedAsNull",
                 [] {
                     ContinuationValue continuation(lineGrid(2), twoCells(), fourByThree());
                     // Loading null is accepted and does not throw here; the evaluation that
                     // follows does.
                     continuation.loadCondExpForSimulation(nullptr);
                     continuation.getValue(point(1.), point(0.));
                 },
                 "In ContinuationValue::getValue: the continuation value has no regressor"},
        ErrorCase{"ValuesWithoutRows", [] { ContinuationValue(lineGrid(2), twoCells(), Eigen::ArrayXXd(0, 3)); },
                 "In ContinuationValue::ContinuationValue: 0 values per function, the regressor has 4 simulations"},
        ErrorCase{"ValuesOfFewerSimulations",
                 [] { ContinuationValue(lineGrid(2), twoCells(), fourByThree().topRows(3)); },
                 "In ContinuationValue::ContinuationValue: 3 values per function, the regressor has 4 simulations"},
        ErrorCase{"ValuesOfOtherPoints", [] { ContinuationValue(lineGrid(3), twoCells(), fourByThree()); },
                 "In ContinuationValue::ContinuationValue: 3 values per function, the grid has 4 points"},
        ErrorCase{"TableOfFewerCoefficients",
                 [] {
                     ContinuationValue continuation;
                     // The table has the right three columns but one row, so only the function
                     // count can be refused.
                     continuation.loadForSimulation(lineGrid(2), twoCells(), Eigen::ArrayXXd::Zero(1, 3));
                 },
                 "In ContinuationValue::loadForSimulation: the coefficient table has 1 rows, the regressor has 2 "
                 "functions"},
        ErrorCase{"RegressorOfOtherFunctionCount",
                 [] {
                     // The constructor leaves a table of two rows; a regressor of three cells
                     // would need three.
                     ContinuationValue continuation(lineGrid(2), twoCells(), fourByThree());
                     continuation.loadCondExpForSimulation(std::make_shared<Murvex::LocalConstRegression>(
                         false, lineParticles({0, 1, 2, 3}), Eigen::ArrayXi::Constant(1, 3)));
                 },
                 "In ContinuationValue::loadCondExpForSimulation: the coefficient table has 2 rows, the regressor "
                 "has 3 functions"},
        ErrorCase{"StockPointOfOtherDimension",
                 [] { ContinuationValue(lineGrid(2), twoCells(), fourByThree()).getValue(Eigen::ArrayXd(2), point(0.)); },
                 "In ContinuationValue::getValue: the point has 2 coordinates, the grid has dimension 1"},
        ErrorCase{"InterpolatorOfASmallerGrid",
                 [] {
                     // The local pointer keeps the grid alive while the interpolator is made from
                     // its raw address. The cast is needed because lineGrid returns the base type.
                     const auto smaller = std::dynamic_pointer_cast<Murvex::FullGrid>(lineGrid(1));
                     ContinuationValue(lineGrid(2), twoCells(), fourByThree())
                         .getAllSimulations(Murvex::LinearInterpolator(smaller.get(), point(0.5)));
                 },
                 "In ContinuationValue::getAllSimulations: 3 values per function, the interpolator's grid has 2 "
                 "points"},
        ErrorCase{"GridAndRegressedValueOfFewerSimulations",
                 [] { GridAndRegressedValue(lineGrid(2), twoCells(), fourByThree().topRows(2)); },
                 "In GridAndRegressedValue::GridAndRegressedValue: 2 values per function, the regressor has 4 "
                 "simulations"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
