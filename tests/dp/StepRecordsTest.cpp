/*
 * Checks the records that a backward step dumps to an archive and the forward steps that read them
 * back. The fixture writes value arrays on a grid of 3 points and control arrays on one of 2,
 * under the prefix followed by "Values" or "Control", with the step number as category. Some tests
 * read the records directly, or compare the bytes of the data file. Others build simulation steps
 * from the archive and move states with an optimizer that counts its calls. The archive must be
 * closed before its files are read back by name or removed.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dp/SimulateStepRegression.h"
#include "dp/SimulateStepRegressionControl.h"
#include "dp/StepRecordsDetail.h"
#include "dp/TransitionStepRegressionDP.h"
#include "grids/RegularSpaceGrid.h"
#include "gs/BinaryFileArchive.h"
#include "gs/Reference.h"
#include "regression/LocalLinearRegression.h"
#include "serialization/GridAndRegressedValueGs.h"
#include "tests/common/ExpectThrow.h"
#include "tests/common/ScopedThreadCount.h"
#include "tests/dp/TestOptimizers.h"

namespace Murvex {

/// The tests' view of the values a forward step read back, which the class keeps private.
struct SimulateStepStoredTestAccess {
    // Takes the base class, so the value step and the control step can both be passed. The access
    // depends on this struct's name and namespace, which must therefore not change alone.
    static const std::vector<GridAndRegressedValue>& getContinuation(const SimulateStepStored& step) {
        return step.getContinuation();
    }
};

} // namespace Murvex

namespace {

using namespace Murvex;
using Murvex::dptest::RecordingOptimizer;
using Murvex::dptest::lineGrid;
using Murvex::test::ScopedThreadCount;
using Murvex::test::withThreads;
using Murvex::test::throwsMessage;
using ArrayVector = std::vector<std::shared_ptr<Eigen::ArrayXXd>>;
using StoredValues = std::vector<GridAndRegressedValue>;

// The regressor's particle count and the row count of the arrays must agree, so both use this
// constant.
constexpr int kNbSimul = 60;

// The fixed seed makes each call return a regressor with the same particles, which lets separate
// dumps in one test be compared.
std::shared_ptr<BaseRegression> localRegressor() {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> uniform;
    auto particles = std::make_shared<Eigen::ArrayXXd>(1, kNbSimul);
    for (int is = 0; is < kNbSimul; ++is) (*particles)(0, is) = uniform(gen);
    return std::make_shared<LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(1, 2));
}

// A regressor class that no serialization factory knows.
class UnregisteredRegression : public LocalLinearRegression {
public:
    using LocalLinearRegression::LocalLinearRegression;
};

// One array per level, with simulations as rows and points as columns; no levels give an empty
// list. A linear regression reproduces a constant up to rounding, so values read back can be
// expected within 1e-12 of the level.
ArrayVector constantArrays(std::vector<double> levels, int nbPoints) {
    ArrayVector arrays;
    for (double level : levels) {
        arrays.push_back(std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Constant(kNbSimul, nbPoints, level)));
    }
    return arrays;
}

class StepRecords : public ::testing::Test {
protected:
    // The test's own name is part of the path as well, so tests of this fixture do not overwrite
    // each other's files.
    void SetUp() override {
        // One name per process: another run of the suite may share the folder.
        m_name = ::testing::TempDir() + "murvex_dp_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid());
    }
    // Removing a file that does not exist only returns an error code, so tests that never created
    // an archive need no special case.
    void TearDown() override {
        std::remove((m_name + ".0.gsbd").c_str());
        std::remove((m_name + ".gsbmf").c_str());
    }

    // Previous grid of 3 points, current grid of 2 points.
    void dump(gs::BinaryFileArchive& ar, const std::string& prefix, int step, const ArrayVector& values,
              const ArrayVector& controls, std::shared_ptr<BaseRegression> regressor = localRegressor()) {
        // The current grid comes first. Values must have one column per point of the previous grid
        // and controls one per point of the current grid, which is the reverse of this argument
        // order.
        TransitionStepRegressionDP transition(m_current, m_previous,
                                              std::make_shared<RecordingOptimizer>(1, 1, 3));
        // The archive belongs to the caller, often as a local variable. The empty deleter keeps
        // the shared pointer from destroying it when the call ends.
        transition.dumpContinuationValues(std::shared_ptr<gs::BinaryFileArchive>(&ar, [](auto*) {}),
                                          prefix, step, values, controls, regressor);
    }

    static unsigned long long count(gs::BinaryFileArchive& ar, const std::string& name,
                                    const std::string& category) {
        // Counts the records matching both name and category. No match gives 0 rather than an
        // exception, so tests can also use this to show that nothing was written.
        return gs::Reference<StoredValues>(ar, name.c_str(), category.c_str()).size();
    }

    std::string m_name;
    // The two grids differ in size, so values stored on the wrong one show up as a wrong point
    // count.
    std::shared_ptr<SpaceGrid> m_previous = lineGrid(3);
    std::shared_ptr<SpaceGrid> m_current = lineGrid(2);
};

TEST_F(StepRecords, StoresValuesOnThePreviousGridThenControlsOnTheCurrentGrid) {
    // Mode "w+" lets the test read the records back through the same archive that wrote them.
    gs::BinaryFileArchive ar(m_name.c_str(), "w+");
    ASSERT_TRUE(ar.isOpen());
    dump(ar, "opt", 7, constantArrays({1., 2.}, 3), constantArrays({-4.}, 2));
    ASSERT_EQ(count(ar, "optValues", "7"), 1u);
    ASSERT_EQ(count(ar, "optControl", "7"), 1u);
    gs::Reference<StoredValues> values(ar, "optValues", "7");
    gs::Reference<StoredValues> controls(ar, "optControl", "7");
    // Ids grow in the order of writing, so the smaller id belongs to the record stored first.
    EXPECT_LT(values.id(0), controls.id(0)) << "values are written first";
    StoredValues readValues;
    values.restore(0, &readValues);
    ASSERT_EQ(readValues.size(), 2u);
    EXPECT_EQ(readValues[0].getGrid()->getNbPoints(), 3u);
    const Eigen::ArrayXd stock = Eigen::ArrayXd::Constant(1, 1.5);
    const Eigen::ArrayXd particle = Eigen::ArrayXd::Constant(1, 0.3);
    // The two levels, 1 and 2, also show that the vector keeps the order of the arrays.
    EXPECT_NEAR(readValues[0].getValue(stock, particle), 1., 1e-12);
    EXPECT_NEAR(readValues[1].getValue(stock, particle), 2., 1e-12);
    StoredValues readControls;
    controls.restore(0, &readControls);
    ASSERT_EQ(readControls.size(), 1u);
    EXPECT_EQ(readControls[0].getGrid()->getNbPoints(), 2u);
    EXPECT_NEAR(readControls[0].getValue(Eigen::ArrayXd::Constant(1, 0.5), particle), -4., 1e-12);
}

TEST_F(StepRecords, CategoryIsTheStepInDecimal) {
    gs::BinaryFileArchive ar(m_name.c_str(), "w+");
    for (int step : {0, 12, -3, -1}) {
        // The empty control list still produces a record, which is why pControl is expected once
        // for each step below.
        dump(ar, "p", step, constantArrays({1.}, 3), constantArrays({}, 2));
    }
    for (const char* category : {"0", "12", "-3", "-1"}) {
        EXPECT_EQ(count(ar, "pValues", category), 1u) << category;
        EXPECT_EQ(count(ar, "pControl", category), 1u) << category;
    }
    // The category is matched as text, so another spelling of the same number finds nothing.
    EXPECT_EQ(count(ar, "pValues", "+12"), 0u);
    EXPECT_EQ(count(ar, "pValues", "012"), 0u);
}

TEST_F(StepRecords, PrefixWithAZeroByteIsRefused) {
    gs::BinaryFileArchive ar(m_name.c_str(), "w+");
    // "a\0b" + "Values" would be stored as "a", the name "a\0c" + "Control" gives too.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { dump(ar, std::string("a\0b", 3), 0, constantArrays({1.}, 3), constantArrays({1.}, 2)); },
        "In TransitionStepRegressionDP::dumpContinuationValues: the prefix holds a zero byte at position 1"));
    // The refusal comes before any writing, so the archive stays empty.
    EXPECT_EQ(ar.size(), 0u);
}

TEST_F(StepRecords, EmptyListsStoreEmptyVectors) {
    gs::BinaryFileArchive ar(m_name.c_str(), "w+");
    dump(ar, "e", 1, {}, {});
    // Starts with three elements, so the test fails if restore leaves the old content in place
    // when the stored vector is empty.
    StoredValues read(3);
    gs::Reference<StoredValues>(ar, "eValues", "1").restore(0, &read);
    EXPECT_TRUE(read.empty());
}

TEST_F(StepRecords, ObjectWithoutSerializerIsRefusedBeforeTheFirstRecord) {
    gs::BinaryFileArchive ar(m_name.c_str(), "w+");
    std::mt19937 gen(42);
    auto particles = std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Random(1, kNbSimul));
    // The particles have the usual shape and the arrays below fit both grids, so the refusal
    // concerns the regressor's class and not the sizes.
    auto unregistered = std::make_shared<UnregisteredRegression>(false, particles, Eigen::ArrayXi::Constant(1, 2));
    EXPECT_THROW(dump(ar, "u", 2, constantArrays({1.}, 3), constantArrays({1.}, 2), unregistered),
                 std::invalid_argument);
    EXPECT_EQ(count(ar, "uValues", "2"), 0u);
    EXPECT_EQ(count(ar, "uControl", "2"), 0u);
}

TEST_F(StepRecords, RefusesArraysThatDoNotFitTheGrids) {
    gs::BinaryFileArchive ar(m_name.c_str(), "w+");
    EXPECT_THROW(dump(ar, "s", 2, constantArrays({1.}, 2), {}), std::invalid_argument) << "values on the previous grid";
    // The empty value list is valid by itself. As no value record may be left behind, the controls
    // have to be checked before the values are written.
    EXPECT_THROW(dump(ar, "s", 2, {}, constantArrays({1.}, 3)), std::invalid_argument) << "controls on the current grid";
    EXPECT_EQ(count(ar, "sValues", "2"), 0u);
}

// A missing file gives an empty string and no error, so a caller must test for emptiness before
// comparing two results.
std::string fileBytes(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The reference regresses each array on its own and writes the records directly; dump must then
// produce the same file. There are 2 x 3 value columns and 2 x 2 control columns, 10 in all, so 3
// or 4 threads cannot share them evenly and 16 threads outnumber them.
TEST_F(StepRecords, StoresTheBytesOfOneRegressionPerArrayOnAnyNumberOfThreads) {
    // The columns of all the arrays are regressed in blocks that cross arrays.
    std::mt19937 gen(3);
    std::normal_distribution<double> normal;
    // The noise added below makes every column different, so a column regressed into the wrong
    // place changes the bytes. With constant arrays, a mix-up inside one array would go unnoticed.
    ArrayVector values = constantArrays({0., 1.}, 3);
    ArrayVector controls = constantArrays({2., 3.}, 2);
    for (const ArrayVector* arrays : {&values, &controls}) {
        for (const auto& array : *arrays) {
            for (Eigen::Index i = 0; i < array->size(); ++i) array->data()[i] += normal(gen);
        }
    }
    const std::shared_ptr<BaseRegression> regressor = localRegressor();
    const std::string expectedName = m_name + "_expected";
    {
        // The inner scope closes the archive, so the file is complete before its bytes are read.
        gs::BinaryFileArchive ar(expectedName.c_str(), "w");
        StoredValues storedValues;
        StoredValues storedControls;
        for (const auto& array : values) storedValues.emplace_back(m_previous, regressor, *array);
        for (const auto& array : controls) storedControls.emplace_back(m_current, regressor, *array);
        detail::writeStepRecords(ar, "cut", 4, storedValues, storedControls);
    }
    const std::string expected = fileBytes(expectedName + ".0.gsbd");
    // TearDown knows only the files named after m_name. These are removed before the assertion
    // below, which would otherwise leave them behind on failure.
    std::remove((expectedName + ".0.gsbd").c_str());
    std::remove((expectedName + ".gsbmf").c_str());
    // Without this, two files that could not be read would compare as equal.
    ASSERT_FALSE(expected.empty());
    for (int nbThreads : {1, 3, 4, 16}) {
        {
            const ScopedThreadCount threads(nbThreads);
            // Each pass reuses the name, so the mode has to start the file afresh: records kept
            // from an earlier pass would make it longer than the reference.
            gs::BinaryFileArchive ar(m_name.c_str(), "w");
            dump(ar, "cut", 4, values, controls, regressor);
        }
        EXPECT_EQ(fileBytes(m_name + ".0.gsbd"), expected) << nbThreads << " threads";
    }
}

TEST_F(StepRecords, SimulationReadsTheFirstOfTwoDumpsOfOneStep) {
    {
        gs::BinaryFileArchive ar(m_name.c_str(), "w");
        dump(ar, "twice", 3, constantArrays({1.}, 3), constantArrays({10.}, 2));
        dump(ar, "twice", 3, constantArrays({2.}, 3), constantArrays({20.}, 2));
    }
    // Opened for reading only after the writing archive has been closed by the scope above.
    gs::BinaryFileArchive ar(m_name.c_str(), "r");
    ASSERT_TRUE(ar.isOpen());
    EXPECT_EQ(count(ar, "twiceValues", "3"), 2u);
    auto optimizer = std::make_shared<RecordingOptimizer>(1, 1, 3);
    const Eigen::ArrayXd stock = Eigen::ArrayXd::Constant(1, 1.);
    const Eigen::ArrayXd particle = Eigen::ArrayXd::Constant(1, 0.5);
    SimulateStepRegression values(ar, 3, "twice", m_previous, optimizer);
    ASSERT_EQ(SimulateStepStoredTestAccess::getContinuation(values).size(), 1u);
    // The first dump holds 1 and the second 2, so 1 shows that the earlier record is the one used.
    // The control step below is checked the same way with 10 against 20.
    EXPECT_NEAR(SimulateStepStoredTestAccess::getContinuation(values)[0].getValue(stock, particle), 1., 1e-12);
    SimulateStepRegressionControl controls(ar, 3, "twice", m_current, optimizer);
    EXPECT_NEAR(SimulateStepStoredTestAccess::getContinuation(controls)[0].getValue(stock, particle), 10., 1e-12);
}

TEST_F(StepRecords, NeverDumpedStepRaisesAnOutOfRangeNamingTheRecord) {
    gs::BinaryFileArchive ar(m_name.c_str(), "w+");
    dump(ar, "opt", 1, constantArrays({1.}, 3), constantArrays({1.}, 2));
    auto optimizer = std::make_shared<RecordingOptimizer>(1, 1, 3);
    // Builds the complete expected text, including the stored type and the archive name, so a
    // change in any of these parts of the message fails the test.
    const auto missing = [&](const std::string& record, int step) {
        return "In gs::AbsReference::id: no record named \"" + record + "\" in category \"" + std::to_string(step) +
               "\" of type std::vector<Murvex::GridAndRegressedValue> in archive \"" + m_name + "\"";
    };
    // The archive holds only step 1 under "opt". The first pair has the wrong step and the second
    // the wrong prefix, so each half of the lookup is tried alone.
    for (const auto& [step, prefix] : {std::pair<int, std::string>{2, "opt"}, {1, "other"}}) {
        EXPECT_TRUE(throwsMessage<std::out_of_range>(
            [&] { SimulateStepRegression simulation(ar, step, prefix, m_previous, optimizer); },
            missing(prefix + "Values", step)));
        EXPECT_TRUE(throwsMessage<std::out_of_range>(
            [&] { SimulateStepRegressionControl simulation(ar, step, prefix, m_current, optimizer); },
            missing(prefix + "Control", step)));
    }
}

class SimulateSteps : public StepRecords {
protected:
    void SetUp() override {
        // The base must run first, because it sets the file name that the archive is opened with.
        StepRecords::SetUp();
        m_archive = std::make_unique<gs::BinaryFileArchive>(m_name.c_str(), "w+");
        dump(*m_archive, "sim", 0, constantArrays({1.}, 3), constantArrays({1.}, 2));
        m_optimizer = std::make_shared<RecordingOptimizer>(1, 1, 3);
    }
    void TearDown() override {
        // The archive is a member and would outlive this method, so it is closed here before the
        // base class removes its files.
        m_archive.reset();
        StepRecords::TearDown();
    }

    static std::vector<StateWithStocks> states(int nbStates) {
        std::vector<StateWithStocks> result;
        for (int is = 0; is < nbStates; ++is) {
            // State is starts with regime is and stock 0.5 x is. Since every state differs, a
            // result written for the wrong state or column is noticed.
            result.emplace_back(is, Eigen::ArrayXd::Constant(1, 0.5 * is), Eigen::ArrayXd::Constant(1, is));
        }
        return result;
    }

    std::unique_ptr<gs::BinaryFileArchive> m_archive;
    std::shared_ptr<RecordingOptimizer> m_optimizer;
};

TEST_F(SimulateSteps, CallsTheOptimizerOncePerStateWithItsColumn) {
    SimulateStepRegression step(*m_archive, 0, "sim", m_previous, m_optimizer);
    const ScopedThreadCount threads(4);
    // 13 states do not divide evenly among 4 threads, so a lost remainder would show in the call
    // count.
    const int nbStates = 3 * 4 + 1;
    std::vector<StateWithStocks> moved = states(nbStates);
    // One column more than there are states: the step accepts a surplus and must leave it at zero.
    Eigen::ArrayXXd phi = Eigen::ArrayXXd::Zero(2, nbStates + 1);
    step.oneStep(moved, phi);
    EXPECT_EQ(m_optimizer->simulateCalls(), nbStates);
    for (int is = 0; is < nbStates; ++is) {
        EXPECT_EQ(phi(0, is), is) << "column " << is << " belongs to state " << is;
        EXPECT_EQ(moved[is].getRegime(), is + 1);
        // The optimizer adds 1 to regime and stock: state 3 goes from regime 3 and stock 1.5 to
        // regime 4 and stock 2.5.
        EXPECT_EQ(moved[is].getPtStock()(0), 0.5 * is + 1.);
    }
    EXPECT_EQ(phi(0, nbStates), 0.) << "the extra column is not touched";
    EXPECT_TRUE((phi.row(1) == 0.).all());
}

TEST_F(SimulateSteps, ControlStepCallsStepSimulateControl) {
    SimulateStepRegressionControl step(*m_archive, 0, "sim", m_current, m_optimizer);
    std::vector<StateWithStocks> moved = states(4);
    Eigen::ArrayXXd phi = Eigen::ArrayXXd::Zero(1, 4);
    step.oneStep(moved, phi);
    // The control path yields is + 0.5 where the value path yields is, so a call to the wrong
    // optimizer method is visible in the result.
    for (int is = 0; is < 4; ++is) EXPECT_EQ(phi(0, is), is + 0.5);
}

TEST_F(SimulateSteps, OneAndFourThreadsGiveTheSameStates) {
    SimulateStepRegression step(*m_archive, 0, "sim", m_previous, m_optimizer);
    std::vector<StateWithStocks> one = states(50);
    // The step changes the states in place, so each run needs a fresh copy of the same starting
    // states.
    std::vector<StateWithStocks> all = states(50);
    Eigen::ArrayXXd phiOne = Eigen::ArrayXXd::Zero(1, 50);
    Eigen::ArrayXXd phiAll = phiOne;
    withThreads(1, [&] { step.oneStep(one, phiOne); });
    withThreads(4, [&] { step.oneStep(all, phiAll); });
    EXPECT_TRUE((phiOne == phiAll).all());
    for (int is = 0; is < 50; ++is) {
        EXPECT_EQ(one[is].getRegime(), all[is].getRegime());
        EXPECT_TRUE((one[is].getPtStock() == all[is].getPtStock()).all());
    }
}

TEST_F(SimulateSteps, NoStateLeavesTheValuesUnchanged) {
    SimulateStepRegression step(*m_archive, 0, "sim", m_previous, m_optimizer);
    std::vector<StateWithStocks> none;
    // The array has one row and no columns, which matches the empty state list, so the step
    // accepts it and has nothing to do.
    Eigen::ArrayXXd phi = Eigen::ArrayXXd::Constant(1, 0, 3.);
    step.oneStep(none, phi);
    EXPECT_EQ(m_optimizer->simulateCalls(), 0);
}

TEST_F(SimulateSteps, RefusesFewerColumnsThanStates) {
    SimulateStepRegression step(*m_archive, 0, "sim", m_previous, m_optimizer);
    std::vector<StateWithStocks> moved = states(3);
    Eigen::ArrayXXd phi = Eigen::ArrayXXd::Zero(1, 2);
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { step.oneStep(moved, phi); },
        "In SimulateStepRegression::oneStep: the function values have 2 columns for 3 states"));
    // The sizes are compared before the first state is simulated, so a refused call moves no
    // state.
    EXPECT_EQ(m_optimizer->simulateCalls(), 0);
}

TEST_F(SimulateSteps, ExceptionOfOneStateIsRethrownAfterTheOthersMoved) {
    SimulateStepRegression step(*m_archive, 0, "sim", m_previous, m_optimizer);
    std::vector<StateWithStocks> moved = states(20);
    // The optimizer rejects a negative regime with std::invalid_argument. Its call counter already
    // includes the failing call, which is why 20 calls are expected below and not 19.
    moved[5].setRegime(-1);
    Eigen::ArrayXXd phi = Eigen::ArrayXXd::Zero(1, 20);
    EXPECT_THROW(step.oneStep(moved, phi), std::invalid_argument);
    EXPECT_EQ(m_optimizer->simulateCalls(), 20) << "one failing state ends its own turn only";
    // State 19 comes after the failing one and has still moved from regime 19 to 20. After the
    // exception, the caller therefore holds a mixture of moved and unmoved states.
    EXPECT_EQ(moved[19].getRegime(), 20);
}

} // namespace
