/*
 * Fixes the byte layout of stored grids and interpolators and the errors raised for bytes that
 * cannot be a valid object. Expected strings are assembled piece by piece with record, pod,
 * doubles and ints, compared with what store writes, then given to load and stored again. For
 * damaged input, storedWith takes the bytes of a good grid and swaps one run of numbers, so the
 * rest of the stream stays readable. A stream that ends early must give a read failure, while
 * complete but impossible numbers must give invalid data. Interpolators go through their own
 * factory and need setGrid before use.
 */
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoredBytes.h"
#include "grids/GeneralSpaceGrid.h"
#include "grids/LinearInterpolatorSpectral.h"
#include "grids/RegularLegendreGrid.h"
#include "grids/RegularSpaceGrid.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "gs/IOException.h"
#include "serialization/LinearInterpolatorSpectralGs.h"
#include "serialization/RegularSpaceGridGs.h"
#include "serialization/SerializationFactoryForInterpolatorSpectral.h"
#include "serialization/SerializationFactoryForSpaceGrid.h"
#include "tests/common/ExpectThrow.h"

using namespace storedbytes;

namespace {

using Murvex::test::throwsMessage;

// Base is deduced from the static type of the argument, while the factory finds the serializer for
// the concrete class behind it. The argument true puts the class id in front, which load relies
// on.
template <class Base, class Factory>
std::string storeWith(const Factory& factory, const Base& object) {
    std::ostringstream out;
    EXPECT_TRUE(factory.write(out, object, true));
    return out.str();
}

std::string store(const Murvex::SpaceGrid& grid) {
    return storeWith(SerializationFactoryForSpaceGrid::instance(), grid);
}

// The id must be taken from the stream first: it selects the reader, and it leaves the stream at
// the first byte of the body.
std::unique_ptr<Murvex::SpaceGrid> load(const std::string& bytes) {
    std::istringstream in(bytes);
    const gs::ClassId id(in, 0);
    return SerializationFactoryForSpaceGrid::instance().read(id, in);
}

// Lower ends 0 and -1 with 2 steps of 0.5 and 3 steps of 0.25: the upper ends are 1 and -0.25, and
// there are 3 x 4 = 12 points. The numbers differ between dimensions, so swapped fields would
// show.
Murvex::RegularSpaceGrid twoByThree() {
    return Murvex::RegularSpaceGrid(Eigen::Array2d(0., -1.), Eigen::Array2d(0.5, 0.25), Eigen::Array2i(2, 3));
}

} // namespace

TEST(RegularSpaceGridGs, StoresBoundsStepsAndNumbersOfSteps) {
    // The dimension is stored once as 32 bits, and the three arrays follow without counts of their
    // own, so a reader has to take their length from it.
    const std::string expected = record("Murvex::RegularSpaceGrid(1)") + pod(std::uint32_t(2)) + doubles({0., -1.}) +
                                 doubles({0.5, 0.25}) + ints({2, 3});
    EXPECT_EQ(store(twoByThree()), expected);
    const auto read = load(expected);
    EXPECT_EQ(read->getNbPoints(), 12u);
    // Storing the grid that was read shows that no field was lost, which the number of points
    // alone would not.
    EXPECT_EQ(store(*read), expected);
}

TEST(RegularSpaceGridGs, DimensionZeroIsFourBytes) {
    const std::string expected = record("Murvex::RegularSpaceGrid(1)") + pod(std::uint32_t(0));
    EXPECT_EQ(store(Murvex::RegularSpaceGrid()), expected);
    const auto read = load(expected);
    EXPECT_EQ(read->getDimension(), 0);
    // A grid without dimensions has 0 points, not the 1 that an empty product would give.
    EXPECT_EQ(read->getNbPoints(), 0u);
}

TEST(RegularSpaceGridGs, RefusesVersionTwo) {
    // A valid body of dimension zero, so the version in the id is the only thing to object to.
    std::istringstream in(pod(std::uint32_t(0)));
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { RegularSpaceGridGs().read(gs::ClassId("Murvex::RegularSpaceGrid(2)"), in); },
        "In gs::ClassId::ensureSameId: expected \"Murvex::RegularSpaceGrid(1)\", got "
        "\"Murvex::RegularSpaceGrid(2)\""));
}

// Dropping 2 bytes leaves the last number of steps incomplete. The first check is for the message,
// the second for the exception type.
TEST(RegularSpaceGridGs, StreamCutInsideTheNumbersOfStepsIsAReadFailure) {
    const std::string bytes = store(twoByThree());
    EXPECT_TRUE(throwsMessage<std::exception>([&] { load(bytes.substr(0, bytes.size() - 2)); },
                                              "In BIO::read: input stream failure"));
    EXPECT_THROW(load(bytes.substr(0, bytes.size() - 2)), gs::IOReadFailure);
}

// The stored dimension 4294967295 would need about 34 GB for the lower bounds alone, while the
// stream holds a single double. The error must be the read failure, not a failed allocation.
TEST(RegularSpaceGridGs, HugeDimensionOnAShortStreamFailsWithoutAllocating) {
    EXPECT_THROW(load(record("Murvex::RegularSpaceGrid(1)") + pod(std::uint32_t(0xffffffffu)) + doubles({1.})),
                 gs::IOReadFailure);
}

TEST(RegularSpaceGridGs, NegativeOrOverflowingNumbersOfStepsAreInvalidData) {
    const std::string head = record("Murvex::RegularSpaceGrid(1)") + pod(std::uint32_t(2)) + doubles({0., 0.}) +
                             doubles({1., 1.});
    EXPECT_THROW(load(head + ints({-1, 3})), gs::IOInvalidData);
    // 65537 x 65537 points are 4295098369, beyond the int range. In 32 bits the product would wrap
    // to 131073 and look plausible, so it has to be checked before it is narrowed.
    EXPECT_THROW(load(head + ints({65536, 65536})), gs::IOInvalidData);
}

TEST(GeneralSpaceGridGs, StoresEveryMeshWithItsCount) {
    const auto x = std::make_shared<Eigen::ArrayXd>(Eigen::Array3d(0., 1., 3.));
    const auto y = std::make_shared<Eigen::ArrayXd>(Eigen::Array2d(-2., 2.));
    const Murvex::GeneralSpaceGrid grid({x, y});
    // Unlike the regular grid, each mesh carries its own 32-bit count before its points, because
    // the lengths may differ: here 3 and 2, giving 6 points.
    const std::string expected = record("Murvex::GeneralSpaceGrid(1)") + pod(std::uint32_t(2)) +
                                 pod(std::uint32_t(3)) + doubles({0., 1., 3.}) + pod(std::uint32_t(2)) +
                                 doubles({-2., 2.});
    EXPECT_EQ(store(grid), expected);
    const auto read = load(expected);
    EXPECT_EQ(read->getNbPoints(), 6u);
    EXPECT_EQ(store(*read), expected);
}

// An empty mesh is its count 0 with no doubles after it, so the next count follows at once. One
// empty dimension makes the whole grid empty: 0 x 2 = 0 points.
TEST(GeneralSpaceGridGs, EmptyMeshStoresCountZeroAndTheNextFollows) {
    const Murvex::GeneralSpaceGrid grid(
        {std::make_shared<Eigen::ArrayXd>(), std::make_shared<Eigen::ArrayXd>(Eigen::Array2d(1., 2.))});
    const std::string expected = record("Murvex::GeneralSpaceGrid(1)") + pod(std::uint32_t(2)) +
                                 pod(std::uint32_t(0)) + pod(std::uint32_t(2)) + doubles({1., 2.});
    EXPECT_EQ(store(grid), expected);
    EXPECT_EQ(load(expected)->getNbPoints(), 0u);
}

// Each count of 2000 is harmless alone, but the product 8000000000 exceeds the largest int,
// 2147483647.
TEST(GeneralSpaceGridGs, NumberOfPointsBeyondTheIntRangeIsInvalidData) {
    std::string bytes = record("Murvex::GeneralSpaceGrid(1)") + pod(std::uint32_t(3));
    for (int id = 0; id < 3; ++id) {
        bytes += pod(std::uint32_t(2000));
        // Supplies the 2000 doubles that the count promises, so the stream is not cut short and
        // the failure cannot be a read failure.
        bytes += std::string(2000 * sizeof(double), '\0');
    }
    EXPECT_THROW(load(bytes), gs::IOInvalidData);
}

TEST(GeneralSpaceGridGs, MeshThatCannotBeReadIsAReadArrayFailure) {
    // The count promises 3 points and only 2 follow. Meshes are read as arrays, hence a message
    // from gs::read_array and not from BIO::read as for the regular grid.
    const std::string bytes = record("Murvex::GeneralSpaceGrid(1)") + pod(std::uint32_t(1)) + pod(std::uint32_t(3)) +
                              doubles({0., 1.});
    EXPECT_TRUE(throwsMessage<std::exception>([&] { load(bytes); }, "In gs::read_array: input stream failure"));
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Eight bytes 0xff: a NaN with its sign bit set, which the messages show as "-nan".
const std::string kAllOnes(8, '\xff');

// The stored bytes of `grid` with the first run `from` replaced by `to`.
std::string storedWith(const Murvex::SpaceGrid& grid, const std::string& from, const std::string& to) {
    std::string bytes = store(grid);
    const std::size_t at = bytes.find(from);
    // A missing run is recorded as a test failure and the bytes go back undamaged. ASSERT_NE
    // cannot be used, since it needs a function returning void. Only the first match is replaced,
    // so `from` must be long enough to hit the intended field.
    EXPECT_NE(at, std::string::npos) << "the run to damage is not in the stored grid";
    return at == std::string::npos ? bytes : bytes.replace(at, from.size(), to);
}

// The unit square: lower bounds 0 and 0, domain sizes 1 and 1.
Murvex::SparseSpaceGridNoBound sparseSquare() {
    return Murvex::SparseSpaceGridNoBound(Eigen::Array2d(0., 0.), Eigen::Array2d(1., 1.), 2, Eigen::Array2d(1., 1.), 1);
}

// Lower bounds -1 and 0 with sizes 2 and 1, that is [-1, 1] x [0, 1]. The second pair is a size,
// not an upper corner.
Murvex::SparseSpaceGridBound sparseBox() {
    return Murvex::SparseSpaceGridBound(Eigen::Array2d(-1., 0.), Eigen::Array2d(2., 1.), 2, Eigen::Array2d(1., 1.), 1);
}

// One damaged stream and the exact message it must cause. The name becomes the last part of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct DamagedGrid {
    const char* name;
    // A function and not a string, so the grid is built and stored while its test runs. A failure
    // inside storedWith is then reported for that case.
    std::function<std::string()> bytes;
    std::string message;
};

class DamagedStoredGrid : public ::testing::TestWithParam<DamagedGrid> {};

// A stored box the constructor would refuse is invalid data with the constructor's message.
TEST_P(DamagedStoredGrid, IsInvalidData) {
    const DamagedGrid& c = GetParam();
    // Built before the check, so an exception thrown while preparing the bytes is not mistaken for
    // the expected one from load.
    const std::string bytes = c.bytes();
    EXPECT_TRUE(throwsMessage<gs::IOInvalidData>([&] { load(bytes); }, c.message));
}

// The replacements have the same length as the runs they replace, so the fields behind them stay
// in place and only the changed numbers can be at fault. In the first case the second lower bound,
// -1, becomes eight bytes 0xff, hence dimension 1 in the message.
INSTANTIATE_TEST_SUITE_P(
    Boxes, DamagedStoredGrid,
    ::testing::Values(
        DamagedGrid{"RegularLowerBoundOfAllOnes",
                    [] { return storedWith(twoByThree(), doubles({0., -1.}), doubles({0.}) + kAllOnes); },
                    "In RegularSpaceGridGs::read: lower bound -nan in dimension 1, expected a finite number"},
        DamagedGrid{"RegularStepInfinite",
                    [] { return storedWith(twoByThree(), doubles({0.5, 0.25}), doubles({kInf, 0.25})); },
                    "In RegularSpaceGridGs::read: step inf in dimension 0, expected a positive finite number"},
        DamagedGrid{"RegularUpperEndInfinite",
                    [] {
                        // Bounds and steps are changed together, because each stored number is
                        // finite and only the end overflows: 1e308 + 2 x 1e308 is above the
                        // largest double, about 1.8e308.
                        return storedWith(twoByThree(), doubles({0., -1.}) + doubles({0.5, 0.25}),
                                          doubles({1e308, -1.}) + doubles({1e308, 0.25}));
                    },
                    "In RegularSpaceGridGs::read: upper end inf in dimension 0 (lower bound 1e+308, 2 x step 1e+308), "
                    "expected a finite number"},
        DamagedGrid{"LegendreUpperEndInfinite",
                    [] {
                        // A single dimension starting at 0 with 3 steps of length 1, so the stored
                        // lower bound and step are one double each.
                        const Murvex::RegularLegendreGrid grid(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                               Eigen::ArrayXi::Constant(1, 3),
                                                               Eigen::ArrayXi::Constant(1, 2));
                        // The leading count ties the match to the start of the grid's fields. The
                        // new end is -1e308 + 3 x 1e308, and the product already overflows to
                        // infinity. The message carries two prefixes, as the reader puts its name
                        // before the constructor's text.
                        return storedWith(grid, pod(std::uint32_t(1)) + doubles({0., 1.}),
                                          pod(std::uint32_t(1)) + doubles({-1e308, 1e308}));
                    },
                    "In RegularLegendreGridGs::read: In RegularLegendreGrid::RegularLegendreGrid: upper end inf in "
                    "dimension 0 (lower bound -1e+308, 3 x step 1e+308), expected a finite number"},
        DamagedGrid{"GeneralMeshPointInfinite",
                    [] {
                        const Murvex::GeneralSpaceGrid grid({std::make_shared<Eigen::ArrayXd>(Eigen::Array3d(0., 1., 3.))});
                        // Only the last of the three points changes; points are counted from 0, so
                        // the message says point 2.
                        return storedWith(grid, doubles({0., 1., 3.}), doubles({0., 1., kInf}));
                    },
                    "In GeneralSpaceGridGs::read: the mesh of dimension 0 holds inf at point 2, expected a finite "
                    "number"},
        // The eight bytes of the second coordinate's lower bound 0.0 set to 0xff.
        DamagedGrid{"SparseSecondLowerBoundOfAllOnes",
                    [] {
                        // The stored array ends with its last double, so cutting 8 bytes and
                        // appending 8 replaces the second coordinate and keeps whatever precedes
                        // the values.
                        const std::string lowValues = doubleArrayItem({0., 0.});
                        return storedWith(sparseSquare(), lowValues,
                                          lowValues.substr(0, lowValues.size() - 8) + kAllOnes);
                    },
                    "In SparseSpaceGridNoBoundGs::read: lower bound -nan in dimension 1, expected a finite number"},
        DamagedGrid{"SparseLowerBoundInfinite",
                    [] { return storedWith(sparseBox(), doubleArrayItem({-1., 0.}), doubleArrayItem({-kInf, 0.})); },
                    "In SparseSpaceGridBoundGs::read: lower bound -inf in dimension 0, expected a finite number"},
        DamagedGrid{"SparseLowerAboveUpper",
                    [] {
                        // The size in dimension 1 turns from 1 to -1, which would put the upper
                        // end at -1, below the lower bound 0. The message therefore speaks of the
                        // domain size and not of an upper bound.
                        return storedWith(sparseBox(), doubleArrayItem({-1., 0.}) + doubleArrayItem({2., 1.}),
                                          doubleArrayItem({-1., 0.}) + doubleArrayItem({2., -1.}));
                    },
                    "In SparseSpaceGridBoundGs::read: domain size -1 in dimension 1, expected a positive finite "
                    "number"},
        DamagedGrid{"SparseZeroWidth",
                    [] {
                        // The run covers lower bounds and sizes together, which pins the match to
                        // the sizes, as the constructor gets another array of 1 and 1. Zero is
                        // refused like a negative size.
                        return storedWith(sparseSquare(), doubleArrayItem({0., 0.}) + doubleArrayItem({1., 1.}),
                                          doubleArrayItem({0., 0.}) + doubleArrayItem({0., 1.}));
                    },
                    "In SparseSpaceGridNoBoundGs::read: domain size 0 in dimension 0, expected a positive finite "
                    "number"},
        DamagedGrid{"SparseUpperEndInfinite",
                    [] {
                        // Bound and size are finite by themselves, but 1e308 + 1e308 overflows, so
                        // the sum needs a check of its own.
                        return storedWith(sparseBox(), doubleArrayItem({-1., 0.}) + doubleArrayItem({2., 1.}),
                                          doubleArrayItem({1e308, 0.}) + doubleArrayItem({1e308, 1.}));
                    },
                    "In SparseSpaceGridBoundGs::read: upper end inf in dimension 0 (lower bound 1e+308, domain size "
                    "1e+308), expected a finite number"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(LinearInterpolatorSpectralGs, EmptyValuesAreZeroRowsOneColumn) {
    const Murvex::LinearInterpolatorSpectral empty{Eigen::ArrayXd()};
    // The cast makes Base the interpolator interface, the same static type that the pointer in the
    // next test has.
    const std::string bytes = storeWith(SerializationFactoryForInterpolatorSpectral::instance(),
                                        static_cast<const Murvex::InterpolatorSpectral&>(empty));
    EXPECT_EQ(bytes, record("Murvex::LinearInterpolatorSpectral(1)") + doubleArrayItem({}));
}

TEST(LinearInterpolatorSpectralGs, ReadBackEvaluatesAsBeforeOnceTheGridIsSet) {
    const auto grid = std::make_shared<Murvex::RegularSpaceGrid>(twoByThree());
    Eigen::ArrayXd values(12);
    // Squares grow by a different amount at each point, so values restored in the wrong order
    // would change the interpolated result.
    for (int ip = 0; ip < 12; ++ip) values(ip) = ip * ip;
    const auto interpolator = grid->createInterpolatorSpectral(values);
    const std::string bytes = storeWith(SerializationFactoryForInterpolatorSpectral::instance(), *interpolator);
    std::istringstream in(bytes);
    const gs::ClassId id(in, 0);
    const auto read = SerializationFactoryForInterpolatorSpectral::instance().read(id, in);
    // The stored form has the values but no grid, so the grid must be set before apply. Only a raw
    // pointer is passed; the shared pointer in this test keeps the grid alive.
    read->setGrid(grid.get());
    // The first coordinate lies between the points 0.5 and 1, the second past the last point
    // -0.25. The test needs no expected number, since both interpolators get the same point.
    const Eigen::Array2d point(0.7, -0.1);
    EXPECT_EQ(read->apply(point), interpolator->apply(point));
    EXPECT_EQ(storeWith(SerializationFactoryForInterpolatorSpectral::instance(), *read), bytes);
}

TEST(LinearInterpolatorSpectralGs, RefusesVersionTwo) {
    // A body that version 1 could read, so the refusal can only come from the version in the id.
    std::istringstream in(doubleArrayItem({}));
    EXPECT_THROW(LinearInterpolatorSpectralGs().read(gs::ClassId("Murvex::LinearInterpolatorSpectral(2)"), in),
                 std::invalid_argument);
}
