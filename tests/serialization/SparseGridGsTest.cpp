/*
 * Pins down the stored form of sparse grids and of their spectral interpolator. Expected byte
 * strings are put together by hand from class ids and raw values and compared with what the
 * factories write, and stored grids are read back, written again and used for interpolation. A
 * second group of tests starts from the bytes of a valid one-point grid, spoils one part and
 * compares the reader's message. The layout is thus spelled out both in the first test and in
 * onePointGrid, and the two must change together.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grids/sparse/SparseGeometry.h"
#include "grids/sparse/SparseInterpolatorSpectral.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "gs/IOException.h"
#include "serialization/SerializationFactoryForInterpolatorSpectral.h"
#include "serialization/SerializationFactoryForSpaceGrid.h"
#include "serialization/SparseSpaceGridGs.h"
#include "GridStore.h"
#include "StoredBytes.h"

using namespace storedbytes;
using Murvex::SparseSpaceGrid;
using Murvex::SparseSpaceGridBound;
using Murvex::SparseSpaceGridNoBound;

namespace {

const std::string kColumnId = "Eigen::Array<double(0),-1(0),1(0)>(1)";
// These ids are nested text: the position map id is part of both the level map id and the level
// entry id. A change in the spelling of one inner type therefore shows up in several records.
const std::string kPositionMapId =
    "std::map<Eigen::Array<unsigned(0),-1(0),1(0)>(1),unsigned long long(0),OrderTinyVector<unsigned(0)>(1)>(0)";
const std::string kLevelMapId = "std::map<Eigen::Array<char(0),-1(0),1(0)>(1)," + kPositionMapId +
                                ",OrderTinyVector<char(0)>(1)>(0)";
const std::string kLevelEntryId = "std::pair<Eigen::Array<char(0),-1(0),1(0)>(1)," + kPositionMapId + ">(0)";
const std::string kPositionEntryId = "std::pair<Eigen::Array<unsigned(0),-1(0),1(0)>(1),unsigned long long(0)>(0)";
const std::string kSonTableId = "Eigen::Array<std::array<int(0),2(0)>(0),-1(0),-1(0)>(1)";

std::string tableBytes(const std::vector<std::int32_t>& entries, int rows, int cols) {
    // One table cell is a pair of ints, so entries must hold 2 * rows * cols numbers. A 1 by 1
    // table takes {-1, -1}, and a 0 by 1 table takes none.
    return record(kSonTableId) + pod(std::int32_t(rows)) + pod(std::int32_t(cols)) + ints(entries);
}

// Nodal values of a smooth function at the grid's points, by point number.
Eigen::ArrayXd nodalValues(const Murvex::SpaceGrid& grid) {
    Eigen::ArrayXd values(grid.getNbPoints());
    for (auto iterator = grid.getGridIterator(); iterator->isValid(); iterator->next()) {
        const Eigen::ArrayXd x = iterator->getCoordinate();
        // Values are placed by point number, not by visiting order, so the result does not depend
        // on how the iterator walks the grid. The function uses the first and last coordinates,
        // which are the same one in dimension 1. At (0, 1) it gives exp(0) * (1 + 1) = 2.
        values(iterator->getCount()) = std::exp(0.5 * x(0)) * (1. + x(x.size() - 1) * x(x.size() - 1));
    }
    return values;
}

TEST(SparseGridGs, OnePointGridWithoutBoundaryHasTheStatedLayout) {
    const SparseSpaceGridNoBound grid(1, Eigen::ArrayXd::Ones(1), 1);
    ASSERT_EQ(grid.getNbPoints(), 1u);
    // After the three coordinate arrays come the map id and the entry id, then the number of
    // levels. A level entry is its key followed by its own position map. The keys carry only their
    // shape, 1 by 1, and their data, with no class id of their own, unlike the coordinate arrays.
    // The degree, the son table and the root point close the record.
    const std::string expected =
        record("Murvex::SparseSpaceGridNoBound(1)") + pod(std::uint64_t(1)) + pod(std::int32_t(1)) +
        doubleArrayItem({0.}) + doubleArrayItem({1.}) + doubleArrayItem({1.}) + record(kLevelMapId) +
        record(kLevelEntryId) + pod(std::uint64_t(1)) + pod(std::int32_t(1)) + pod(std::int32_t(1)) + pod(char(1)) +
        record(kPositionEntryId) + pod(std::uint64_t(1)) + pod(std::int32_t(1)) + pod(std::int32_t(1)) +
        pod(std::uint32_t(0)) + pod(std::uint64_t(0)) + pod(std::uint64_t(1)) + tableBytes({-1, -1}, 1, 1) +
        pod(std::int32_t(0));
    EXPECT_EQ(storeGrid(grid), expected);
}

TEST(SparseGridGs, EmptyGridStoresAnEmptyDataSetAndReadsBack) {
    const std::string bytes = storeGrid(SparseSpaceGridNoBound());
    // With no levels the map id and the entry id are still written, followed by a count of 0. The
    // id of the position entries is missing, as it belongs to the contents of a level.
    const std::string emptyDataSet = record(kLevelMapId) + record(kLevelEntryId) + pod(std::uint64_t(0));
    EXPECT_NE(bytes.find(emptyDataSet), std::string::npos);
    const auto read = loadGrid(bytes);
    EXPECT_EQ(read->getNbPoints(), 0u);
    EXPECT_EQ(storeGrid(*read), bytes);
}

template <class Grid>
void expectRoundTrip(const Grid& grid) {
    const std::string bytes = storeGrid(grid);
    const auto read = loadGrid(bytes);
    // The factory returns a base class pointer, so the cast proves that the concrete class came
    // back. A failed ASSERT leaves only this helper, and the calling test goes on with its next
    // grid.
    ASSERT_NE(dynamic_cast<const Grid*>(read.get()), nullptr);
    EXPECT_EQ(read->getNbPoints(), grid.getNbPoints());
    EXPECT_EQ(storeGrid(*read), bytes);
    // The restored grid interpolates at once with the stored tables.
    const Eigen::ArrayXd values = nodalValues(grid);
    const auto before = grid.createInterpolatorSpectral(values);
    const auto after = read->createInterpolatorSpectral(values);
    for (const double x : {0.13, 0.5, 0.77}) {
        const Eigen::ArrayXd point = Eigen::ArrayXd::Constant(grid.getDimension(), x);
        // Exact equality is intended: the same tables and the same values must lead to the same
        // arithmetic, so no tolerance is needed.
        EXPECT_EQ(after->apply(point), before->apply(point)) << "x = " << x;
    }
}

TEST(SparseGridGs, WriteReadWriteGivesTheSameBytesForEveryDegree) {
    // These are the degrees the reader accepts; degree 4 is among the refused cases below.
    for (const size_t degree : {1u, 2u, 3u}) {
        SCOPED_TRACE(degree);
        expectRoundTrip(SparseSpaceGridBound(Eigen::Array2d(-1., 0.), Eigen::Array2d(2., 1.), 3, Eigen::Array2d(1., 1.),
                                             degree));
        expectRoundTrip(SparseSpaceGridNoBound(Eigen::Array3d(0., 0., 0.), Eigen::Array3d(1., 1., 1.), 3,
                                               Eigen::Array3d(1., 2., 1.), degree));
    }
}

TEST(SparseGridGs, BoundaryNeighboursAreTheLastItemBeforeTheRoot) {
    const SparseSpaceGridBound bound(2, Eigen::Array2d(1., 1.), 1);
    const std::string bytes = storeGrid(bound);
    const auto& neighbours = *bound.getBoundaryNeighbours();
    // The cells are pairs of 32-bit ints lying one after another, so the table can be read as a
    // flat run of 2 * size() ints in Eigen's storage order.
    const auto* entries = reinterpret_cast<const std::int32_t*>(neighbours.data());
    const std::string neighbourItem =
        tableBytes(std::vector<std::int32_t>(entries, entries + 2 * neighbours.size()),
                   static_cast<int>(neighbours.rows()), static_cast<int>(neighbours.cols()));
    // Guards the subtraction below. The sizes are unsigned, so a short string would give a huge
    // start position and make substr throw.
    ASSERT_GE(bytes.size(), neighbourItem.size() + 4);
    EXPECT_EQ(bytes.substr(bytes.size() - 4 - neighbourItem.size(), neighbourItem.size()), neighbourItem);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), pod(std::int32_t(bound.getRoot())));
}

std::string messageOfRead(const std::string& bytes) {
    try {
        loadGrid(bytes);
    } catch (const std::exception& error) {
        return error.what();
    }
    // An accepted grid gives an empty text, which differs from the expected messages, so a missing
    // refusal fails the comparison.
    return "";
}

// The stored one-point grid of the layout test with one part replaced.
std::string onePointGrid(const std::string& dataSetEntries, std::uint64_t nbLevels, std::uint64_t degree,
                         const std::string& table, std::int32_t root) {
    // The number of levels is given apart from the entries, so a caller must keep the two in step.
    // RepeatedLevelKey, for instance, passes two entries and the count 2, which leaves the equal
    // keys as the only error.
    return record("Murvex::SparseSpaceGridNoBound(1)") + pod(std::uint64_t(1)) + pod(std::int32_t(1)) +
           doubleArrayItem({0.}) + doubleArrayItem({1.}) + doubleArrayItem({1.}) + record(kLevelMapId) +
           record(kLevelEntryId) + pod(nbLevels) + dataSetEntries + pod(degree) + table + pod(root);
}

std::string levelEntry(char level, std::uint32_t position, std::uint64_t number) {
    // Builds one level holding a single position. The id of the position entry is written inside
    // the level, so two joined level entries contain it twice. levelEntry(1, 0, 0) is the valid
    // entry for the one-point grid.
    return pod(std::int32_t(1)) + pod(std::int32_t(1)) + pod(level) + record(kPositionEntryId) + pod(std::uint64_t(1)) +
           pod(std::int32_t(1)) + pod(std::int32_t(1)) + pod(position) + pod(number);
}

struct RefusedCase {
    const char* name;
    std::string bytes;
    std::string message;
};

class RefusedSparseGrid : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSparseGrid, IsRefusedWithItsMessage) {
    const RefusedCase& c = GetParam();
    EXPECT_EQ(messageOfRead(c.bytes), c.message);
}

// Must stay below kSonTableId, which tableBytes reads: strings at namespace scope in one file are
// initialized in the order of their definitions.
const std::string kGoodTable = tableBytes({-1, -1}, 1, 1);

// With one point, the only valid point number and root is 0, and a son entry may be -1 or 0, so 5,
// 3 and 7 are out of range. Level 1 has the single position 0, which makes position 1 too large.
// The cut case drops the last four bytes, exactly the root, and so fails in the stream and not in
// a check of the grid.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSparseGrid,
    ::testing::Values(
        RefusedCase{"RepeatedLevelKey", onePointGrid(levelEntry(1, 0, 0) + levelEntry(1, 0, 0), 2, 1, kGoodTable, 0),
                    "In gs::read_item: invalid input stream data"},
        RefusedCase{"CutAfterTheSonTable",
                    onePointGrid(levelEntry(1, 0, 0), 1, 1, kGoodTable, 0).substr(
                        0, onePointGrid(levelEntry(1, 0, 0), 1, 1, kGoodTable, 0).size() - 4),
                    "In BIO::read: input stream failure"},
        RefusedCase{"DegreeFour", onePointGrid(levelEntry(1, 0, 0), 1, 4, kGoodTable, 0),
                    "In SparseSpaceGridNoBoundGs::read: degree 4, expected 1, 2 or 3"},
        RefusedCase{"PointNumberBeyondTheCount", onePointGrid(levelEntry(1, 0, 5), 1, 1, kGoodTable, 0),
                    "In SparseSpaceGridNoBoundGs::read: point number 5 is out of range or repeated for 1 points"},
        RefusedCase{"LevelZero", onePointGrid(levelEntry(0, 0, 0), 1, 1, kGoodTable, 0),
                    "In SparseSpaceGridNoBoundGs::read: level 0 in direction 0, expected 1 to " +
                        std::to_string(Murvex::kSparseMaxLevel)},
        RefusedCase{"PositionBeyondItsLevel", onePointGrid(levelEntry(1, 1, 0), 1, 1, kGoodTable, 0),
                    "In SparseSpaceGridNoBoundGs::read: position 1 at level 1, expected at most 0"},
        RefusedCase{"SonOutOfRange", onePointGrid(levelEntry(1, 0, 0), 1, 1, tableBytes({-1, 7}, 1, 1), 0),
                    "In SparseSpaceGridNoBoundGs::read: the son table holds point 7, expected -1 to 0"},
        RefusedCase{"SonTableOfAnotherShape", onePointGrid(levelEntry(1, 0, 0), 1, 1, tableBytes({}, 0, 1), 0),
                    "In SparseSpaceGridNoBoundGs::read: the son table has shape (0, 1), expected (1, 1)"},
        RefusedCase{"RootOutOfRange", onePointGrid(levelEntry(1, 0, 0), 1, 1, kGoodTable, 3),
                    "In SparseSpaceGridNoBoundGs::read: root point 3 for 1 points"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SparseGridGs, PairIdWithoutParametersIsInvalidData) {
    const std::string badEntryId = "std::pair(0)";
    std::string bytes = onePointGrid(levelEntry(1, 0, 0), 1, 1, kGoodTable, 0);
    const std::string goodEntry = record(kLevelEntryId);
    // The entire record is exchanged, not just its text, so the shorter id is stored as record()
    // builds it. The first match is the id in front of the level count, and the bytes after it
    // stay the same.
    bytes.replace(bytes.find(goodEntry), goodEntry.size(), record(badEntryId));
    EXPECT_THROW(loadGrid(bytes), gs::IOInvalidData);
    EXPECT_EQ(messageOfRead(bytes),
              "In gs::GenericReader::readIntoPtr: bad class id for std::pair on the class id stack: " + badEntryId);
}

TEST(SparseInterpolatorSpectralGs, KeepsTheSurplusesBitForBit) {
    const SparseSpaceGridBound grid(3, Eigen::Array2d(1., 1.), 3);
    const auto interpolator = grid.createInterpolatorSpectral(nodalValues(grid));
    // A cast to a reference throws std::bad_cast if the grid made another kind of interpolator,
    // which ends the test here.
    const auto& sparse = dynamic_cast<const Murvex::SparseInterpolatorSpectral&>(*interpolator);
    const std::string bytes = storeInterpolator(sparse);
    EXPECT_EQ(bytes, record("Murvex::SparseInterpolatorSpectral(1)") +
                         doubleArrayItem(std::vector<double>(sparse.getSurplus().data(),
                                                             sparse.getSurplus().data() + sparse.getSurplus().size())));
    const auto read = loadInterpolator(bytes);
    EXPECT_EQ(storeInterpolator(*read), bytes);
    // The bytes hold the surpluses but no grid, so the grid has to be set before apply is called.
    read->setGrid(&grid);
    const Eigen::Array2d point(0.3, 0.6);
    EXPECT_EQ(read->apply(point), interpolator->apply(point));
}

} // namespace
