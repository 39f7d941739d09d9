/*
 * Checks two regressors that divide a box into equal cells and fit each cell on its own, one with
 * a constant and one with an affine function. The fitting tests build particles and a grid, turn
 * values into coefficients with getCoordBasisFunction, rebuild with reconstruction or getValue,
 * and compare with getAllSimulations, which fits and evaluates in one call. Coefficients lie cell
 * after cell, so a test can read one cell's entries by index. EXPECT_EQ demands identical results
 * where two routes must agree exactly, while kFitTolerance covers the rounding of the linear
 * solve. Refusals are matched on their whole message.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/RegularSpaceGrid.h"
#include "regression/ContinuationValue.h"
#include "regression/LocalSameSizeConstRegression.h"
#include "regression/LocalSameSizeLinearRegression.h"
#include "tests/common/ExpectThrow.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace {

using Murvex::LocalSameSizeConstRegression;
using Murvex::LocalSameSizeLinearRegression;
using Murvex::test::constantInterpolators;
using Murvex::test::lineParticles;
using Murvex::test::uniformParticles;
using Murvex::test::throwsMessage;

// Affine data fitted in double precision on cells of a few hundred particles.
constexpr double kFitTolerance = 1e-10;
// NaN makes x < low and x >= high both false, so a range check written as a rejection would let it
// through to the cell index. The cases using it expect cell -1 for a coordinate and a refusal for
// a step.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The braces list entries, not a length: array({3.}) holds the single value 3, whereas
// Eigen::ArrayXd(3) holds three uninitialised values. For corners, steps and points the number of
// entries is therefore the dimension.
Eigen::ArrayXd array(std::initializer_list<double> values) { return Murvex::test::arrayOf(values); }
Eigen::ArrayXi intArray(std::initializer_list<int> values) { return Murvex::test::arrayOf(values); }

// One dimension, lower corner 0, step 1, 3 cells.
LocalSameSizeConstRegression threeCells(const std::shared_ptr<Eigen::ArrayXXd>& particles) {
    // The leading false asks for a fit per cell; true would replace the cells by one overall mean,
    // as MeanOnlyFollowsTheCurrentParticles shows. The cells are [0, 1), [1, 2) and [2, 3), with
    // indices 0 to 2.
    return LocalSameSizeConstRegression(false, particles, array({0.}), array({1.}), intArray({3}));
}

// expectedCell is a cell index of threeCells, or -1 for a coordinate that lies in no cell. The
// name ends up in the test name, so it has to be unique in the list and made of letters and
// digits.
struct CellCase {
    const char* name;
    double x;
    int expectedCell;
};
class SameSizeCellOfCoordinate : public ::testing::TestWithParam<CellCase> {};

TEST_P(SameSizeCellOfCoordinate, FollowsTheHalfOpenCells) {
    const CellCase& c = GetParam();
    // The particle is the coordinate itself and a second one inside cell 1
    // keeps the regressor non-trivial.
    const auto particles = lineParticles({c.x, 1.5});
    // The regressor sees x both as a particle at construction and as a free point in cellOfPoint,
    // so the test ties the two classifications together: a particle counted in one cell and looked
    // up in another would break the fitted values.
    const LocalSameSizeConstRegression regressor = threeCells(particles);
    EXPECT_EQ(regressor.cellOfPoint(array({c.x})), c.expectedCell) << "x = " << c.x;
    const Eigen::ArrayXd values = array({7., 3.});
    const Eigen::ArrayXd fitted = regressor.getAllSimulations(values);
    // The listed cases put x in cell 0, in cell 2 or outside, so it never shares a cell with the
    // particle at 1.5 and its cell mean is its own value 7. A particle outside is rebuilt as 0,
    // whatever its value.
    EXPECT_EQ(fitted(0), c.expectedCell < 0 ? 0. : 7.);
    // If x did share cell 1 with the particle at 1.5, the mean there would be (7 + 3) / 2 = 5.
    // Otherwise that particle is alone and keeps 3, which also shows that an outside x adds
    // nothing to a neighbouring cell.
    EXPECT_EQ(fitted(1), c.expectedCell == 1 ? 5. : 3.);
    EXPECT_EQ(regressor.reconstructionASim(0, regressor.getCoordBasisFunction(values)), fitted(0));
}

// Lower faces belong to their cell and upper faces do not: 2 falls in cell 2 rather than cell 1,
// and 3 is already outside. Infinity and NaN must be sorted out before any conversion to int,
// since converting either is undefined in C++.
INSTANTIATE_TEST_SUITE_P(
    OneDimension, SameSizeCellOfCoordinate,
    ::testing::Values(CellCase{"LowerCorner", 0., 0}, CellCase{"InsideFirstCell", 0.5, 0},
                      CellCase{"JustBelowUpperFace", 2.999, 2}, CellCase{"InnerLine", 2., 2},
                      CellCase{"UpperFaceIsOutside", 3., -1}, CellCase{"BelowLowerCorner", -0.001, -1},
                      CellCase{"NaNIsOutside", kNaN, -1},
                      CellCase{"InfinityIsOutside", std::numeric_limits<double>::infinity(), -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalSameSizeRegression, NumbersCellsWithDimensionZeroFastest) {
    auto particles = std::make_shared<Eigen::ArrayXXd>(2, 1);
    *particles << 1.5, 2.5; // mesh 1 of dimension 0, mesh 2 of dimension 1
    // Unequal step counts, 2 and 3, make the numbering visible: the index is mesh 0 + 2 * mesh 1,
    // giving 5 here, whereas with the last dimension fastest the same point would be 2 + 3 * 1,
    // also 5, so the size and the last coefficient are checked as well.
    const LocalSameSizeConstRegression regressor(false, particles, array({0., 0.}), array({1., 1.}),
                                                 intArray({2, 3}));
    EXPECT_EQ(regressor.getNbCell(), 6);
    EXPECT_EQ(regressor.cellOfPoint(array({1.5, 2.5})), 1 + 2 * 2);
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(array({4.}));
    EXPECT_EQ(coefficients.size(), 6);
    EXPECT_EQ(coefficients(5), 4.);
    // Cell 5 holds the only particle. Summing absolute values proves that each of the other five
    // coefficients is 0, because entries of opposite sign cannot cancel.
    EXPECT_EQ(coefficients.head(5).abs().sum(), 0.);
}

TEST(LocalSameSizeConstRegression, AveragesCellsAndGivesEmptyCellsAndOutsideZero) {
    const auto particles = lineParticles({0.2, 0.7, 2.5, 3.5, -1.});
    const LocalSameSizeConstRegression regressor = threeCells(particles);
    // The two particles at 3.5 and -1 carry the value 100, far from the others, so that a cell
    // which wrongly absorbed one of them would show it in its mean. Cell 0 gets (1 + 2) / 2 = 1.5
    // and cell 2 gets 6.
    const Eigen::ArrayXd values = array({1., 2., 6., 100., 100.});
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    ASSERT_EQ(coefficients.size(), 3);
    EXPECT_EQ(coefficients(0), 1.5);
    EXPECT_EQ(coefficients(1), 0.); // empty: counted as one particle
    EXPECT_EQ(coefficients(2), 6.);
    const Eigen::ArrayXd rebuilt = regressor.reconstruction(coefficients);
    EXPECT_TRUE((rebuilt == array({1.5, 1.5, 6., 0., 0.})).all()) << rebuilt.transpose();
    // Evaluation at a point takes its coefficients from the caller and needs no fit: 1.5 lies in
    // cell 1 and reads 8. In getAValue the second argument is the position handed to the
    // interpolators, one per coefficient, and 2.2 in cell 2 reads 7.
    EXPECT_EQ(regressor.getValue(array({1.5}), array({9., 8., 7.})), 8.);
    EXPECT_EQ(regressor.getAValue(array({2.2}), array({0.}), constantInterpolators(array({9., 8., 7.}))), 7.);
}

TEST(LocalSameSizeLinearRegression, OneParticleCellPassesThroughItsValue) {
    // Cell 0 holds one particle: its matrix [[1, t], [t, t^2]] has a second
    // pivot 0 and is solved through its generalized inverse. Cell 1 is empty.
    const auto particles = lineParticles({0.25, 2.1, 2.4, 2.9});
    const LocalSameSizeLinearRegression regressor(false, particles, array({0.}), array({1.}), intArray({3}));
    const Eigen::ArrayXd values = array({5., 1., 2., 3.});
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    ASSERT_EQ(coefficients.size(), 6);
    // The minimum-norm solution of a + 0.25 b = 5.
    EXPECT_NEAR(coefficients(0), 5. / (1. + 0.0625), kFitTolerance);
    // Each cell owns two consecutive coefficients, the constant first and then the slope. Here
    // they are 5 / 1.0625 = 4.70588 and a quarter of it, 1.17647, and 4.70588 + 0.25 * 1.17647
    // gives back 5. Many other pairs would also pass through the value; only the minimum-norm one
    // passes these two checks.
    EXPECT_NEAR(coefficients(1), 0.25 * 5. / (1. + 0.0625), kFitTolerance);
    // Entries 2 and 3 belong to the empty cell 1. Exact zeros are required, not small numbers, so
    // evaluating at 1.5 below gives exactly 0 as well.
    EXPECT_EQ(coefficients(2), 0.);
    EXPECT_EQ(coefficients(3), 0.);
    EXPECT_NEAR(regressor.getAllSimulations(values)(0), 5., kFitTolerance);
    EXPECT_NEAR(regressor.getValue(array({0.25}), coefficients), 5., kFitTolerance);
    EXPECT_EQ(regressor.getValue(array({1.5}), coefficients), 0.);
}

// Values exactly affine in every cell (another affine function per cell) are
// reproduced inside the grid; particles outside give 0. Dimension 4 runs the
// kernels with the dimension read at run time.
class SameSizeReproducesAffineData : public ::testing::TestWithParam<int> {};

// The data are affine inside a cell but jump between cells, so the fit is exact only if each
// particle is assigned to the right cell and each cell is solved apart from its neighbours.
TEST_P(SameSizeReproducesAffineData, InsideTheGrid) {
    const int nbDim = GetParam();
    const int nbSimul = 4000;
    // The grid covers [0, 0.9) in every dimension; particles run to 1.
    const auto particles = uniformParticles(nbDim, nbSimul, 7);
    const Eigen::ArrayXd low = Eigen::ArrayXd::Zero(nbDim);
    const Eigen::ArrayXd step = Eigen::ArrayXd::Constant(nbDim, 0.45);
    const Eigen::ArrayXi nbStep = Eigen::ArrayXi::Constant(nbDim, 2);
    const LocalSameSizeLinearRegression regressor(false, particles, low, step, nbStep);
    Eigen::ArrayXd values(nbSimul);
    for (int is = 0; is < nbSimul; ++is) {
        // The expected values use the regressor's own cell index, so slopes and constants differ
        // per cell. In two dimensions cell 3 gives (4 x_0 - 3) + (5 x_1 - 3). A particle outside
        // has cell -1 and keeps the value 0, which is also what the regressor returns there.
        const int cell = regressor.cellOfPoint(particles->col(is));
        values(is) = 0.;
        if (cell >= 0)
            for (int id = 0; id < nbDim; ++id)
                values(is) += (id + 1 + cell) * (*particles)(id, is) - cell;
    }
    const Eigen::ArrayXd fitted = regressor.getAllSimulations(values);
    EXPECT_LT((fitted - values).abs().maxCoeff(), kFitTolerance);
    const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
    // Fifty particles are enough to compare the routes. getValue locates the cell again from the
    // coordinates and is held to the tolerance, while reconstructionASim works from the simulation
    // number and must equal the fitted value exactly.
    for (int is = 0; is < 50; ++is) {
        EXPECT_NEAR(regressor.getValue(particles->col(is), coefficients), values(is), kFitTolerance);
        EXPECT_EQ(regressor.reconstructionASim(is, coefficients), fitted(is));
    }
    // The interpolators return fixed coefficients whatever position they are given, so the zero
    // position is only a placeholder and getAValue must reduce exactly to getValue.
    EXPECT_EQ(regressor.getAValue(particles->col(3), Eigen::ArrayXd::Zero(1), constantInterpolators(coefficients)),
              regressor.getValue(particles->col(3), coefficients));
}

INSTANTIATE_TEST_SUITE_P(Dimensions, SameSizeReproducesAffineData, ::testing::Values(1, 2, 3, 4),
                         ::testing::PrintToStringParamName());

// Several functions at once are the single fits row by row, for both variants.
template <class Regression>
class SameSizeFamily : public ::testing::Test {};
using SameSizeRegressions = ::testing::Types<LocalSameSizeConstRegression, LocalSameSizeLinearRegression>;
// Each TYPED_TEST below runs once per listed type, so its body may use only what both regressors
// offer and must take the number of coefficients from getNumberOfFunction, since the linear one
// has more per cell.
TYPED_TEST_SUITE(SameSizeFamily, SameSizeRegressions);

TYPED_TEST(SameSizeFamily, FitsSeveralFunctionsRowByRow) {
    const auto particles = uniformParticles(2, 500, 3, -0.2, 1.2);
    // The cells cover [0, 1) in both dimensions while the particles range from -0.2 to 1.2, so the
    // comparison includes particles that belong to no cell.
    const TypeParam regressor(false, particles, array({0., 0.}), array({0.25, 0.5}), intArray({4, 2}));
    std::mt19937 gen(42);
    std::normal_distribution<double> normal;
    // The Multiple methods take one function per row and one simulation per column, and return one
    // row of coefficients per function. The fixed seed makes the generator repeat its sequence
    // from run to run.
    Eigen::ArrayXXd values(3, 500);
    for (Eigen::Index i = 0; i < values.size(); ++i)
        values(i) = normal(gen);
    const Eigen::ArrayXXd coefficients = regressor.getCoordBasisFunctionMultiple(values);
    const Eigen::ArrayXXd fitted = regressor.getAllSimulationsMultiple(values);
    const Eigen::ArrayXXd rebuilt = regressor.reconstructionMultiple(coefficients);
    ASSERT_EQ(coefficients.cols(), regressor.getNumberOfFunction());
    for (int ir = 0; ir < 3; ++ir) {
        const Eigen::ArrayXd row = values.row(ir).transpose();
        // Exact equality means that fitting functions together may not change the order of the
        // floating-point sums. A faster kernel that regroups additions for several rows would fail
        // here even with a tiny error.
        EXPECT_TRUE((coefficients.row(ir).transpose() == regressor.getCoordBasisFunction(row)).all());
        EXPECT_TRUE((fitted.row(ir).transpose() == regressor.getAllSimulations(row)).all());
        EXPECT_TRUE((rebuilt.row(ir) == fitted.row(ir)).all());
    }
}

TYPED_TEST(SameSizeFamily, GivesTheSameBitsOnAnyNumberOfThreads) {
    // Several blocks of simulations, some outside the grid.
    const auto particles = uniformParticles(2, 200000, 17, -0.2, 1.2);
    Eigen::ArrayXXd values(2, particles->cols());
    values.row(0) = particles->row(0) * particles->row(1).exp();
    values.row(1) = particles->row(1).square();
    Murvex::test::expectSameBitsOnAnyThreads([&] {
        // The regressor is built inside the lambda so that sorting particles into cells and
        // preparing the matrices is repeated for each run as well. Built outside, only the fit and
        // the reconstruction would be compared.
        const TypeParam regressor(false, particles, array({0., 0.}), array({0.1, 0.125}), intArray({10, 8}));
        const Eigen::ArrayXXd coefficients = regressor.getCoordBasisFunctionMultiple(values);
        return std::vector<Eigen::ArrayXXd>{coefficients, regressor.reconstructionMultiple(coefficients),
                                            regressor.getAllSimulationsMultiple(values)};
    });
}

TYPED_TEST(SameSizeFamily, PointsOutsideTheGridGiveZero) {
    const auto particles = uniformParticles(2, 100, 5);
    const TypeParam regressor(false, particles, array({0., 0.}), array({0.5, 0.5}), intArray({2, 2}));
    const int nbFunction = regressor.getNumberOfFunction();
    // Coefficients of 3 make a missed bounds check visible: in any cell the constant variant would
    // return 3 rather than 0. The three points lie below the lower corner, exactly on an upper
    // face (2 * 0.5 = 1), and at NaN.
    const Eigen::ArrayXd coefficients = Eigen::ArrayXd::Constant(nbFunction, 3.);
    for (const Eigen::ArrayXd& point : {array({-0.1, 0.5}), array({0.5, 1.}), array({kNaN, 0.5})}) {
        EXPECT_EQ(regressor.getValue(point, coefficients), 0.) << point.transpose();
        EXPECT_EQ(regressor.getAValue(point, array({0.}), constantInterpolators(coefficients)), 0.);
    }
}

TYPED_TEST(SameSizeFamily, UpdateGivesWhatConstructionGives) {
    const auto particles = uniformParticles(2, 300, 11);
    const TypeParam built(false, particles, array({0.1, 0.}), array({0.3, 0.25}), intArray({3, 4}));
    TypeParam updated(array({0.1, 0.}), array({0.3, 0.25}), intArray({3, 4}));
    // A regressor built from the grid alone has no particles, so updateSimulations must come
    // before any fit. After it, the fit has to match that of direct construction exactly.
    updated.updateSimulations(false, particles);
    const Eigen::ArrayXd values = particles->row(0).transpose() * particles->row(1).transpose();
    EXPECT_TRUE((updated.getAllSimulations(values) == built.getAllSimulations(values)).all());
}

TYPED_TEST(SameSizeFamily, CloneSharesParticlesAndOwnsItsCells) {
    const auto particles = uniformParticles(1, 200, 13);
    TypeParam regressor(false, particles, array({0.}), array({0.2}), intArray({5}));
    const Eigen::ArrayXd values = particles->row(0).transpose().square();
    const Eigen::ArrayXd before = regressor.getAllSimulations(values);
    const std::shared_ptr<Murvex::BaseRegression> copy = regressor.clone();
    // This compares pointers: the clone refers to the same particle array and does not copy it.
    // What the clone must own is the data derived from the particles, which the update below
    // replaces in the original only.
    EXPECT_EQ(copy->getParticles(), particles);
    // One particle per cell from now on: every linear cell singular.
    regressor.updateSimulations(false, lineParticles({0.1, 0.3, 0.5, 0.7, 0.9}));
    EXPECT_TRUE((copy->getAllSimulations(values) == before).all());
}

TYPED_TEST(SameSizeFamily, MeanOnlyFollowsTheCurrentParticles) {
    TypeParam regressor(true, array({0.}), array({1.}), intArray({3}));
    EXPECT_EQ(regressor.getNumberOfFunction(), 1);
    // The last two particles lie outside the grid yet still count. The mean of all five values is
    // 3, whereas a mean over the cells alone would be (1 + 2 + 3) / 3 = 2, and reconstruction
    // fills all five entries.
    regressor.updateSimulations(true, lineParticles({0.5, 1.5, 2.5, 7., -3.}));
    const Eigen::ArrayXd rebuilt = regressor.reconstruction(array({2.}));
    EXPECT_EQ(rebuilt.size(), 5);
    EXPECT_TRUE((rebuilt == 2.).all());
    EXPECT_EQ(regressor.getCoordBasisFunction(array({1., 2., 3., 4., 5.}))(0), 3.);
}

// Refusals, each with its whole message.
struct GridCase {
    const char* name;
    Eigen::ArrayXd low;
    Eigen::ArrayXd step;
    Eigen::ArrayXi nbStep;
    std::string fault;
};
class SameSizeRefusesGrid : public ::testing::TestWithParam<GridCase> {};

// All three ways of building a regressor, from the grid alone, with the mean flag and with
// particles, must refuse a bad grid. The message names the common LocalSameSizeRegression
// constructor for both variants, so its prefix is the same here.
TEST_P(SameSizeRefusesGrid, AtConstruction) {
    const GridCase& c = GetParam();
    const std::string message = "In LocalSameSizeRegression::LocalSameSizeRegression: " + c.fault;
    EXPECT_TRUE(
        throwsMessage<std::invalid_argument>([&] { LocalSameSizeConstRegression(c.low, c.step, c.nbStep); }, message));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { LocalSameSizeLinearRegression(true, c.low, c.step, c.nbStep); }, message));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { LocalSameSizeLinearRegression(false, lineParticles({0.}), c.low, c.step, c.nbStep); }, message));
}

// Each case has a single fault, so the expected message does not depend on the order of the
// checks. Faults in dimension 1 prove that the reported index is the offending one. A NaN step is
// reported as not above 0, which requires a check that NaN fails.
INSTANTIATE_TEST_SUITE_P(
    Grids, SameSizeRefusesGrid,
    ::testing::Values(
        GridCase{"UnequalLengths", array({0., 0.}), array({1.}), intArray({2, 2}),
                 "lower corner, step and numbers of steps have 2, 1 and 2 entries, expected equal lengths"},
        GridCase{"NoCell", array({0.}), array({1.}), intArray({0}), "0 steps in dimension 0, expected at least 1"},
        GridCase{"NegativeCells", array({0., 0.}), array({1., 1.}), intArray({2, -3}),
                 "-3 steps in dimension 1, expected at least 1"},
        GridCase{"ZeroStep", array({0.}), array({0.}), intArray({2}), "step 0 in dimension 0, expected above 0"},
        GridCase{"NaNLowerCorner", array({0., std::nan("")}), array({1., 1.}), intArray({2, 2}),
                 "lower corner nan in dimension 1, expected a finite number"},
        GridCase{"InfiniteLowerCorner", array({-HUGE_VAL}), array({1.}), intArray({2}),
                 "lower corner -inf in dimension 0, expected a finite number"},
        GridCase{"NegativeStep", array({0.}), array({-0.5}), intArray({2}),
                 "step -0.5 in dimension 0, expected above 0"},
        GridCase{"NaNStep", array({0.}), array({kNaN}), intArray({2}), "step nan in dimension 0, expected above 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalSameSizeRegression, BoundsCellsByWhatItKeepsPerCell) {
    // The limit depends on what is stored per cell. 50000 * 50000 = 2.5e9 cells already exceed an
    // int. 20000 * 20000 = 4e8 cells would fit, but nine entries each would not, and 2147483647 /
    // 9 rounds down to the 238609294 in the second message.
    const std::string in = "In LocalSameSizeRegression::LocalSameSizeRegression: ";
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [] {
            LocalSameSizeConstRegression(array({0., 0.}), array({1., 1.}), intArray({50000, 50000}));
        },
        in + "the grid has more than 2147483647 cells"));
    // Nine matrix entries per cell in two dimensions.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [] {
            LocalSameSizeLinearRegression(array({0., 0.}), array({1., 1.}), intArray({20000, 20000}));
        },
        in + "the grid has more than 238609294 cells"));
}

TEST(LocalSameSizeRegression, RefusesParticlesOfAnotherDimension) {
    const auto particles = uniformParticles(2, 10);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { LocalSameSizeConstRegression(false, particles, array({0.}), array({1.}), intArray({3})); },
        "In LocalSameSizeRegression::LocalSameSizeRegression: particles have 2 rows, the grid has 1 "
        "dimensions"));
    // The update is refused under the name of the concrete class, while construction reports the
    // common base. The regressor starts with two particles so that its state after the refusal can
    // be checked.
    LocalSameSizeLinearRegression regressor(false, lineParticles({0.5, 1.5}), array({0.}), array({1.}), intArray({3}));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.updateSimulations(false, particles); },
        "In LocalSameSizeLinearRegression::updateSimulations: particles have 2 rows, the grid has 1 "
        "dimensions"));
    // The refused update leaves the regressor as it was.
    EXPECT_EQ(regressor.getNbSimul(), 2);
    // The old particles still serve: 1.5 is alone in cell 1, so its fitted value is its own value
    // 2 up to the rounding of the solve.
    EXPECT_NEAR(regressor.getAllSimulations(array({1., 2.}))(1), 2., kFitTolerance);
}

TEST(LocalSameSizeRegression, RefusesSizesItCannotServe) {
    const auto particles = lineParticles({0.5, 1.5, 2.5});
    const LocalSameSizeLinearRegression regressor(false, particles, array({0.}), array({1.}), intArray({3}));
    // Three cells with two coefficients each make 6, the count that reconstruction and getAValue
    // check against.
    const Eigen::ArrayXd coefficients = Eigen::ArrayXd::Zero(6);
    const std::string in = "In LocalSameSizeLinearRegression::";
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] {
            regressor.getCoordBasisFunction(array({1., 2.}));
        },
        in + "getCoordBasisFunction: 2 values per function, the regressor has 3 simulations"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.getAllSimulationsMultiple(Eigen::ArrayXXd::Zero(2, 4)); },
        in + "getAllSimulationsMultiple: 4 values per function, the regressor has 3 simulations"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.reconstruction(Eigen::ArrayXd::Zero(5)); },
        in + "reconstruction: 5 coefficients per function, the regressor has 6 functions"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] {
            regressor.getValue(array({0.5, 0.5}), coefficients);
        },
        in + "getValue: 2 coordinates, the regressor has dimension 1"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { regressor.getAValue(array({0.5}), array({0.}), constantInterpolators(array({1.}))); },
        in + "getAValue: 1 interpolators for 6 coefficients"));
    auto withNull = constantInterpolators(coefficients);
    // Coefficient 1 is the slope of cell 0, where the point 0.5 lies, so the evaluation would need
    // this very interpolator. The message gives its index.
    withNull[1] = nullptr;
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([&] { regressor.getAValue(array({0.5}), array({0.}), withNull); },
                                                     in + "getAValue: interpolator 1 is null"));
    // A bad simulation number throws std::out_of_range, unlike the size errors, which throw
    // std::invalid_argument. Number 3 is the first one past the valid 0 to 2.
    EXPECT_TRUE(throwsMessage<std::out_of_range>([&] { regressor.reconstructionASim(3, coefficients); },
                                                 in + "reconstructionASim: simulation 3 is outside [0, 3)"));
    const LocalSameSizeConstRegression empty(array({0.}), array({1.}), intArray({3}));
    // An empty value array matches the particle count of zero, so a size check alone would accept
    // it. The lack of particles needs its own refusal.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { empty.getAllSimulations(Eigen::ArrayXd()); },
        "In LocalSameSizeConstRegression::getAllSimulations: the regressor has no particles"));
    // The grid alone serves evaluation at points.
    EXPECT_EQ(empty.getValue(array({1.2}), array({4., 5., 6.})), 5.);
}

TEST(LocalSameSizeRegression, ServesAContinuationValue) {
    const auto particles = uniformParticles(1, 2000, 17);
    const auto regressor = std::make_shared<LocalSameSizeLinearRegression>(false, particles, array({0.}),
                                                                           array({0.25}), intArray({4}));
    const auto grid = std::make_shared<Murvex::RegularSpaceGrid>(array({0.}), array({1.}), intArray({2}));
    // Value at grid point ip: (ip + 1) x + ip, affine in every cell.
    Eigen::ArrayXXd values(2000, 3);
    for (int ip = 0; ip < 3; ++ip)
        values.col(ip) = (ip + 1) * particles->row(0).transpose() + ip;
    const Murvex::ContinuationValue continuation(grid, regressor, values);
    const Eigen::ArrayXd atMiddle = continuation.getAllSimulations(array({1.5}));
    // Position 1.5 is halfway between points 1 and 2, so linear interpolation averages 2x + 1 and
    // 3x + 2 into 2.5x + 1.5.
    const Eigen::ArrayXd expected = 2.5 * particles->row(0).transpose() + 1.5;
    EXPECT_LT((atMiddle - expected).abs().maxCoeff(), kFitTolerance);
    // The position comes first and the particle second, the reverse of getAValue on the regressor.
    // At position 2 the value is 3 * 0.6 + 2 = 3.8; a particle at 1 sits on the upper face,
    // outside the cells, and gives 0.
    EXPECT_NEAR(continuation.getValue(array({2.}), array({0.6})), 3. * 0.6 + 2., kFitTolerance);
    EXPECT_EQ(continuation.getValue(array({2.}), array({1.})), 0.);
}

} // namespace
