/*
 * Checks the stored byte form of Legendre grids, of their spectral interpolators and of the
 * regressed values kept on such grids. Expected strings are put together from record, pod, ints
 * and doubles, compared with what the store helpers write, then loaded and stored again, so that
 * writer and reader are held to one layout. Malformed strings are made by altering such bytes, and
 * the tests look at the exception type and often at the full message. An interpolator is stored
 * without its grid, so a loaded one needs setGrid before apply. planeGrid, nodalValues and
 * ValueFixture supply the shared inputs.
 */
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GridStore.h"
#include "StoredBytes.h"
#include "grids/LegendreInterpolatorSpectral.h"
#include "grids/RegularLegendreGrid.h"
#include "grids/RegularSpaceGrid.h"
#include "gs/IOException.h"
#include "regression/LocalLinearRegression.h"
#include "serialization/GridAndRegressedValueGs.h"
#include "serialization/LegendreInterpolatorSpectralGs.h"
#include "serialization/RegularLegendreGridGs.h"
#include "serialization/SerializationFactoryForInterpolatorSpectral.h"
#include "serialization/SerializationFactoryForSpaceGrid.h"
#include "tests/common/ExpectThrow.h"

using namespace storedbytes;
using Murvex::RegularLegendreGrid;

namespace {

using Murvex::test::throwsMessage;

// Class ids carry a version in parentheses after every nested type, and they are compared as text.
// A change of spacing or version here makes each expected string that uses them differ.
const std::string kColumnId = "Eigen::Array<double(0),-1(0),1(0)>(1)";
const std::string kMatrixId = "Eigen::Array<double(0),-1(0),-1(0)>(1)";

// Rows and columns come first as 32-bit integers, then the coefficients in Eigen's own storage
// order, which is column by column for ArrayXXd. The matrix with rows (1, 2) and (3, 4) gives 2,
// 2, 1, 3, 2, 4.
std::string matrixBytes(const Eigen::ArrayXXd& matrix) {
    return pod(static_cast<std::int32_t>(matrix.rows())) + pod(static_cast<std::int32_t>(matrix.cols())) +
           doubles(std::vector<double>(matrix.data(), matrix.data() + matrix.size()));
}

/// The stored form of a one-dimensional grid of whole meshes, given its members.
std::string lineBytes(double low, double step, int nbStep, const std::vector<double>& nodes,
                      const Eigen::ArrayXXd& matrix, int first, int last) {
    // The dimension, bounds and step count are bare values without a class id. Each of the two
    // vectors writes its own id, the id of its element class once, a 64-bit count, and then the
    // elements with no id of their own. The single node array is written as a column, hence the 1
    // after its size. The first and last node indices close the item.
    return record("Murvex::RegularLegendreGrid(1)") + pod(std::uint32_t(1)) + doubles({low}) + doubles({step}) +
           ints({nbStep}) + record("std::vector<" + kColumnId + ">(0)") + record(kColumnId) + pod(std::uint64_t(1)) +
           pod(static_cast<std::int32_t>(nodes.size())) + pod(std::int32_t(1)) + doubles(nodes) +
           record("std::vector<" + kMatrixId + ">(0)") + record(kMatrixId) + pod(std::uint64_t(1)) +
           matrixBytes(matrix) + ints({first}) + ints({last});
}

// Covers [0, 2] by [1, 2.5] with 2 x 3 = 6 meshes of degrees 3 and 2. A mesh therefore has (3 + 1)
// x (2 + 1) = 12 modes, and the sizes 12 and 6 in the interpolator test come from here.
RegularLegendreGrid planeGrid() {
    return RegularLegendreGrid(Eigen::Array2d(0., 1.), Eigen::Array2d(1., 0.5), Eigen::Array2i(2, 3), Eigen::Array2i(3, 2));
}

// Values are placed by the iterator's count, so the result is in point-number order whatever order
// the iterator visits the points in. The formula reads x(1), so the grid must have at least two
// dimensions.
Eigen::ArrayXd nodalValues(const Murvex::SpaceGrid& grid) {
    Eigen::ArrayXd values(grid.getNbPoints());
    for (auto iterator = grid.getGridIterator(); iterator->isValid(); iterator->next()) {
        const Eigen::ArrayXd x = iterator->getCoordinate();
        values(iterator->getCount()) = std::sin(2. * x(0)) + x(1) * x(1);
    }
    return values;
}

} // namespace

// Two meshes of degree 2 share their common end point, which gives 2 x 2 + 1 = 5 points, and the
// last node index is 2 because a mesh has nodes 0 to 2.
TEST(RegularLegendreGridGs, StoresBoundsNodesMatricesAndNodeIndices) {
    const RegularLegendreGrid grid(Eigen::ArrayXd::Constant(1, 0.5), Eigen::ArrayXd::Constant(1, 2.),
                                   Eigen::ArrayXi::Constant(1, 2), Eigen::ArrayXi::Constant(1, 2));
    // The matrix is taken from the grid under test, so this comparison checks where and in what
    // order the coefficients are stored, not their numerical values. The nodes -1, 0 and 1 are
    // written out and are checked as numbers.
    const std::string expected = lineBytes(0.5, 2., 2, {-1., 0., 1.}, (*grid.getNodalToLegendreMatrices())[0], 0, 2);
    EXPECT_EQ(storeGrid(grid), expected);
    const auto read = loadGrid(expected);
    // A fatal assertion, because the type must be right before the remaining checks mean anything.
    ASSERT_NE(dynamic_cast<const RegularLegendreGrid*>(read.get()), nullptr);
    EXPECT_EQ(read->getNbPoints(), 5u);
    EXPECT_EQ(storeGrid(*read), expected);
}

// With dimension 0 the bounds, step counts and node indices take no bytes at all, but both vectors
// still write their own id, their element id and a count of 0. A reader that skipped the vectors
// for an empty grid would leave those bytes in the stream.
TEST(RegularLegendreGridGs, DimensionZeroHasTwoEmptyVectorItems) {
    const std::string expected = record("Murvex::RegularLegendreGrid(1)") + pod(std::uint32_t(0)) +
                                 record("std::vector<" + kColumnId + ">(0)") + record(kColumnId) +
                                 pod(std::uint64_t(0)) + record("std::vector<" + kMatrixId + ">(0)") +
                                 record(kMatrixId) + pod(std::uint64_t(0));
    EXPECT_EQ(storeGrid(RegularLegendreGrid()), expected);
    const auto read = loadGrid(expected);
    EXPECT_EQ(read->getDimension(), 0);
    EXPECT_EQ(read->getNbPoints(), 0u);
    EXPECT_EQ(storeGrid(*read), expected);
}

TEST(RegularLegendreGridGs, ReaderTakesTheStoredMatricesAsTheyAre) {
    Eigen::ArrayXXd matrix(3, 3);
    // Neither these coefficients nor the middle node 0.25 used below are what the constructor
    // would compute for degree 2. A reader that rebuilt them from the degree instead of taking
    // them from the stream would fail the comparisons.
    matrix << 1., 2., 3., 4., 5., 6., 7., 8., 9.;
    const auto read = loadGrid(lineBytes(0., 1., 1, {-1., 0.25, 1.}, matrix, 0, 2));
    const auto& legendre = dynamic_cast<const RegularLegendreGrid&>(*read);
    EXPECT_EQ((*legendre.getNodalToLegendreMatrices())[0].matrix(), matrix.matrix());
    EXPECT_EQ(legendre.getPoints()[0](1), 0.25);
    // The degree is not stored as such; it follows from the node count, here 3 nodes for degree 2.
    EXPECT_EQ(legendre.getPoly()(0), 2);
}

TEST(RegularLegendreGridGs, SubGridReadsBackWithItsPointCounts) {
    const RegularLegendreGrid grid = planeGrid();
    Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1> ranges(2);
    // The upper end is exclusive: points 2 to 5 and 1 to 3 give 4 x 3 = 12 points. With degree 3
    // the first range starts inside mesh 0 and ends inside mesh 1, and with degree 2 so does the
    // second. The stored first and last node indices must therefore survive, or the loaded grid
    // would grow back to whole meshes.
    ranges(0) = {2, 6};
    ranges(1) = {1, 4};
    const auto sub = grid.getSubGrid(ranges);
    const std::string bytes = storeGrid(*sub);
    const auto read = loadGrid(bytes);
    EXPECT_EQ(read->getNbPoints(), 12u);
    const auto& legendre = dynamic_cast<const RegularLegendreGrid&>(*read);
    EXPECT_EQ(legendre.getDimensions().matrix(), sub->getDimensions().matrix());
    // Equal point counts alone would not show a shifted grid, so the coordinates of one point are
    // compared too.
    EXPECT_EQ(legendre.getCoordinateFromIntCoord(Eigen::Array2i(3, 2)).matrix(),
              sub->getCoordinateFromIntCoord(Eigen::Array2i(3, 2)).matrix());
    EXPECT_EQ(storeGrid(*read), bytes);
}

TEST(RegularLegendreGridGs, RefusesVersionTwo) {
    // Holds a dimension and nothing after it. The expected message concerns the id, so the id has
    // to be refused before the reader runs into the end of the stream.
    std::istringstream in(pod(std::uint32_t(0)));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { RegularLegendreGridGs().read(gs::ClassId("Murvex::RegularLegendreGrid(2)"), in); },
        "In gs::ClassId::ensureSameId: expected \"Murvex::RegularLegendreGrid(1)\", got "
        "\"Murvex::RegularLegendreGrid(2)\""));
}

// One malformed grid: a name for the test, the bytes to load and the complete message expected
// from the reader.
struct HostileGrid {
    const char* name;
    std::string bytes;
    std::string message;
};

class RefusedStoredGrid : public ::testing::TestWithParam<HostileGrid> {};

TEST_P(RefusedStoredGrid, IsInvalidData) {
    const HostileGrid& c = GetParam();
    // The bytes are loaded twice, once for the exception type and once for the text. loadGrid
    // builds what it needs from the string on each call, so the first failure leaves nothing
    // behind for the second.
    EXPECT_THROW(loadGrid(c.bytes), gs::IOInvalidData);
    EXPECT_TRUE(throwsMessage<std::exception>([&] { loadGrid(c.bytes); }, c.message));
}

// Serves the cases where the matrix only has to have the right size for three nodes. Its
// coefficients do not matter there, since the reader takes them as stored.
const Eigen::ArrayXXd kSquare3 = Eigen::ArrayXXd::Zero(3, 3);

// Each case departs from a one-dimensional line that would load. Twelve nodes mean degree 11, one
// above the limit, with matrix and last index kept consistent so that the node count is what
// fails. In PointsBeyondInt, 2^30 meshes of degree 2 need 2^31 + 1 points, above 2^31 - 1. The
// names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Members, RefusedStoredGrid,
    ::testing::Values(
        HostileGrid{"TwelveNodes", lineBytes(0., 1., 1, std::vector<double>(12, 0.), Eigen::ArrayXXd::Zero(12, 12), 0, 11),
                    "In RegularLegendreGridGs::read: In RegularLegendreGrid::RegularLegendreGrid: 12 nodes in dimension "
                    "0, expected 2 to 11"},
        HostileGrid{"MatrixNotSquare", lineBytes(0., 1., 1, {-1., 0., 1.}, Eigen::ArrayXXd::Zero(3, 2), 0, 2),
                    "In RegularLegendreGridGs::read: In RegularLegendreGrid::RegularLegendreGrid: nodal-to-Legendre "
                    "matrix 3 x 2 in dimension 0, expected 3 x 3"},
        HostileGrid{"LastBeyondDegree", lineBytes(0., 1., 1, {-1., 0., 1.}, kSquare3, 0, 3),
                    "In RegularLegendreGridGs::read: In RegularLegendreGrid::RegularLegendreGrid: first node 0 and last "
                    "node 3 in dimension 0, expected 0 to 2"},
        HostileGrid{"NegativeSteps", lineBytes(0., 1., -4, {-1., 0., 1.}, kSquare3, 0, 2),
                    "In RegularLegendreGridGs::read: In RegularLegendreGrid::RegularLegendreGrid: number of steps -4 in "
                    "dimension 0, it must not be negative"},
        HostileGrid{"ZeroStep", lineBytes(0., 0., 4, {-1., 0., 1.}, kSquare3, 0, 2),
                    "In RegularLegendreGridGs::read: In RegularLegendreGrid::RegularLegendreGrid: step 0 in dimension 0, "
                    "expected a positive finite number"},
        HostileGrid{"PointsBeyondInt", lineBytes(0., 1., 1 << 30, {-1., 0., 1.}, kSquare3, 0, 2),
                    "In RegularLegendreGridGs::read: In RegularLegendreGrid::RegularLegendreGrid: the grid has more than "
                    "2147483647 points, beyond the int range of point numbers"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegularLegendreGridGs, VectorItemsWithFewerElementsThanCountedFail) {
    std::string bytes = lineBytes(0., 1., 1, {-1., 0., 1.}, kSquare3, 0, 2);
    // The node vector claims two arrays; the second "array" is the matrix item's bytes.
    const std::string countOne = pod(std::uint64_t(1));
    bytes.replace(bytes.find(countOne), countOne.size(), pod(std::uint64_t(2)));
    EXPECT_THROW(loadGrid(bytes), std::exception);
    // Byte 100 falls inside the text of the node vector's class id, which starts at byte 62, so
    // the stream ends in the middle of a string. That is a read failure and not invalid data, as
    // no value is wrong.
    EXPECT_THROW(loadGrid(lineBytes(0., 1., 1, {-1., 0., 1.}, kSquare3, 0, 2).substr(0, 100)), gs::IOReadFailure);
}

TEST(LegendreInterpolatorSpectralGs, StoresTheFourArraysAsItems) {
    const RegularLegendreGrid grid = planeGrid();
    const auto interpolator = grid.createInterpolatorSpectral(nodalValues(grid));
    const auto& legendre = dynamic_cast<const Murvex::LegendreInterpolatorSpectral&>(*interpolator);
    const Eigen::ArrayXXi& modes = legendre.getModes();
    // The mode table has one row per dimension and one column per mode, 2 x 12, stored column by
    // column. The minima and maxima have one entry for each of the 6 meshes.
    const std::string expected =
        record("Murvex::LegendreInterpolatorSpectral(1)") + record(kMatrixId) + matrixBytes(legendre.getCoefficients()) +
        record("Eigen::Array<int(0),-1(0),-1(0)>(1)") + pod(std::int32_t(2)) + pod(std::int32_t(12)) +
        ints(std::vector<std::int32_t>(modes.data(), modes.data() + modes.size())) +
        doubleArrayItem(std::vector<double>(legendre.getMinima().data(), legendre.getMinima().data() + 6)) +
        doubleArrayItem(std::vector<double>(legendre.getMaxima().data(), legendre.getMaxima().data() + 6));
    const std::string bytes = storeInterpolator(*interpolator);
    EXPECT_EQ(bytes, expected);
    const auto read = loadInterpolator(bytes);
    // The grid is no part of the stored item, so a freshly loaded interpolator has to refuse
    // evaluation until it is given one.
    EXPECT_THROW(read->apply(Eigen::Array2d(0.5, 1.5)), std::runtime_error);
    // Passes a plain pointer. grid is declared before read and so is destroyed after it, which
    // keeps the pointer valid for the whole test.
    read->setGrid(&grid);
    // The last point lies outside the grid on both axes, so behaviour beyond the bounds is
    // compared as well. Exact equality is right here: doubles copied byte for byte lead to the
    // same arithmetic.
    for (const Eigen::Array2d& point : {Eigen::Array2d(0.3, 1.1), Eigen::Array2d(1.9, 2.4), Eigen::Array2d(-1., 4.)})
        EXPECT_EQ(read->apply(point), interpolator->apply(point));
    EXPECT_EQ(storeInterpolator(*read), bytes);
}

TEST(LegendreInterpolatorSpectralGs, RefusesVersionTwoAndInconsistentArrays) {
    std::istringstream in(std::string{});
    EXPECT_THROW(LegendreInterpolatorSpectralGs().read(gs::ClassId("Murvex::LegendreInterpolatorSpectral(2)"), in),
                 std::invalid_argument);
    // A consistent start for one dimension, three modes and one mesh: coefficients of 3 x 1 and a
    // mode table of 1 x 3, whose three degrees each call below supplies.
    const std::string head = record("Murvex::LegendreInterpolatorSpectral(1)") + record(kMatrixId) +
                             matrixBytes(Eigen::ArrayXXd::Zero(3, 1)) + record("Eigen::Array<int(0),-1(0),-1(0)>(1)") +
                             pod(std::int32_t(1)) + pod(std::int32_t(3));
    const std::string bounds = doubleArrayItem({0.}) + doubleArrayItem({1.});
    // Shows that the unaltered parts load, so the two refusals that follow come from the one part
    // each of them changes.
    EXPECT_NO_THROW(loadInterpolator(head + ints({0, 1, 2}) + bounds));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] {
            // Degree 11 is one above the highest degree accepted. The table's size is still right,
            // so the refusal rests on its contents.
            loadInterpolator(head + ints({0, 11, 2}) + bounds);
        },
        "In LegendreInterpolatorSpectralGs::read: In LegendreInterpolatorSpectral::LegendreInterpolatorSpectral: "
        "the mode table holds degrees from 0 to 11, expected 0 to 10"));
    // Two minima against one maximum and one coefficient column: the bounds must have one entry
    // per mesh.
    EXPECT_THROW(loadInterpolator(head + ints({0, 1, 2}) + doubleArrayItem({0., 0.}) + doubleArrayItem({1.})),
                 gs::IOInvalidData);
}

namespace {

// Holds a regressor on 100 one-dimensional samples and the matrix of values that goes with it, one
// row per sample and one column per grid point.
struct ValueFixture {
    std::shared_ptr<Murvex::BaseRegression> regressor;
    Eigen::ArrayXXd values;

    explicit ValueFixture(const Murvex::SpaceGrid& grid) {
        // The fixed seed makes each run draw the same samples, so a failure can be repeated.
        std::mt19937 gen(42);
        std::normal_distribution<double> normal;
        auto particles = std::make_shared<Eigen::ArrayXXd>(1, 100);
        for (Eigen::Index is = 0; is < 100; ++is) (*particles)(0, is) = normal(gen);
        regressor = std::make_shared<Murvex::LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(1, 2));
        const Eigen::ArrayXd nodal = nodalValues(grid);
        values.resize(100, grid.getNbPoints());
        // Entry (is, ip) is sample is plus the nodal value at point ip. The sample row has to be
        // transposed to be assigned to a column.
        for (Eigen::Index ip = 0; ip < values.cols(); ++ip) values.col(ip) = particles->row(0).transpose() + nodal(ip);
    }
};

std::string storeValue(const Murvex::GridAndRegressedValue& value) {
    std::ostringstream out;
    EXPECT_TRUE(gs::write_item(out, value, true));
    return out.str();
}

Murvex::GridAndRegressedValue loadValue(const std::string& bytes) {
    std::istringstream in(bytes);
    // restore_item fills an object that already exists, hence the default construction first.
    // Exceptions are left to reach the caller, which the invalid-data test relies on.
    Murvex::GridAndRegressedValue value;
    gs::restore_item(in, &value, true);
    return value;
}

} // namespace

TEST(GridAndRegressedValueGs, LegendreGridAndInterpolatorsReadBackWithTheSameValues) {
    const auto grid = std::make_shared<RegularLegendreGrid>(planeGrid());
    const ValueFixture f(*grid);
    const Murvex::GridAndRegressedValue value(grid, f.regressor, f.values);
    const std::string bytes = storeValue(value);
    const Murvex::GridAndRegressedValue read = loadValue(bytes);
    // Evaluation passes through the grid, the interpolators and the regressor, so equal results
    // show that the loaded interpolators are tied to the loaded grid.
    for (const Eigen::Array2d& stock : {Eigen::Array2d(0.4, 1.3), Eigen::Array2d(1.8, 2.2)})
        EXPECT_EQ(read.getValue(stock, Eigen::ArrayXd::Constant(1, 0.3)), value.getValue(stock, Eigen::ArrayXd::Constant(1, 0.3)));
    EXPECT_EQ(storeValue(read), bytes);
}

TEST(GridAndRegressedValueGs, LegendreInterpolatorsStoredWithAnotherGridAreInvalidData) {
    const auto legendre = std::make_shared<RegularLegendreGrid>(planeGrid());
    const ValueFixture f(*legendre);
    const Murvex::GridAndRegressedValue value(legendre, f.regressor, f.values);
    const std::string bytes = storeValue(value);
    const std::string storedGrid = storeGrid(*legendre);
    // Both replacements keep the bounds and the 2 x 3 meshes. The first is a grid of another
    // class; the second has degrees 2 and 2, so a mesh has 9 modes where the stored interpolators
    // have 12.
    const std::vector<std::shared_ptr<Murvex::SpaceGrid>> others = {
        std::make_shared<Murvex::RegularSpaceGrid>(Eigen::Array2d(0., 1.), Eigen::Array2d(1., 0.5), Eigen::Array2i(2, 3)),
        std::make_shared<RegularLegendreGrid>(Eigen::Array2d(0., 1.), Eigen::Array2d(1., 0.5), Eigen::Array2i(2, 3),
                                              Eigen::Array2i(2, 2))};
    for (const auto& other : others) {
        std::string swapped = bytes;
        // Relies on the grid's bytes standing inside the value exactly as storeGrid writes them.
        // If they were not found, replace would throw std::out_of_range and the test would fail
        // instead of loading unchanged bytes.
        swapped.replace(swapped.find(storedGrid), storedGrid.size(), storeGrid(*other));
        EXPECT_THROW(loadValue(swapped), gs::IOInvalidData);
    }
}

TEST(RegularLegendreGridGs, HugeStoredSizesOnAShortStreamFailWithoutAllocatingThem) {
    const std::string grid = lineBytes(0., 1., 1, {-1., 0., 1.}, kSquare3, 0, 2);
    const std::string nodeCount = pod(std::uint64_t(1));
    const std::size_t countAt = grid.find(nodeCount);
    std::vector<std::string> hostile;
    hostile.push_back(grid.substr(0, countAt) + pod(std::uint64_t(1) << 62));
    // Rows and columns of the matrix: 2^31 - 1 each, that is 2^62 doubles announced.
    std::string bigMatrix = grid;
    // The last 64-bit 1 in the string is the matrix count, as neither the zero matrix nor the
    // indices 0 and 2 after it contain that pattern. Adding 8 steps over the count to the rows and
    // columns.
    const std::size_t matrixAt = bigMatrix.rfind(pod(std::uint64_t(1))) + 8;
    bigMatrix.replace(matrixAt, 8, pod(std::int32_t(0x7fffffff)) + pod(std::int32_t(0x7fffffff)));
    hostile.push_back(bigMatrix);
    // Announces 4294967295 dimensions but supplies 16 bytes, enough for two doubles.
    hostile.push_back(record("Murvex::RegularLegendreGrid(1)") + pod(std::uint32_t(0xffffffffu)) + doubles({1., 2.}));
    for (const std::string& bytes : hostile) {
        // A gs::IOException, not std::bad_alloc: nothing is sized from the stored counts.
        EXPECT_THROW(loadGrid(bytes), gs::IOException);
    }
}
