/*
 * Exercises archives on disk: what one object writes, a second one opened under the same name must
 * find again, and unusable arguments must be refused with an exact message. The three tests that
 * write derive a name from archiveName, keep the archive object in an inner scope and call
 * removeArchive once it is destroyed. The regressor and grid helpers fix the shape of the dumped
 * values at 20 simulations by 3 grid points. The last test opens a name that was not written
 * before and checks that the failure surfaces at the calls, not in the constructor.
 */
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "grids/RegularSpaceGrid.h"
#include "regression/LocalConstRegression.h"
#include "serialization/BinaryFileArchiveMurvex.h"
#include "tests/common/ExpectThrow.h"
#include "tests/gs/TestBytes.h"

namespace {

using Murvex::test::throwsMessage;

// The process id keeps test processes that run at the same time from sharing files, and the tag
// separates the tests within one process.
std::string archiveName(const char* test) {
    return ::testing::TempDir() + "murvex_ser_" + test + "_" + std::to_string(getpid());
}

// An archive is a data file and a catalogue file with the same stem, so both go. The results of
// std::remove are ignored, so a file that does not exist is no error.
void removeArchive(const std::string& name) {
    std::remove((name + ".0.gsbd").c_str());
    std::remove((name + ".gsbmf").c_str());
}

// A regressor of two cells on 20 random particles in one dimension.
std::shared_ptr<Murvex::LocalConstRegression> twoCellRegressor() {
    // One row per dimension and one column per simulation: the 20 columns are where the 20
    // expected rows of dumped values come from.
    auto particles = std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Random(1, 20));
    return std::make_shared<Murvex::LocalConstRegression>(false, particles, Eigen::ArrayXi::Constant(1, 2));
}

// Two steps of length 1 from 0 give the points 0, 1 and 2, so values on this grid need 3 columns,
// not 2.
std::shared_ptr<Murvex::RegularSpaceGrid> twoCellGrid() {
    return std::make_shared<Murvex::RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                      Eigen::ArrayXi::Constant(1, 2));
}

} // namespace

TEST(BinaryFileArchiveMurvex, DumpsAreReadBackAfterReopening) {
    const std::string name = archiveName("reopen");
    const auto regressor = twoCellRegressor();
    const auto grid = twoCellGrid();
    const Eigen::ArrayXXd array = Eigen::ArrayXXd::Random(2, 3);
    {
        // This object is destroyed at the end of the block, before the same name is opened for
        // reading, so the checks below depend only on what reached the files.
        BinaryFileArchiveMurvex archive(name.c_str(), "w");
        archive.dumpSome2DArray("a", -3, array);
        // Same name and category as the line above, but each value is larger by 1, so the read
        // below reveals which of the two records it got.
        archive.dumpSome2DArray("a", -3, array + 1.);
        archive.dumpGridAndRegressedValue("v", 2, {std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Ones(20, 3))},
                                          regressor, grid);
        // An empty list of values is legal and still leaves a record: "w" must be listed below and
        // must read back as an empty vector.
        archive.dumpGridAndRegressedValue("w", 2, {}, regressor, grid);
    }
    {
        BinaryFileArchiveMurvex archive(name.c_str(), "r");
        EXPECT_TRUE((archive.readSome2DArray("a", -3) == array).all()); // the first of two dumps
        // The read calls take the number first and the name second, the reverse of the dump calls.
        EXPECT_EQ(archive.readGridAndRegressedValue(2, "v").size(), 1u);
        EXPECT_TRUE(archive.readGridAndRegressedValue(2, "w").empty());
        // The argument is a regular expression. "a" is not listed although ".*" matches it,
        // because it was dumped as a plain array.
        EXPECT_EQ(archive.getNamesForGridAndRegressedValue(".*"), (std::vector<std::string>{"v", "w"}));
        // The dot demands one more character after "v", so the pattern does not match the name
        // "v".
        EXPECT_TRUE(archive.getNamesForGridAndRegressedValue("v.").empty());
        // A record "v" does exist in category 2, but with another stored type. The lookup goes by
        // name, category and type together, and the number 2 becomes the category text "2".
        EXPECT_TRUE(throwsMessage<std::out_of_range>([&] { archive.readSome2DArray("v", 2); },
                                                     "In gs::AbsReference::id: no record named \"v\" in category "
                                                     "\"2\" of type Eigen::Array<double,-1,-1> in archive \"" +
                                                         name + "\""));
    }
    removeArchive(name);
}

TEST(BinaryFileArchiveMurvex, ValuesOfTheWrongShapeAreRefusedBeforeWriting) {
    const std::string name = archiveName("shape");
    const auto regressor = twoCellRegressor();
    const auto grid = twoCellGrid();
    {
        BinaryFileArchiveMurvex archive(name.c_str(), "w+");
        EXPECT_TRUE(throwsMessage<std::invalid_argument>(
            [&] {
                // The array is the transpose of the right shape: 3 x 20 holds the same 60 values
                // as 20 x 3, so comparing total sizes would not catch it.
                archive.dumpGridAndRegressedValue("v", 0, {std::make_shared<Eigen::ArrayXXd>(3, 20)}, regressor, grid);
            },
            "In BinaryFileArchiveMurvex::dumpGridAndRegressedValue: array 0 is 3 x 20, "
            "expected 20 simulations x 3 grid points"));
        EXPECT_THROW(archive.dumpSomeRegressor("r", 0, nullptr), std::invalid_argument);
        // Both refusals must come before anything is added: a check made halfway through a dump
        // could leave a record behind.
        EXPECT_EQ(archive.size(), 0u);
    }
    removeArchive(name);
}


TEST(BinaryFileArchiveMurvex, EmptyNamesAndZeroBytesAreRefused) {
    // A null name and an empty one are reported alike. The null case has to be caught before a
    // std::string is built from the pointer, which is undefined behaviour.
    EXPECT_TRUE(
        throwsMessage<std::invalid_argument>([] { BinaryFileArchiveMurvex archive(nullptr, "w"); },
                                             "In BinaryFileArchiveMurvex constructor: the archive name is empty"));
    EXPECT_TRUE(
        throwsMessage<std::invalid_argument>([] { BinaryFileArchiveMurvex archive("", "w"); },
                                             "In BinaryFileArchiveMurvex constructor: the archive name is empty"));
    EXPECT_TRUE(throwsMessage<std::invalid_argument>([] { BinaryFileArchiveMurvex archive("x", nullptr); },
                                                     "In BinaryFileArchiveMurvex constructor: the mode is missing"));
    // The explicit length 3 keeps the zero byte in the string; built from the plain literal it
    // would end after "x". Positions count from 0, hence position 1.
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [] { BinaryFileArchiveMurvex archive(std::string("x\0y", 3), std::string("w")); },
        "In BinaryFileArchiveMurvex constructor: the archive name holds a zero byte at position 1"));
    const std::string name = archiveName("zero");
    {
        BinaryFileArchiveMurvex archive(name, std::string("w+"));
        // Stops here with the archive's own error text if opening failed; otherwise the calls
        // below would throw the "not open" error instead of the expected one.
        ASSERT_TRUE(archive.isOpen()) << archive.error();
        // "x\0first" and "x\0second" would both be stored as "x".
        EXPECT_TRUE(throwsMessage<std::invalid_argument>(
            [&] { archive.dumpSome2DArray(std::string("x\0first", 7), 0, Eigen::ArrayXXd::Ones(1, 1)); },
            "In BinaryFileArchiveMurvex::dumpSome2DArray: the name holds a zero byte at position 1"));
        // Reading is checked like writing, and a zero byte at the very end counts too: "c"
        // followed by zero has length 2.
        EXPECT_TRUE(throwsMessage<std::invalid_argument>(
            [&] { archive.readSomeStringVector("s", std::string("c\0", 2)); },
            "In BinaryFileArchiveMurvex::readSomeStringVector: the category holds a zero byte at position 1"));
        EXPECT_EQ(archive.size(), 0u);
    }
    removeArchive(name);
}

// A failed open does not throw in the constructor. The object keeps the reason, and a later call
// throws it behind the name of the method that was called.
TEST(BinaryFileArchiveMurvex, ClosedArchiveSaysWhyOnEveryUse) {
    const std::string name = archiveName("closed");
    BinaryFileArchiveMurvex archive(name.c_str(), "r");
    ASSERT_FALSE(archive.isOpen());
    // Shared tail of the three messages. Each expectation puts its own method name in front, so a
    // method reporting under another's name fails the test.
    const std::string reason = ": the archive is not open: In gs::BinaryArchiveBase::openDataFile: failed to open "
                               "file \"" + name + ".0.gsbd\"";
    EXPECT_TRUE(throwsMessage<std::runtime_error>([&] { archive.readSome2DArray("a", 0); },
                                                  "In BinaryFileArchiveMurvex::readSome2DArray" + reason));
    EXPECT_TRUE(throwsMessage<std::runtime_error>([&] { archive.dumpSome2DArray("a", 0, Eigen::ArrayXXd::Ones(1, 1)); },
                                                  "In BinaryFileArchiveMurvex::dumpSome2DArray" + reason));
    EXPECT_TRUE(
        throwsMessage<std::runtime_error>([&] { archive.getNamesForGridAndRegressedValue(".*"); },
                                          "In BinaryFileArchiveMurvex::getNamesForGridAndRegressedValue" + reason));
}
