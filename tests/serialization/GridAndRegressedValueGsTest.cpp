/*
 * Pins the stored form of a regressor with an optional grid and interpolators, and checks that it
 * reads back to an object giving the same values. An element is written as its regressor, a byte
 * telling whether a grid follows, then the grid and the vector of interpolators. Fixture supplies
 * consistent parts; writeElement and readElement pass them through string streams and must be
 * given the same withId. The later tests cover data that must be rejected when written or when
 * read, and the path through an in-memory archive.
 */
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoredBytes.h"
#include "grids/GeneralSpaceGrid.h"
#include "grids/LinearInterpolatorSpectral.h"
#include "grids/RegularSpaceGrid.h"
#include "gs/ArchiveRecord.h"
#include "gs/IOException.h"
#include "gs/Reference.h"
#include "gs/StringArchive.h"
#include "regression/LocalLinearRegression.h"
#include "serialization/GridAndRegressedValueGs.h"
#include "tests/common/ExpectThrow.h"

using namespace storedbytes;
using Murvex::GridAndRegressedValue;

namespace {

using Murvex::test::throwsMessage;

// Consistent parts for one element: 100 particles in one dimension, a regressor on two cells and a
// grid of 4 points, so values is 100 x 4.
struct Fixture {
    std::shared_ptr<Eigen::ArrayXXd> particles;
    std::shared_ptr<Murvex::BaseRegression> regressor;
    std::shared_ptr<Murvex::SpaceGrid> grid;
    Eigen::ArrayXXd values; // nbSimul x nbPoints

    Fixture() {
        // The fixed seed makes repeated runs draw the same particles. The tests still compare
        // results with each other and not with constants, since std::normal_distribution may
        // produce other numbers in another standard library.
        std::mt19937 gen(42);
        std::normal_distribution<double> normal;
        particles = std::make_shared<Eigen::ArrayXXd>(1, 100);
        for (Eigen::Index is = 0; is < 100; ++is) (*particles)(0, is) = normal(gen);
        regressor = std::make_shared<Murvex::LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(1, 2));
        grid = std::make_shared<Murvex::RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                          Eigen::ArrayXi::Constant(1, 3));
        values.resize(100, 4);
        // Each grid point gets its own line in the particle x, so mixed-up columns would change
        // the results: x = 0.2 gives 0.2 at point 0 and 0.2 * 3 + 2 = 2.6 at point 2.
        for (Eigen::Index ip = 0; ip < 4; ++ip) values.col(ip) = particles->row(0).transpose() * (ip + 1.) + ip;
    }
};

// With withId the class id record of the element comes first; without it the bytes start directly
// with the regressor.
std::string writeElement(const GridAndRegressedValue& value, bool withId) {
    std::ostringstream out;
    EXPECT_TRUE(gs::write_item(out, value, withId));
    return out.str();
}

// Gives the regressor's share of an element, its own id included, so the tests can build expected
// bytes around it.
std::string writeRegressor(const Murvex::BaseRegression& regressor) {
    std::ostringstream out;
    SerializationFactoryForBaseRegression::instance().write(out, regressor, true);
    return out.str();
}

// withId must match the value used for writing, otherwise the element's id is taken for the
// regressor's or the other way round.
GridAndRegressedValue readElement(const std::string& bytes, bool withId) {
    std::istringstream in(bytes);
    GridAndRegressedValue value;
    gs::restore_item(in, &value, withId);
    return value;
}

// An interpolator class without serializer.
class UnknownInterpolator : public Murvex::LinearInterpolatorSpectral {
public:
    // An empty array is enough, because the writer should refuse this object for its class before
    // its values matter.
    UnknownInterpolator() : Murvex::LinearInterpolatorSpectral(Eigen::ArrayXd()) {}
};

} // namespace

TEST(GridAndRegressedValueGs, WithoutGridIsTheRegressorThenByteZero) {
    const Fixture f;
    const GridAndRegressedValue value(f.grid, f.regressor, f.values);
    // Interpolators are passed although there is no grid. They must not be stored: the expected
    // bytes end with the zero byte, and reading gives an empty vector.
    const GridAndRegressedValue noGrid(nullptr, f.regressor, value.getInterpolators());
    const std::string bytes = writeElement(noGrid, false);
    EXPECT_EQ(bytes, writeRegressor(*f.regressor) + std::string(1, '\0'));
    const GridAndRegressedValue read = readElement(bytes, false);
    EXPECT_FALSE(read.getGrid());
    EXPECT_TRUE(read.getInterpolators().empty());
}

TEST(GridAndRegressedValueGs, GridAndEmptyInterpolatorVectorStoresCountZero) {
    const Fixture f;
    // The vector type is spelled out so that the constructor taking interpolators is chosen, not
    // the one taking an array of values.
    const GridAndRegressedValue value(f.grid, f.regressor, std::vector<std::shared_ptr<Murvex::InterpolatorSpectral>>());
    std::ostringstream grid;
    SerializationFactoryForSpaceGrid::instance().write(grid, *f.grid, true);
    // Order of the stored parts: element id, regressor with its id, byte 1 for "grid follows",
    // grid with its id, then the vector's id, the id of its elements and a 64-bit count. Even an
    // empty vector stores both ids.
    const std::string expected = record("Murvex::GridAndRegressedValue(1)") + writeRegressor(*f.regressor) +
                                 std::string(1, '\x01') + grid.str() +
                                 record("std::vector<Murvex::InterpolatorSpectral(1)*>(0)") +
                                 record("Murvex::InterpolatorSpectral(1)*") + pod(std::uint64_t(0));
    EXPECT_EQ(writeElement(value, true), expected);
    const GridAndRegressedValue read = readElement(expected, true);
    ASSERT_TRUE(read.getGrid());
    // 3 steps make 4 points, which shows that the grid itself was restored and not just the flag.
    EXPECT_EQ(read.getGrid()->getNbPoints(), 4u);
    EXPECT_TRUE(read.getInterpolators().empty());
}

TEST(GridAndRegressedValueGs, InterpolatorsReadBackUseTheGridReadWithThem) {
    const Fixture f;
    const GridAndRegressedValue value(f.grid, f.regressor, f.values);
    const std::string bytes = writeElement(value, true);
    GridAndRegressedValue copy;
    {
        // The copy outlives the element read: the grid its interpolators use stays shared.
        const GridAndRegressedValue read = readElement(bytes, true);
        copy = read;
    }
    // The stocks 0 and 3 are the ends of the grid, while 0.4 and 2.5 fall between points and need
    // interpolation. Equality is exact for the 12 pairs, because doubles stored as bytes lose no
    // digits.
    for (double stock : {0., 0.4, 2.5, 3.})
        for (double x : {-1., 0.2, 1.3})
            EXPECT_EQ(copy.getValue(Eigen::ArrayXd::Constant(1, stock), Eigen::ArrayXd::Constant(1, x)),
                      value.getValue(Eigen::ArrayXd::Constant(1, stock), Eigen::ArrayXd::Constant(1, x)));
    EXPECT_EQ(writeElement(copy, true), bytes);
}

TEST(GridAndRegressedValueGs, VectorElementsCarryNoOwnId) {
    const Fixture f;
    // The first element has no grid and the second has one, so reading the second correctly
    // requires that the first consumed exactly its own bytes.
    const std::vector<GridAndRegressedValue> values{GridAndRegressedValue(f.regressor),
                                                   GridAndRegressedValue(f.grid, f.regressor, f.values)};
    std::ostringstream out;
    ASSERT_TRUE(gs::write_item(out, values, true));
    // The element id stands once, before the count of 2, and the regressor id follows the count
    // directly. An id repeated per element would appear between those two.
    const std::string head = record("std::vector<Murvex::GridAndRegressedValue(1)>(0)") +
                             record("Murvex::GridAndRegressedValue(1)") + pod(std::uint64_t(2)) +
                             record("Murvex::LocalLinearRegression(1)");
    EXPECT_EQ(out.str().substr(0, head.size()), head);

    std::istringstream in(out.str());
    std::vector<GridAndRegressedValue> read;
    // The vector restores its elements without ids of their own, so this call covers the reading
    // side of the same layout.
    gs::restore_item(in, &read, true);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_FALSE(read[0].getGrid());
    EXPECT_EQ(read[1].getInterpolators().size(), values[1].getInterpolators().size());
}

TEST(GridAndRegressedValueGs, InterpolatorThatDoesNotFitItsGridIsInvalidData) {
    const Fixture f;
    // Three points 0, 1 and 2, one fewer than the fixture's grid.
    const auto smaller = std::make_shared<Murvex::GeneralSpaceGrid>(
        std::vector<std::shared_ptr<Eigen::ArrayXd>>{std::make_shared<Eigen::ArrayXd>(Eigen::Array3d(0., 1., 2.))});
    const GridAndRegressedValue value(f.grid, f.regressor, f.values);
    // The same interpolators (4 values each) stored with a grid of 3 points.
    const GridAndRegressedValue mismatch(smaller, f.regressor, value.getInterpolators());
    // Writing accepts the mismatched pair, so the misfit has to be detected while reading.
    const std::string bytes = writeElement(mismatch, true);
    EXPECT_THROW(readElement(bytes, true), gs::IOInvalidData);
}

TEST(GridAndRegressedValueGs, RefusedWritesLeaveNoByte) {
    const Fixture f;
    const GridAndRegressedValue good(f.grid, f.regressor, f.values);
    std::vector<std::shared_ptr<Murvex::InterpolatorSpectral>> unknown{std::make_shared<UnknownInterpolator>()};
    std::vector<std::shared_ptr<Murvex::InterpolatorSpectral>> null{nullptr};
    // Three reasons for refusal: no regressor at all, an interpolator whose class has no
    // serializer, and a null interpolator.
    const std::vector<GridAndRegressedValue> refused{GridAndRegressedValue(),
                                                    GridAndRegressedValue(f.grid, f.regressor, unknown),
                                                    GridAndRegressedValue(f.grid, f.regressor, null)};
    for (const auto& bad : refused) {
        // New streams for each pass, so bytes left by one refused value cannot be blamed on the
        // next.
        std::ostringstream one, many;
        EXPECT_THROW(gs::write_item(one, bad, true), std::invalid_argument);
        // The good element comes first on purpose: the stream stays empty only if the whole vector
        // is checked before its first byte is written.
        EXPECT_THROW(gs::write_item(many, std::vector<GridAndRegressedValue>{good, bad}, true), std::invalid_argument);
        EXPECT_TRUE(one.str().empty());
        EXPECT_TRUE(many.str().empty());
    }
}

TEST(GridAndRegressedValueGs, UnregisteredStoredRegressorIsNamed) {
    // Hand-made bytes of an element without id: the id of a class that has no reader, then the
    // zero byte for "no grid". The message gives the class name without its version "(1)".
    const std::string bytes = record("Murvex::NoSuchRegression(1)") + std::string(1, '\0');
    EXPECT_TRUE(throwsMessage<std::invalid_argument>(
        [&] { readElement(bytes, false); }, "In gs::DefaultReaderWriter::read: serialization wrapper for class "
                                            "\"Murvex::NoSuchRegression\" is not registered"));
}

TEST(GridAndRegressedValueGs, RoundTripThroughAnInMemoryArchive) {
    const Fixture f;
    gs::StringArchive archive;
    const std::vector<GridAndRegressedValue> values{GridAndRegressedValue(f.grid, f.regressor, f.values)};
    archive << gs::ArchiveRecord<std::vector<GridAndRegressedValue>>(values, "optValues", "7");
    archive << gs::ArchiveRecord<Murvex::BaseRegression>(*f.regressor, "reg", "7");
    // The search uses the record type as well as name and category, so the template argument must
    // be the type given to ArchiveRecord above.
    gs::Reference<std::vector<GridAndRegressedValue>> reference(archive, "optValues", "7");
    std::vector<GridAndRegressedValue> read;
    // Index 0 is the first record found, and restore fills an existing object. The get call below
    // returns a new one instead, which suits a base class whose concrete type is known only from
    // the stored id.
    reference.restore(0, &read);
    ASSERT_EQ(read.size(), 1u);
    const Eigen::ArrayXd stock = Eigen::ArrayXd::Constant(1, 1.5), x = Eigen::ArrayXd::Constant(1, 0.1);
    EXPECT_EQ(read[0].getValue(stock, x), values[0].getValue(stock, x));
    const auto regressor = gs::Reference<Murvex::BaseRegression>(archive, "reg", "7").get(0);
    // Comparing stored bytes covers the concrete class as well, since its id is part of them.
    EXPECT_EQ(writeRegressor(*regressor), writeRegressor(*f.regressor));
}
