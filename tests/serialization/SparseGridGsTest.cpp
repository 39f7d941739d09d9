/*
 * Fixes the byte layout of stored sparse grids and of the sparse interpolator, and checks that
 * inconsistent bytes are refused with a precise message. Layout tests compare the writer's output
 * with bytes assembled by hand, and round trips store, load and store again. Damaged input comes
 * from two sources: onePointGrid assembles a tiny grid by hand with one part swapped, while
 * storedWith lets the real writer store a built grid whose parts were altered. Both kinds go
 * through loadGrid, which has to detect the contradiction.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "GridStore.h"
#include "StoredBytes.h"
#include "grids/sparse/SparseGeometry.h"
#include "grids/sparse/SparseSons.h"
#include "grids/sparse/SparseInterpolatorSpectral.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "gs/IOException.h"
#include "serialization/SerializationFactoryForInterpolatorSpectral.h"
#include "serialization/SerializationFactoryForSpaceGrid.h"
#include "serialization/SparseSpaceGridGs.h"
#include "tests/common/ExpectThrow.h"

using namespace storedbytes;
using Murvex::SparseSpaceGrid;
using Murvex::SparseSpaceGridBound;
using Murvex::SparseSpaceGridNoBound;

namespace {

using Murvex::test::throwsMessage;

const std::string kColumnId = "Eigen::Array<double(0),-1(0),1(0)>(1)";
// Ids are compared as text, so blanks and the numbers in parentheses count. This one is nested in
// the two level ids below and must be defined before them, because constants in one source file
// are initialised in order.
const std::string kPositionMapId =
    "std::map<Eigen::Array<unsigned(0),-1(0),1(0)>(1),unsigned long long(0),OrderTinyVector<unsigned(0)>(1)>(0)";
const std::string kLevelMapId = "std::map<Eigen::Array<char(0),-1(0),1(0)>(1)," + kPositionMapId +
                                ",OrderTinyVector<char(0)>(1)>(0)";
const std::string kLevelEntryId = "std::pair<Eigen::Array<char(0),-1(0),1(0)>(1)," + kPositionMapId + ">(0)";
const std::string kPositionEntryId = "std::pair<Eigen::Array<unsigned(0),-1(0),1(0)>(1),unsigned long long(0)>(0)";
const std::string kSonTableId = "Eigen::Array<std::array<int(0),2(0)>(0),-1(0),-1(0)>(1)";

// Rows and columns go first as 32-bit integers, then two integers per cell, so a 1 by 1 table
// takes two entries. The number of entries is not checked against the shape, which lets a test
// state a shape of its own.
std::string tableBytes(const std::vector<std::int32_t>& entries, int rows, int cols) {
    return record(kSonTableId) + pod(std::int32_t(rows)) + pod(std::int32_t(cols)) + ints(entries);
}

// Nodal values of a smooth function at the grid's points, by point number.
Eigen::ArrayXd nodalValues(const Murvex::SpaceGrid& grid) {
    // The array starts uninitialised and is filled by point number, so the iterator has to reach
    // each point once. At x = (0, 1) the value is exp(0) * (1 + 1) = 2. In one dimension the first
    // and last coordinate are the same.
    Eigen::ArrayXd values(grid.getNbPoints());
    for (auto iterator = grid.getGridIterator(); iterator->isValid(); iterator->next()) {
        const Eigen::ArrayXd x = iterator->getCoordinate();
        values(iterator->getCount()) = std::exp(0.5 * x(0)) * (1. + x(x.size() - 1) * x(x.size() - 1));
    }
    return values;
}

// Spells out each width through the casts: a level takes one char, a position four bytes, a point
// number eight bytes. The data set is a map in a map: the outer entry id and count, the level key,
// then the inner entry id and count, the position key and the point number. The inner map does not
// get a record of its own map id.
TEST(SparseGridGs, OnePointGridWithoutBoundaryHasTheStatedLayout) {
    const SparseSpaceGridNoBound grid(1, Eigen::ArrayXd::Ones(1), 1);
    ASSERT_EQ(grid.getNbPoints(), 1u);
    const std::string expected =
        record("Murvex::SparseSpaceGridNoBound(1)") + pod(std::uint64_t(1)) + pod(std::int32_t(1)) +
        doubleArrayItem({0.}) + doubleArrayItem({1.}) + doubleArrayItem({1.}) + record(kLevelMapId) +
        record(kLevelEntryId) + pod(std::uint64_t(1)) + pod(std::int32_t(1)) + pod(std::int32_t(1)) + pod(char(1)) +
        record(kPositionEntryId) + pod(std::uint64_t(1)) + pod(std::int32_t(1)) + pod(std::int32_t(1)) +
        pod(std::uint32_t(0)) + pod(std::uint64_t(0)) + pod(std::uint64_t(1)) + tableBytes({-1, -1}, 1, 1) +
        pod(std::int32_t(0));
    EXPECT_EQ(storeGrid(grid), expected);
}

// The entry id is written even when the count after it is 0, so an empty data set still takes two
// id records and a count.
TEST(SparseGridGs, EmptyGridStoresAnEmptyDataSetAndReadsBack) {
    const std::string bytes = storeGrid(SparseSpaceGridNoBound());
    const std::string emptyDataSet = record(kLevelMapId) + record(kLevelEntryId) + pod(std::uint64_t(0));
    EXPECT_NE(bytes.find(emptyDataSet), std::string::npos);
    const auto read = loadGrid(bytes);
    EXPECT_EQ(read->getNbPoints(), 0u);
    EXPECT_EQ(storeGrid(*read), bytes);
}

// The byte comparison covers what the writer stores, and the interpolation shows that the loaded
// tables can be used. A failed ASSERT leaves only this helper, before the later checks run on a
// grid of the wrong class.
template <class Grid>
void expectRoundTrip(const Grid& grid) {
    const std::string bytes = storeGrid(grid);
    const auto read = loadGrid(bytes);
    ASSERT_NE(dynamic_cast<const Grid*>(read.get()), nullptr);
    EXPECT_EQ(read->getNbPoints(), grid.getNbPoints());
    EXPECT_EQ(storeGrid(*read), bytes);
    // The restored grid interpolates at once with the stored tables.
    const Eigen::ArrayXd values = nodalValues(grid);
    // Both grids get the same value array, which is indexed by point number, so the results agree
    // only if the numbering survived the trip.
    const auto before = grid.createInterpolatorSpectral(values);
    const auto after = read->createInterpolatorSpectral(values);
    // Equality is exact on purpose: same tables and same values mean the same arithmetic. The
    // coordinates 0.13 to 0.77 lie inside both domains used below, [-1, 1] x [0, 1] and the unit
    // cube.
    for (const double x : {0.13, 0.5, 0.77}) {
        const Eigen::ArrayXd point = Eigen::ArrayXd::Constant(grid.getDimension(), x);
        EXPECT_EQ(after->apply(point), before->apply(point)) << "x = " << x;
    }
}

// Degrees 1 to 3 are the ones the reader accepts. The unequal weights 1, 2, 1 make the directions
// of the second grid differ, so that mixing them up would show.
TEST(SparseGridGs, WriteReadWriteGivesTheSameBytesForEveryDegree) {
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
    // A cell is an array of two ints stored side by side, so size() cells can be read as 2 *
    // size() integers in storage order.
    const auto* entries = reinterpret_cast<const std::int32_t*>(neighbours.data());
    const std::string neighbourItem =
        tableBytes(std::vector<std::int32_t>(entries, entries + 2 * neighbours.size()),
                   static_cast<int>(neighbours.rows()), static_cast<int>(neighbours.cols()));
    // Guards the unsigned subtraction below, which would wrap around if the output were shorter
    // than the table plus the four root bytes.
    ASSERT_GE(bytes.size(), neighbourItem.size() + 4);
    EXPECT_EQ(bytes.substr(bytes.size() - 4 - neighbourItem.size(), neighbourItem.size()), neighbourItem);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), pod(std::int32_t(bound.getRoot())));
}

// The stored one-point grid of the layout test with one part replaced.
std::string onePointGrid(const std::string& dataSetEntries, std::uint64_t nbLevels, std::uint64_t degree,
                         const std::string& table, std::int32_t root) {
    // The level count is passed apart from the entries, so a caller adding a second entry must
    // also pass 2. The root comes last and takes four bytes.
    return record("Murvex::SparseSpaceGridNoBound(1)") + pod(std::uint64_t(1)) + pod(std::int32_t(1)) +
           doubleArrayItem({0.}) + doubleArrayItem({1.}) + doubleArrayItem({1.}) + record(kLevelMapId) +
           record(kLevelEntryId) + pod(nbLevels) + dataSetEntries + pod(degree) + table + pod(root);
}

// One level in one direction holding a single point. levelEntry(1, 0, 0) gives the bytes of the
// valid grid, and the inner count is fixed at 1.
std::string levelEntry(char level, std::uint32_t position, std::uint64_t number) {
    return pod(std::int32_t(1)) + pod(std::int32_t(1)) + pod(level) + record(kPositionEntryId) + pod(std::uint64_t(1)) +
           pod(std::int32_t(1)) + pod(std::int32_t(1)) + pod(position) + pod(number);
}

// Carries the finished bytes, unlike DerivedCase below, which builds them on demand.
struct RefusedCase {
    const char* name;
    std::string bytes;
    std::string message;
};

class RefusedSparseGrid : public ::testing::TestWithParam<RefusedCase> {};

// The cases fail at different depths, some in the stream layer and some in the grid's own checks,
// so only the message is compared and not the exception type.
TEST_P(RefusedSparseGrid, IsRefusedWithItsMessage) {
    const RefusedCase& c = GetParam();
    EXPECT_TRUE(throwsMessage<std::exception>([&] { loadGrid(c.bytes); }, c.message));
}

// One point in one direction without sons: -1 on both sides.
const std::string kGoodTable = tableBytes({-1, -1}, 1, 1);

// Apart from the truncated row, each row departs from the valid grid in one part. The truncated
// one drops its last 4 bytes, the root, so the stream ends after the son table. With 1 point the
// only valid number is 0, which is why 5 as a point number, 7 as a son and 3 as a root are out of
// range. Level 1 has the single position 0, so position 1 is refused. The repeated key comes with
// a level count of 2, so that both entries are read.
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

// A stored grid whose parts are those of a built grid, changed by `damage`:
// the data set (renumbered in data-set order and its tables derived again
// when `renumber` is set), the son table, the boundary-neighbour table and the
// root. The reader form shares them unchecked, so the bytes are the writer's.
struct Parts {
    // Held by value, so the damage does not reach the tables of the grid it was copied from. The
    // neighbour table stays empty for a grid without boundary points.
    Murvex::LevelPointMap dataSet;
    Murvex::SonTable son;
    Murvex::SonTable neighbours;
    int root;
};

// Copies the parts, damages them, counts the points that are left, and builds a new grid from the
// result for the writer to store.
template <class Grid>
std::string storedWith(const Grid& grid, const std::function<void(Parts&)>& damage, bool renumber) {
    Parts parts{*grid.getDataSet(), *grid.getSonTable(), Murvex::SonTable(), grid.getRoot()};
    constexpr bool withBoundary = std::is_same_v<Grid, SparseSpaceGridBound>;
    if constexpr (withBoundary) parts.neighbours = *grid.getBoundaryNeighbours();
    damage(parts);
    size_t nbPoints = 0;
    // Counting comes after the damage, so the stored count matches what is left. Erasing points
    // leaves gaps in the numbering, and `renumber` closes them by numbering from 0 in map order.
    for (auto& level : parts.dataSet) {
        for (auto& point : level.second) {
            if (renumber) point.second = nbPoints;
            ++nbPoints;
        }
    }
    // After points are erased, the old son table would still refer to old numbers and shape.
    // Deriving it again keeps tables and data set in step, so the refusal comes from the missing
    // level or point itself. Without `renumber` the damaged tables are kept as they are.
    if (renumber) {
        const int nbDim = grid.getDimension();
        parts.root = withBoundary ? Murvex::computeSonsBound(parts.dataSet, nbDim, static_cast<int>(nbPoints),
                                                             parts.son, parts.neighbours)
                                  : Murvex::computeSonsNoBound(parts.dataSet, nbDim, static_cast<int>(nbPoints),
                                                               parts.son);
    }
    const auto dataSet = std::make_shared<Murvex::LevelPointMap>(parts.dataSet);
    const auto son = std::make_shared<Murvex::SonTable>(parts.son);
    // The two grid classes take different constructor arguments, the boundary one also the
    // neighbour table, so the branch not taken must be discarded at compile time.
    if constexpr (withBoundary) {
        return storeGrid(Grid(grid.getLowValues(), grid.getSizeDomain(), grid.getLevelMax(), grid.getWeight(), dataSet,
                              nbPoints, grid.getDegree(), son, std::make_shared<Murvex::SonTable>(parts.neighbours),
                              parts.root));
    } else {
        return storeGrid(
            Grid(grid.getLowValues(), grid.getSizeDomain(), grid.getLevelMax(), grid.getWeight(), dataSet, nbPoints,
                 grid.getDegree(), son, parts.root));
    }
}

// The one-dimensional grid of level 3 without boundary points (7 points, the root 0).
std::string storedLine(const std::function<void(Parts&)>& damage, bool renumber = false) {
    // Levels 1, 2 and 3 hold 1 + 2 + 4 = 7 points. In the grid's own numbering the sons of point 0
    // are 1 and 4, and point 6 has none; the messages below rely on this.
    return storedWith(SparseSpaceGridNoBound(3, Eigen::ArrayXd::Ones(1), 1), damage, renumber);
}

// The level is a number held in a char, not a digit character: level1D(2) is the one-direction key
// with value 2.
Murvex::LevelIndex level1D(char level) { return Murvex::LevelIndex::Constant(1, level); }

// The bytes come from a function, so the grid is built inside the running test and not while the
// parameter list is put together.
struct DerivedCase {
    const char* name;
    std::function<std::string()> bytes;
    std::string message;
};

class RefusedDerivedParts : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(RefusedDerivedParts, AreInvalidDataWithTheirMessage) {
    const DerivedCase& c = GetParam();
    // Built outside the checked call, so that an exception raised while preparing the bytes is not
    // taken for the reader's refusal.
    const std::string bytes = c.bytes();
    EXPECT_TRUE(throwsMessage<gs::IOInvalidData>([&] { loadGrid(bytes); }, c.message));
}

// The entries here are within range and wrong only against the data set, apart from the last row.
// Setting the first son of point 0 to 0 turns (1, 4) into (0, 4), and following it would lead back
// to point 0 without end. Erasing level 2 leaves 1 + 4 = 5 points, with level 3 lacking its
// parent; erasing level 1 makes level 2 the first one without a parent. The last row uses the
// largest 64-bit number, where adding one would wrap to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDerivedParts,
    ::testing::Values(
        DerivedCase{"PointIsItsOwnSon", [] { return storedLine([](Parts& p) { p.son(0, 0)[0] = 0; }); },
                    "In SparseSpaceGridNoBoundGs::read: the son table gives point 0 in direction 0 the points (0, 4), "
                    "its data set (1, 4)"},
        DerivedCase{"SonBackToTheRoot", [] { return storedLine([](Parts& p) { p.son(6, 0)[1] = 0; }); },
                    "In SparseSpaceGridNoBoundGs::read: the son table gives point 6 in direction 0 the points (-1, "
                    "0), its data set (-1, -1)"},
        DerivedCase{"RootMinusOneWithPoints", [] { return storedLine([](Parts& p) { p.root = -1; }); },
                    "In SparseSpaceGridNoBoundGs::read: root point -1, the root of the data set is point 0"},
        DerivedCase{"RootOnAnotherPoint", [] { return storedLine([](Parts& p) { p.root = 2; }); },
                    "In SparseSpaceGridNoBoundGs::read: root point 2, the root of the data set is point 0"},
        DerivedCase{"LevelWithoutItsParent",
                    [] { return storedLine([](Parts& p) { p.dataSet.erase(level1D(2)); }, true); },
                    "In SparseSpaceGridNoBoundGs::read: level (3) is stored without its parent level (2)"},
        DerivedCase{"NoRootLevel", [] { return storedLine([](Parts& p) { p.dataSet.erase(level1D(1)); }, true); },
                    "In SparseSpaceGridNoBoundGs::read: level (2) is stored without its parent level (1)"},
        DerivedCase{"LevelMissingAPoint",
                    [] {
                        return storedLine(
                            [](Parts& p) {
                                // Level 3 has four positions in one direction; removing the first
                                // leaves 3 while its parent level is still complete, so the point
                                // count is what fails.
                                auto& level3 = p.dataSet.at(level1D(3));
                                level3.erase(level3.begin());
                            },
                            true);
                    },
                    "In SparseSpaceGridNoBoundGs::read: level (3) holds 3 points, the product of its positions has 4"},
        DerivedCase{"CentreItsOwnNeighbour",
                    [] {
                        return storedWith(SparseSpaceGridBound(1, Eigen::ArrayXd::Ones(1), 1),
                                          [](Parts& p) {
                                              // Looks for the points that have neighbours instead
                                              // of fixing a number. In this grid that is point 2,
                                              // whose pair (0, 1) becomes (0, 2), so it names
                                              // itself.
                                              for (Eigen::Index ip = 0; ip < p.neighbours.rows(); ++ip) {
                                                  if (p.neighbours(ip, 0)[0] >= 0) p.neighbours(ip, 0)[1] = ip;
                                              }
                                          },
                                          false);
                    },
                    "In SparseSpaceGridBoundGs::read: the boundary-neighbour table gives point 2 in direction 0 the "
                    "points (0, 2), its data set (0, 1)"},
        DerivedCase{"PointNumberOfAllOnes",
                    [] { return onePointGrid(levelEntry(1, 0, ~std::uint64_t(0)), 1, 1, kGoodTable, 0); },
                    "In SparseSpaceGridNoBoundGs::read: point number 18446744073709551615 is out of range or "
                    "repeated for 1 points"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SparseGridGs, PairIdWithoutParametersIsInvalidData) {
    const std::string badEntryId = "std::pair(0)";
    std::string bytes = onePointGrid(levelEntry(1, 0, 0), 1, 1, kGoodTable, 0);
    const std::string goodEntry = record(kLevelEntryId);
    // The new id is shorter than the old one, so the whole record is exchanged and the bytes after
    // it move up. If the old record were not found, replace would throw and the test would fail
    // here.
    bytes.replace(bytes.find(goodEntry), goodEntry.size(), record(badEntryId));
    // The exception type and the message are checked by two separate loads of the same bytes.
    EXPECT_THROW(loadGrid(bytes), gs::IOInvalidData);
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { loadGrid(bytes); },
        "In gs::GenericReader::readIntoPtr: bad class id for std::pair on the class id stack: " + badEntryId));
}

// Only the class id and the surplus array are stored, not the grid.
TEST(SparseInterpolatorSpectralGs, KeepsTheSurplusesBitForBit) {
    const SparseSpaceGridBound grid(3, Eigen::Array2d(1., 1.), 3);
    const auto interpolator = grid.createInterpolatorSpectral(nodalValues(grid));
    // A cast to a reference throws if the grid returned another interpolator class, so the test
    // cannot go on with the wrong type.
    const auto& sparse = dynamic_cast<const Murvex::SparseInterpolatorSpectral&>(*interpolator);
    const std::string bytes = storeInterpolator(sparse);
    EXPECT_EQ(bytes, record("Murvex::SparseInterpolatorSpectral(1)") +
                         doubleArrayItem(std::vector<double>(sparse.getSurplus().data(),
                                                             sparse.getSurplus().data() + sparse.getSurplus().size())));
    const auto read = loadInterpolator(bytes);
    // Storing again works before a grid is set, since the bytes depend on the surpluses alone.
    EXPECT_EQ(storeInterpolator(*read), bytes);
    // The loaded interpolator has to be given its grid before apply. It is passed by address, so
    // the grid must outlive the use of the interpolator.
    read->setGrid(&grid);
    const Eigen::Array2d point(0.3, 0.6);
    EXPECT_EQ(read->apply(point), interpolator->apply(point));
}

} // namespace
