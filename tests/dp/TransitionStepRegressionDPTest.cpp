/*
 * Runs one step of a dynamic program on small grids with an optimizer whose results are known
 * functions of point, regime and simulation, then compares the returned arrays, the recorded calls
 * and threads, and the exceptions with what those functions predict. Most tests build the grid,
 * optimizer and step together, make one simulation-by-point array per previous value, and pass
 * them to oneStep with a regressor over the same number of particles. The optimizer's counters and
 * its saved continuation values are read after oneStep has returned, when no worker thread writes
 * to them. Tests that depend on a thread count set it before the step runs.
 */
#include "dp/TransitionStepRegressionDP.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/RegularSpaceGrid.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "regression/GlobalRegression.h"
#include "regression/LocalLinearRegression.h"
#include "regression/LocalSameSizeConstRegression.h"
#include "regression/LocalSameSizeLinearRegression.h"
#include "tests/common/ExpectThrow.h"
#include "tests/common/ScopedThreadCount.h"
#include "tests/dp/TestOptimizers.h"

namespace {

using namespace Murvex;
using Murvex::dptest::RecordingOptimizer;
using Murvex::dptest::lineGrid;
using Murvex::test::ScopedActiveLevels;
using Murvex::test::ScopedThreadCount;
using Murvex::test::throwsMessage;
using Murvex::test::withThreads;
using ArrayVector = std::vector<std::shared_ptr<Eigen::ArrayXXd>>;

// Particle count of the regressors and row count of the previous values, which must agree or
// oneStep refuses the arrays. The expected messages further down spell out 40, and 39 and 42
// derived from it, so a new value here means editing those strings too.
constexpr int kNbSimul = 40;

// The fixed seed makes separate calls give regressors over identical particles. The comparison of
// one and four threads depends on this, because it builds a regressor for each run.
std::shared_ptr<BaseRegression> linearRegressor() {
    std::mt19937 gen(42);
    std::normal_distribution<double> normal;
    auto particles = std::make_shared<Eigen::ArrayXXd>(1, kNbSimul);
    for (int is = 0; is < kNbSimul; ++is) {
        (*particles)(0, is) = normal(gen);
    }
    return std::make_shared<GlobalRegression<Canonical>>(false, particles, 1);
}

// Array i is filled with the constant i, so arrays are told apart by value. Each has its own
// storage, which lets a test add noise to one in place without changing the others.
ArrayVector previousValues(int nbArrays, int nbPoints) {
    ArrayVector values;
    for (int i = 0; i < nbArrays; ++i) {
        values.push_back(std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Constant(kNbSimul, nbPoints, i)));
    }
    return values;
}

// Uses the same grid object for both grid arguments of the step. The defaults of two regimes and
// one control are the counts that expectKnownResults is written for.
struct Fixture {
    explicit Fixture(int nbPoints, int nbRegime = 2, int nbControl = 1)
        : grid(lineGrid(nbPoints)),
          optimizer(std::make_shared<RecordingOptimizer>(nbRegime, nbControl, nbPoints)),
          step(grid, grid, optimizer) {}
    // Members are initialised in declaration order, and step is built from grid and optimizer, so
    // it has to stay last.
    std::shared_ptr<SpaceGrid> grid;
    std::shared_ptr<RecordingOptimizer> optimizer;
    TransitionStepRegressionDP step;
};

// Valid only for two regimes, one control and an optimizer that adds no continuation value. A
// failed ASSERT leaves this helper but not the calling test, which goes on to its own checks.
void expectKnownResults(const std::pair<ArrayVector, ArrayVector>& result, int nbPoints) {
    ASSERT_EQ(result.first.size(), 2u);
    ASSERT_EQ(result.second.size(), 1u);
    for (int ir = 0; ir < 2; ++ir) {
        ASSERT_EQ(result.first[ir]->rows(), kNbSimul);
        ASSERT_EQ(result.first[ir]->cols(), nbPoints);
        for (int ip = 0; ip < nbPoints; ++ip) {
            for (int is = 0; is < kNbSimul; ++is) {
                // Exact equality is possible because the optimizer evaluates the same expression
                // in the same order, with a coordinate equal to the point number. For regime 1,
                // point 3, simulation 20 both sides are 1000 + 3 + 0.02 = 1003.02.
                EXPECT_EQ((*result.first[ir])(is, ip), 1000. * ir + ip + is / 1000.)
                    << "regime " << ir << " point " << ip << " simulation " << is;
            }
        }
    }
    for (int ip = 0; ip < nbPoints; ++ip) {
        // The only control has number 0, so -(100 * 0 + point) reduces to minus the point number
        // for all simulations.
        EXPECT_TRUE(((*result.second[0]).col(ip) == -static_cast<double>(ip)).all()) << "point " << ip;
    }
}

TEST(TransitionStepRegressionDP, PointNIsComputedByTurnNModuloTheThreadCount) {
    const int nbThreads = 4;
    const ScopedThreadCount threads(nbThreads);
    // 14 points on 4 threads: the last round is incomplete, so threads 0 and 1 get four points and
    // threads 2 and 3 get three.
    const int nbPoints = 3 * nbThreads + 2;
    Fixture f(nbPoints);
    const auto result = f.step.oneStep(previousValues(2, nbPoints), linearRegressor());
    expectKnownResults(result, nbPoints);
    for (int ip = 0; ip < nbPoints; ++ip) {
        EXPECT_EQ(f.optimizer->calls(ip), 1) << "point " << ip;
        // Point 13, for example, must have been computed by thread 13 % 4 = 1. A schedule that
        // hands out contiguous ranges would fail here even with correct results.
        EXPECT_EQ(f.optimizer->thread(ip), ip % nbThreads) << "point " << ip;
    }
}

// With a single point only turn 0 has work, and the other turns must neither fail nor visit the
// point again.
TEST(TransitionStepRegressionDP, FewerPointsThanThreadsLeavesTheLastTurnsIdle) {
    Fixture f(1);
    const auto result = f.step.oneStep(previousValues(2, 1), linearRegressor());
    expectKnownResults(result, 1);
    EXPECT_EQ(f.optimizer->calls(0), 1);
}

TEST(TransitionStepRegressionDP, FewerThreadsThanTurnsStillComputeEveryPointOnce) {
    // Inside an active parallel region the step's own loop gets one thread,
    // while omp_get_max_threads still announces the full count of turns.
    const ScopedThreadCount threads(4);
    // 11 points over 4 turns. If each thread ran only the turn with its own number, a lone thread
    // would compute points 0, 4 and 8 and leave the other eight out.
    const int nbPoints = 2 * 4 + 3;
    Fixture f(nbPoints);
    std::pair<ArrayVector, ArrayVector> result;
    {
        // With one active level allowed, the outer region below uses it up, and the region inside
        // oneStep is left with a single thread.
        const ScopedActiveLevels levels(1);
#pragma omp parallel num_threads(2)
        {
#pragma omp single
            // One thread of the outer team makes the call. The result is declared outside the
            // region and therefore shared, so it can be read once the region has ended.
            result = f.step.oneStep(previousValues(2, nbPoints), linearRegressor());
        }
    }
    expectKnownResults(result, nbPoints);
    for (int ip = 0; ip < nbPoints; ++ip) {
        EXPECT_EQ(f.optimizer->calls(ip), 1) << "point " << ip;
    }
}

TEST(TransitionStepRegressionDP, OneAndFourThreadsGiveTheSameArrays) {
    // 37 is not a multiple of 4, so the points do not divide evenly over the four threads.
    const int nbPoints = 37;
    Fixture single(nbPoints);
    Fixture many(nbPoints);
    // The results go through the regressions, which the step splits over threads.
    single.optimizer->addContinuation = true;
    many.optimizer->addContinuation = true;
    ArrayVector previous = previousValues(2, nbPoints);
    std::mt19937 gen(7);
    std::normal_distribution<double> normal;
    // Without noise each array is constant over simulations and points, and a mixed-up column or
    // row in the regressions would not show.
    for (const auto& array : previous) {
        for (Eigen::Index i = 0; i < array->size(); ++i) {
            array->data()[i] += normal(gen);
        }
    }
    const auto one = withThreads(1, [&] { return single.step.oneStep(previous, linearRegressor()); });
    const auto all = withThreads(4, [&] { return many.step.oneStep(previous, linearRegressor()); });
    // The global regressor's own sums run on one thread inside a block of
    // points, so the blocks give the same bits as one regression of all.
    for (int ir = 0; ir < 2; ++ir) {
        // isApprox compares the norm of the whole difference with the norms of the arrays, so the
        // tolerance is relative to entries that reach 1000 and more in regime 1.
        EXPECT_TRUE(one.first[ir]->isApprox(*all.first[ir], 1e-12)) << "regime " << ir;
        double largestExpectation = 0.;
        for (int ip = 0; ip < nbPoints; ++ip) {
            for (int is = 0; is < kNbSimul; ++is) {
                const double known = 1000. * ir + ip + is / 1000.;
                // What remains after subtracting the known part is the continuation value that was
                // added. If the step passed on only zeros, both runs would still agree, and the
                // check on this maximum is what catches that.
                largestExpectation = std::max(largestExpectation, std::abs((*one.first[ir])(is, ip) - known));
            }
        }
        EXPECT_GT(largestExpectation, 1e-3) << "the continuation values must reach the results";
    }
    // Continuation values are added to the values only, so the controls must agree exactly.
    EXPECT_TRUE((*one.second[0] == *all.second[0]).all());
}

// Three arrays against two regimes show that the number of continuation values follows the
// previous arrays and not getNbRegime.
TEST(TransitionStepRegressionDP, GivesOneContinuationValuePerPreviousArray) {
    Fixture f(5);
    f.step.oneStep(previousValues(3, 5), linearRegressor());
    EXPECT_EQ(f.optimizer->lastNbCondExp(), 3) << "one more than the two regimes";
}

TEST(TransitionStepRegressionDP, ContinuationValuesAreThoseOfOneRegressionOfAllPoints) {
    // More points than threads, so the regression is split in blocks.
    const ScopedThreadCount threads(4);
    const int nbPoints = 2 * 4 + 3;
    Fixture f(nbPoints);
    std::mt19937 gen(7);
    std::normal_distribution<double> normal;
    auto values = std::make_shared<Eigen::ArrayXXd>(kNbSimul, nbPoints);
    for (int ip = 0; ip < nbPoints; ++ip) {
        // Adding the point number shifts each column by a different amount, so a block of
        // coefficients written to the wrong columns is noticed.
        for (int is = 0; is < kNbSimul; ++is) (*values)(is, ip) = normal(gen) + ip;
    }
    const auto particles = std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Random(1, kNbSimul));
    // The same-size grid [-1, 0.5) leaves some particles outside.
    const std::vector<std::shared_ptr<BaseRegression>> regressors{
        std::make_shared<LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(1, 3)),
        std::make_shared<LocalSameSizeConstRegression>(false, particles, Eigen::ArrayXd::Constant(1, -1.),
                                                       Eigen::ArrayXd::Constant(1, 0.5), Eigen::ArrayXi::Constant(1, 3)),
        std::make_shared<LocalSameSizeLinearRegression>(false, particles, Eigen::ArrayXd::Constant(1, -1.),
                                                        Eigen::ArrayXd::Constant(1, 0.5),
                                                        Eigen::ArrayXi::Constant(1, 3))};
    // The fixture is reused: each oneStep overwrites the saved continuation value, so it has to be
    // read before the next regressor runs.
    for (const auto& regressor : regressors) {
        f.step.oneStep({values}, regressor);
        const ContinuationValue seen = f.optimizer->lastContinuation();
        // The reference is built directly from the whole array, without going through the step.
        const ContinuationValue whole(f.grid, regressor, *values);
        EXPECT_EQ(seen.getNbSimul(), kNbSimul);
        EXPECT_EQ(seen.getGrid(), f.grid);
        // Compares pointers: the continuation value must refer to the regressor object passed in,
        // just as the line above requires the same grid object.
        EXPECT_EQ(seen.getCondExp(), regressor);
        // The shapes are asserted first because Eigen's elementwise comparison below needs arrays
        // of equal size.
        ASSERT_EQ(seen.getValues().rows(), whole.getValues().rows());
        ASSERT_EQ(seen.getValues().cols(), nbPoints);
        EXPECT_TRUE((seen.getValues() == whole.getValues()).all()) << "the same coefficients, bit for bit";
    }
}

// Keeps every continuation value the last stepOptimize call saw.
class KeepingOptimizer : public RecordingOptimizer {
public:
    using RecordingOptimizer::RecordingOptimizer;
    // Runs on several threads at once. Each call replaces the whole list under the lock, and since
    // the calls of one step receive the same continuation values, it does not matter which one is
    // last. The lock is released before the base method takes its own.
    std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> stepOptimize(const std::shared_ptr<SpaceGrid>& grid,
                                                             const Eigen::ArrayXd& point,
                                                             const std::vector<ContinuationValue>& condExp,
                                                             const ArrayVector& phiIn) const override {
        {
            std::lock_guard<std::mutex> lock(m_keptMutex);
            kept = condExp;
        }
        return RecordingOptimizer::stepOptimize(grid, point, condExp, phiIn);
    }
    // Mutable because stepOptimize is const. The test reads it without the lock, which requires
    // that oneStep has returned.
    mutable std::vector<ContinuationValue> kept;

private:
    // The base class keeps its mutex private, so this list needs one of its own.
    mutable std::mutex m_keptMutex;
};

TEST(TransitionStepRegressionDP, ContinuationValuesOfSeveralArraysAreThoseOfOneRegressionOfEach) {
    // Three arrays of three points: the blocks of columns cross the arrays.
    const int nbPoints = 3;
    const auto grid = lineGrid(nbPoints);
    const auto optimizer = std::make_shared<KeepingOptimizer>(2, 1, nbPoints);
    const TransitionStepRegressionDP step(grid, grid, optimizer);
    std::mt19937 gen(11);
    std::normal_distribution<double> normal;
    // The arrays are centred on 0, 1 and 2 and then get noise, so coefficients that land in the
    // wrong array differ from the reference.
    ArrayVector previous = previousValues(3, nbPoints);
    for (const auto& array : previous) {
        for (Eigen::Index i = 0; i < array->size(); ++i) array->data()[i] += normal(gen);
    }
    const auto particles = std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Random(1, kNbSimul));
    const auto regressor = std::make_shared<LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(1, 3));
    // The three arrays have nine columns together: one thread takes them whole, two and four
    // threads have to share them, and 16 is more than there are columns.
    for (int nbThreads : {1, 2, 4, 16}) {
        withThreads(nbThreads, [&] { step.oneStep(previous, regressor); });
        // Has to stop the test on failure, because the loop below indexes the kept list by array
        // number.
        ASSERT_EQ(optimizer->kept.size(), previous.size());
        for (size_t ia = 0; ia < previous.size(); ++ia) {
            const ContinuationValue whole(grid, regressor, *previous[ia]);
            const ContinuationValue& seen = optimizer->kept[ia];
            EXPECT_EQ(seen.getGrid(), grid);
            EXPECT_EQ(seen.getNbSimul(), kNbSimul);
            ASSERT_EQ(seen.getValues().rows(), whole.getValues().rows());
            ASSERT_EQ(seen.getValues().cols(), nbPoints);
            EXPECT_TRUE((seen.getValues() == whole.getValues()).all())
                << "array " << ia << " on " << nbThreads << " threads";
        }
    }
}

// The sparse grid on [0, 8] of level 3 has its 9 points at 0, 1, ..., 8 (not
// in that order), so the recording optimizer reads their coordinates as its
// indices. Its interpolators read hierarchical values: at a grid point the
// continuation value is the regression of that point's values.
TEST(TransitionStepRegressionDP, ContinuationValuesOnASparseGridInterpolateThePointValues) {
    const auto grid = std::make_shared<SparseSpaceGridBound>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Constant(1, 8.),
                                                             3, Eigen::ArrayXd::Ones(1), size_t(1));
    const int nbPoints = static_cast<int>(grid->getNbPoints());
    // The optimizer sizes its counters by the point count and indexes them by coordinate, so
    // coordinates 0 to 8 need exactly nine entries.
    ASSERT_EQ(nbPoints, 9);
    auto optimizer = std::make_shared<RecordingOptimizer>(2, 1, nbPoints);
    optimizer->addContinuation = true;
    TransitionStepRegressionDP step(grid, grid, optimizer);
    std::mt19937 gen(3);
    std::normal_distribution<double> normal;
    auto values = std::make_shared<Eigen::ArrayXXd>(kNbSimul, nbPoints);
    for (int ip = 0; ip < nbPoints; ++ip) {
        for (int is = 0; is < kNbSimul; ++is) (*values)(is, ip) = normal(gen) + ip * ip;
    }
    const auto regressor = linearRegressor();
    const auto result = step.oneStep({values}, regressor);
    const ContinuationValue seen = optimizer->lastContinuation();
    EXPECT_TRUE((seen.getValues() == ContinuationValue(grid, regressor, *values).getValues()).all());
    // The iterator gives both the column number and the coordinate of a point. They differ on this
    // grid, so neither can stand in for the other.
    for (auto iterator = grid->getGridIterator(); iterator->isValid(); iterator->next()) {
        const int ip = iterator->getCount();
        const Eigen::ArrayXd point = iterator->getCoordinate();
        // Regressing a column and evaluating it at the particles gives the values expected at that
        // grid point, with no interpolation involved.
        const Eigen::ArrayXd expected = regressor->reconstruction(seen.getValues().col(ip));
        const Eigen::ArrayXd expectation = seen.getAllSimulations(point);
        // The interpolated side is summed from hierarchical values, so it matches only up to
        // rounding.
        EXPECT_LT((expectation - expected).abs().maxCoeff(), 1e-10) << "point " << ip;
        for (int is = 0; is < kNbSimul; ++is) {
            // Column ip holds the result, but its known part uses the coordinate point(0). Regime
            // 0 adds no multiple of 1000, which leaves coordinate + is / 1000 + continuation
            // value.
            EXPECT_DOUBLE_EQ((*result.first[0])(is, ip), point(0) + is / 1000. + expected(is)) << "point " << ip;
        }
    }
}

// The step's first grid holds the points to compute and is empty here, while the previous values
// match the four points of the second. The result keeps one entry per regime and per control, but
// the entries are null, so a caller must test them before use.
TEST(TransitionStepRegressionDP, GridWithoutPointsGivesEmptyEntries) {
    auto optimizer = std::make_shared<RecordingOptimizer>(2, 3, 1);
    TransitionStepRegressionDP step(std::make_shared<RegularSpaceGrid>(), lineGrid(4), optimizer);
    const auto result = step.oneStep(previousValues(2, 4), linearRegressor());
    ASSERT_EQ(result.first.size(), 2u);
    ASSERT_EQ(result.second.size(), 3u);
    for (const auto& entry : result.first) EXPECT_EQ(entry, nullptr);
    for (const auto& entry : result.second) EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(optimizer->calls(0), 0);
}

struct UnusedResultCase {
    const char* name;
    int rows; ///< rows and columns of both arrays of the result, -1 for the optimizer's own
    int cols;
};

// GoogleTest finds this overload by argument lookup and prints the case name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const UnusedResultCase& c, std::ostream* os) { *os << c.name; }

class ZeroRegimesAndControls : public ::testing::TestWithParam<UnusedResultCase> {};

// The result is not used, so it is neither read nor checked, whatever its shape.
TEST_P(ZeroRegimesAndControls, StillVisitEveryPointAndIgnoreTheResult) {
    const UnusedResultCase& c = GetParam();
    const int nbPoints = 9;
    Fixture f(nbPoints, 0, 0);
    f.optimizer->resultRows = c.rows;
    f.optimizer->resultCols = c.cols;
    // One previous array is passed although there are no regimes, so a continuation value still
    // reaches the optimizer.
    const auto result = f.step.oneStep(previousValues(1, nbPoints), linearRegressor());
    EXPECT_TRUE(result.first.empty());
    EXPECT_TRUE(result.second.empty());
    for (int ip = 0; ip < nbPoints; ++ip) {
        EXPECT_EQ(f.optimizer->calls(ip), 1) << "point " << ip;
    }
}

// With both counts zero, the -1 case yields 40 x 0 arrays. The other two return 40 x 1 and 0 x 3,
// which have more columns than the zero regimes and controls; with positive counts, such extra
// columns are refused.
INSTANTIATE_TEST_SUITE_P(Results, ZeroRegimesAndControls,
                         ::testing::Values(UnusedResultCase{"NoColumns", -1, -1},
                                           UnusedResultCase{"OneColumnEach", kNbSimul, 1},
                                           UnusedResultCase{"NoRowsAndThreeColumns", 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// An exception may not leave an OpenMP region, so the step has to hold it until the loop is over
// and throw it again from the calling thread.
TEST(TransitionStepRegressionDP, ExceptionOfOnePointIsRethrownAfterTheLoop) {
    const ScopedThreadCount threads(4);
    const int nbPoints = 4 * 4;
    Fixture f(nbPoints);
    // Point 1 is the first point of turn 1, so that turn fails at once, while turns 0, 2 and 3
    // have four points each to work through.
    f.optimizer->throwAt = {1};
    EXPECT_TRUE(throwsMessage<std::runtime_error>(
        [&] { f.step.oneStep(previousValues(2, nbPoints), linearRegressor()); }, "point 1"));
    // The other turns ran to their end.
    EXPECT_EQ(f.optimizer->calls(0), 1);
    // Points 0 and 2 are the first points of their turns, and the failure in turn 1 must not keep
    // them from being computed.
    EXPECT_EQ(f.optimizer->calls(2), 1);
}

// Points 0 and 1 belong to different turns, so both can fail at the same time. Which exception
// survives depends on timing, hence either message is accepted, but never a mixture or none.
TEST(TransitionStepRegressionDP, TwoFailingTurnsGiveExactlyOneOfTheirExceptions) {
    const ScopedThreadCount threads(4);
    const int nbPoints = 2 * 4 + 2;
    Fixture f(nbPoints);
    f.optimizer->throwAt = {0, 1};
    try {
        f.step.oneStep(previousValues(2, nbPoints), linearRegressor());
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message == "point 0" || message == "point 1") << message;
    }
}

TEST(TransitionStepRegressionDP, NegativeRegimesOrControlsAreRefusedBeforeAnyCall) {
    // Each pair has one negative count and one valid one, so both counts are shown to be checked
    // separately.
    for (const auto& counts : {std::pair<int, int>{-1, 0}, std::pair<int, int>{1, -2}}) {
        Fixture f(3, counts.first, counts.second);
        EXPECT_TRUE(throwsMessage<std::invalid_argument>(
            [&] { f.step.oneStep(previousValues(1, 3), linearRegressor()); },
            "In TransitionStepRegressionDP::oneStep: the optimizer gives " + std::to_string(counts.first) +
                " regimes and " + std::to_string(counts.second) + " controls, expected 0 or more"));
        // The counter is still zero, so the counts were checked before the loop started.
        EXPECT_EQ(f.optimizer->calls(0), 0);
    }
}

TEST(TransitionStepRegressionDP, RefusesPreviousValuesOfTheWrongShape) {
    Fixture f(3);
    // The contents stay uninitialised, which is fine as long as the shape is checked before any
    // value is read. One array has 39 x 3 entries, the other 40 x 4, so each is wrong in one
    // dimension only.
    ArrayVector wrongRows{std::make_shared<Eigen::ArrayXXd>(kNbSimul - 1, 3)};
    ArrayVector wrongCols{std::make_shared<Eigen::ArrayXXd>(kNbSimul, 4)};
    for (const ArrayVector& values : {wrongRows, wrongCols}) {
        EXPECT_TRUE(throwsMessage<std::invalid_argument>(
            [&] { f.step.oneStep(values, linearRegressor()); },
            "In TransitionStepRegressionDP::oneStep: previous value array 0 has " + std::to_string(values[0]->rows()) +
                " rows and " + std::to_string(values[0]->cols()) +
                " columns, expected 40 rows "
                "(simulations) and 3 columns (grid points)"));
    }
    // Covers both refusals above, since they share one fixture.
    EXPECT_EQ(f.optimizer->calls(0), 0);
}

// The shape applies to the values and the controls alike, because the optimizer uses the same
// override for both.
struct ResultShapeCase {
    const char* name;
    int rows;
    int cols;
    const char* returned; ///< the message from " returned" on
};

void PrintTo(const ResultShapeCase& c, std::ostream* os) { *os << c.name; }

class RefusedOptimizerResult : public ::testing::TestWithParam<ResultShapeCase> {};

// All five points return the refused shape, so the point named in the message can vary with the
// timing of the threads. The test therefore compares the fixed beginning and the text from "
// returned" on, and skips the point between them.
TEST_P(RefusedOptimizerResult, IsReportedAfterTheLoop) {
    const ResultShapeCase& c = GetParam();
    Fixture f(5);
    f.optimizer->resultRows = c.rows;
    f.optimizer->resultCols = c.cols;
    try {
        f.step.oneStep(previousValues(2, 5), linearRegressor());
        FAIL() << "nothing thrown";
    } catch (const std::invalid_argument& e) {
        const std::string message = e.what();
        // rfind with position 0 can match only at the start of the string, so this is a prefix
        // test.
        EXPECT_EQ(message.rfind("In TransitionStepRegressionDP::oneStep: stepOptimize at point ", 0), 0u) << message;
        const size_t returned = message.find(" returned");
        // Must stop the test when nothing is found, because substr would throw for npos.
        ASSERT_NE(returned, std::string::npos) << message;
        EXPECT_EQ(message.substr(returned), c.returned);
    }
    EXPECT_EQ(f.optimizer->calls(0), 1);
}

// Two regimes, one control and 40 simulations require values of 40 x 2 and controls of 40 x 1.
// Arrays that are too small give the "at least" message, and surplus columns give the one with
// exact counts. The 39 x 2 case has both a missing row and a surplus control column, and the size
// message comes first. In the 42 x 2 case the second control column is the cause, not the two
// extra rows.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RefusedOptimizerResult,
    ::testing::Values(ResultShapeCase{"FewerRowsThanSimulations", kNbSimul - 1, 2,
                                      " returned values of 39 x 2 and controls of 39 x 2, expected at least 40 x 2 "
                                      "and 40 x 1"},
                      ResultShapeCase{"FewerColumnsThanRegimes", kNbSimul, 1,
                                      " returned values of 40 x 1 and controls of 40 x 1, expected at least 40 x 2 "
                                      "and 40 x 1"},
                      ResultShapeCase{"NoColumnForTheControl", kNbSimul, 0,
                                      " returned values of 40 x 0 and controls of 40 x 0, expected at least 40 x 2 "
                                      "and 40 x 1"},
                      ResultShapeCase{"MoreColumnsThanRegimes", kNbSimul, 3,
                                      " returned values of 40 x 3 and controls of 40 x 3, expected 2 value columns "
                                      "(getNbRegime) and 1 control columns (getNbControl)"},
                      ResultShapeCase{"MoreColumnsThanControls", kNbSimul + 2, 2,
                                      " returned values of 42 x 2 and controls of 42 x 2, expected 2 value columns "
                                      "(getNbRegime) and 1 control columns (getNbControl)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The optimizer returns 45 rows and the step keeps the first 40; expectKnownResults checks the row
// count as well as the values.
TEST(TransitionStepRegressionDP, ExtraRowsOfTheOptimizerResultAreIgnored) {
    Fixture f(3);
    f.optimizer->resultRows = kNbSimul + 5;
    const auto result = f.step.oneStep(previousValues(2, 3), linearRegressor());
    expectKnownResults(result, 3);
}

// Null grids and optimizers are refused by the constructor, a null regressor only by oneStep. The
// optimizer has a counter for one point while the grids have two, so the last check also needs the
// refusal to come before the loop.
TEST(TransitionStepRegressionDP, RefusesMissingGridsOptimizerOrRegressor) {
    auto optimizer = std::make_shared<RecordingOptimizer>(1, 0, 1);
    EXPECT_THROW(TransitionStepRegressionDP(nullptr, lineGrid(2), optimizer), std::invalid_argument);
    EXPECT_THROW(TransitionStepRegressionDP(lineGrid(2), lineGrid(2), nullptr), std::invalid_argument);
    TransitionStepRegressionDP step(lineGrid(2), lineGrid(2), optimizer);
    EXPECT_THROW(step.oneStep(previousValues(1, 2), nullptr), std::invalid_argument);
}

} // namespace
