/*
 * Checks the stored byte form of the grid kernel regressor: a mean-only byte, the mean, the
 * deviation, the rotation matrix and the grid meshes. Hand-built strings fix the layout, and round
 * trips on regressors computed from random particles show that a loaded one evaluates as the
 * original does. The particles themselves are not stored, so coefficients are always computed with
 * the original and then handed to both. Inconsistent parts must raise gs::IOInvalidData, and a
 * final sweep over truncated and altered bytes allows no exceptions but the documented ones.
 */
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RegressionStore.h"
#include "StoredBytes.h"
#include "gs/IOException.h"
#include "regression/kernel/LocalGridKernelRegression.h"
#include "serialization/LocalGridKernelRegressionGs.h"
#include "serialization/SerializationFactoryForBaseRegression.h"
#include "tests/common/ExpectThrow.h"

using namespace storedbytes;
using Murvex::LocalGridKernelRegression;

namespace {

using Murvex::test::throwsMessage;

std::string store(const Murvex::BaseRegression& regressor) { return storeRegressor(regressor); }
std::unique_ptr<Murvex::BaseRegression> load(const std::string& bytes) { return loadRegressor(bytes); }

// The Map is a view of the by-value parameter, and constructing the ArrayXd from it copies the
// numbers. The returned array therefore stays valid after the parameter is gone.
std::shared_ptr<Eigen::ArrayXd> shared(std::vector<double> values) {
    return std::make_shared<Eigen::ArrayXd>(Eigen::Map<Eigen::ArrayXd>(values.data(), values.size()));
}

// The element id ends in an asterisk because the vector holds pointers, and each mesh is then
// written as a complete array item. An empty list still produces both ids and a count of 0.
std::string meshVectorItem(const std::vector<std::vector<double>>& meshes) {
    std::string bytes = record("std::vector<Eigen::Array<double(0),-1(0),1(0)>(1)*>(0)") +
                        record("Eigen::Array<double(0),-1(0),1(0)>(1)*") + pod(std::uint64_t(meshes.size()));
    for (const auto& mesh : meshes) bytes += doubleArrayItem(mesh);
    return bytes;
}

// The caller gives the coefficients column by column. Their number is not checked against rows x
// cols, so it must be kept right by hand, or the items after the matrix are read from the wrong
// place.
std::string matrixItem(std::int32_t rows, std::int32_t cols, const std::vector<double>& columnMajor) {
    return record("Eigen::Matrix<double(0),-1(0),-1(0)>(1)") + ints({rows, cols}) + doubles(columnMajor);
}

const std::string kId = "Murvex::LocalGridKernelRegression(1)";

// A two-dimensional kernel regressor in stored form.
std::string twoDimensionalBytes(const std::string& rotation, const std::string& meshes) {
    // The flag is one bare byte, here false. It is built with a count because the literal "\0"
    // converted to a string would be empty. Mean (1, 2) and deviation (3, 4) fix the dimension at
    // 2, which the rotation's column count has to match.
    return record(kId) + std::string(1, '\0') + doubleArrayItem({1., 2.}) + doubleArrayItem({3., 4.}) + rotation +
           meshes;
}

// One column per particle and two rows. data() runs down the columns, so both coordinates of a
// particle are drawn before the next particle's.
std::shared_ptr<Eigen::ArrayXXd> normalParticles(int nbSimul) {
    std::mt19937 gen(42);
    std::normal_distribution<double> normal;
    auto particles = std::make_shared<Eigen::ArrayXXd>(2, nbSimul);
    for (Eigen::Index k = 0; k < particles->size(); ++k) particles->data()[k] = normal(gen);
    (*particles).row(1) += 0.5 * (*particles).row(0);
    // Half of row 0 has been added to row 1 by now, so the two coordinates are correlated.
    return particles;
}

} // namespace

TEST(LocalGridKernelRegressionGs, StoresTheRotationColumnByColumn) {
    Eigen::MatrixXd rotation(2, 2);
    // The comma initializer fills row by row, so the rows are (0.8, -0.6) and (0.6, 0.8), while
    // the expected bytes below have 0.8, 0.6, -0.6, 0.8. The matrix is not symmetric, so a writer
    // going along the rows would be caught.
    rotation << 0.8, -0.6, 0.6, 0.8;
    const auto x = shared({-1., 0., 2.});
    const auto y = shared({-3., 3.});
    const LocalGridKernelRegression regressor(false, Eigen::Array2d(1., 2.), Eigen::Array2d(3., 4.), rotation, {x, y});
    const std::string expected =
        twoDimensionalBytes(matrixItem(2, 2, {0.8, 0.6, -0.6, 0.8}), meshVectorItem({{-1., 0., 2.}, {-3., 3.}}));
    EXPECT_EQ(store(regressor), expected);

    const auto read = load(expected);
    const auto& kernel = dynamic_cast<const LocalGridKernelRegression&>(*read);
    EXPECT_FALSE(kernel.getMeanOnly());
    // The loaded regressor was built without particles, and its simulation count says so.
    EXPECT_EQ(kernel.getNbSimul(), 0);
    EXPECT_TRUE((kernel.getMean() == Eigen::Array2d(1., 2.)).all());
    EXPECT_TRUE((kernel.getStd() == Eigen::Array2d(3., 4.)).all());
    EXPECT_EQ(kernel.getRotation(), rotation);
    // Fatal, because the next two lines index the vector.
    ASSERT_EQ(kernel.getMesh().size(), 2u);
    EXPECT_TRUE((*kernel.getMesh()[0] == *x).all());
    EXPECT_TRUE((*kernel.getMesh()[1] == *y).all());
    EXPECT_EQ(kernel.getNumberOfFunction(), 8);
}

TEST(LocalGridKernelRegressionGs, MeanOnlyStoresItsEmptyParts) {
    // Built from real particles, yet in mean-only mode nothing is derived from them: mean and
    // deviation are stored as zeros of length 2, the rotation as 0 x 0 and the meshes as an empty
    // vector. The reader must accept these empty parts when the flag is set.
    const LocalGridKernelRegression regressor(true, normalParticles(20), 0.3, 0.1);
    const std::string expected = record(kId) + std::string(1, '\x01') + doubleArrayItem({0., 0.}) +
                                 doubleArrayItem({0., 0.}) + matrixItem(0, 0, {}) + meshVectorItem({});
    EXPECT_EQ(store(regressor), expected);
    const auto read = load(expected);
    EXPECT_TRUE(read->getMeanOnly());
    EXPECT_EQ(read->getNumberOfFunction(), 1);
    // The single basis function is the constant, so the value is the one coefficient, 2.5, at
    // whatever point is asked for.
    EXPECT_EQ(read->getValue(Eigen::Array2d(0., 0.), Eigen::ArrayXd::Constant(1, 2.5)), 2.5);
}

TEST(LocalGridKernelRegressionGs, WriteReadWriteGivesTheSameBytesAndValues) {
    const auto particles = normalParticles(300);
    for (const bool meanOnly : {false, true}) {
        const LocalGridKernelRegression regressor(meanOnly, particles, 0.3, 0.05);
        const std::string bytes = store(regressor);
        const auto read = load(bytes);
        // Loading returns a base class pointer; typeid looks at the object behind it and would
        // also notice a derived class.
        EXPECT_EQ(typeid(*read), typeid(LocalGridKernelRegression));
        EXPECT_EQ(store(*read), bytes);
        const Eigen::ArrayXd values = particles->row(0).transpose() + 2. * particles->row(1).transpose().sin();
        // Computed by the original, which has the particles. The loaded regressor gets the same
        // coefficients, so a difference in value can only come from its own restored members.
        const Eigen::ArrayXd coefficients = regressor.getCoordBasisFunction(values);
        // The second point lies far from the bulk of the particles, so evaluation away from the
        // data is compared too.
        for (const Eigen::Array2d& point : {Eigen::Array2d(0.3, -0.2), Eigen::Array2d(5., -7.)})
            EXPECT_EQ(read->getValue(point, coefficients), regressor.getValue(point, coefficients));
    }
}

TEST(LocalGridKernelRegressionGs, RefusesTheIdOfAnotherClass) {
    const LocalGridKernelRegression regressor(false, normalParticles(50), 0.3, 0.1);
    std::istringstream in(store(regressor));
    // Reading the id moves the stream on to the payload, where read expects it. The payload is
    // thus a valid one, and the wrong id passed in is the sole cause of the refusal.
    const gs::ClassId stored(in, 0);
    const auto other = gs::ClassId("Murvex::LocalLinearRegression", 1);
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { LocalGridKernelRegressionGs().read(other, in); },
        "In gs::ClassId::ensureSameId: expected \"Murvex::LocalGridKernelRegression(1)\", got "
        "\"Murvex::LocalLinearRegression(1)\""));
}

// One inconsistent item, with the end of the expected message; the common beginning is added in
// the test body.
struct BadParts {
    const char* name;
    std::string bytes;
    std::string message;
};

class LocalGridKernelRegressionGsInvalid : public ::testing::TestWithParam<BadParts> {};

TEST_P(LocalGridKernelRegressionGsInvalid, RaisesInvalidDataAtRead) {
    EXPECT_THROW(load(GetParam().bytes), gs::IOInvalidData);
    EXPECT_TRUE(throwsMessage<std::exception>([&] { load(GetParam().bytes); },
                                              "In LocalGridKernelRegressionGs::read: " + GetParam().message));
}

// The cases break the agreements between the parts: equal lengths of mean and deviation, one
// rotation column per dimension, no more meshes than rotation rows, 1 to 6 meshes, and at least 2
// points in a mesh. SevenMeshes uses dimension 7 throughout, so its parts agree with one another
// and just the limit of 6 is exceeded. RotationOfOtherWidth supplies all 6 coefficients, so the
// shape is refused, not a short stream.
INSTANTIATE_TEST_SUITE_P(
    Parts, LocalGridKernelRegressionGsInvalid,
    ::testing::Values(
        BadParts{"DeviationOfOtherLength",
                 record(kId) + std::string(1, '\0') + doubleArrayItem({1., 2.}) + doubleArrayItem({3.}) +
                     matrixItem(2, 2, {1., 0., 0., 1.}) + meshVectorItem({{0., 1.}}),
                 "mean of 2 entries, deviation of 1"},
        BadParts{"RotationOfOtherWidth", twoDimensionalBytes(matrixItem(2, 3, {1., 0., 0., 1., 0., 0.}),
                                                             meshVectorItem({{0., 1.}})),
                 "rotation of 2 x 3 for dimension 2"},
        BadParts{"MoreMeshesThanRotatedAxes",
                 twoDimensionalBytes(matrixItem(1, 2, {1., 0.}), meshVectorItem({{0., 1.}, {0., 1.}})),
                 "2 grid meshes, the rotation has 1 rows"},
        BadParts{"NoMesh", twoDimensionalBytes(matrixItem(2, 2, {1., 0., 0., 1.}), meshVectorItem({})),
                 "0 grid meshes, expected 1 to 6"},
        BadParts{"MeshOfOnePoint",
                 twoDimensionalBytes(matrixItem(2, 2, {1., 0., 0., 1.}), meshVectorItem({{0., 1.}, {4.}})),
                 "mesh of axis 1 has 1 points, expected at least 2"},
        BadParts{"SevenMeshes",
                 record(kId) + std::string(1, '\0') + doubleArrayItem(std::vector<double>(7, 0.)) +
                     doubleArrayItem(std::vector<double>(7, 1.)) + matrixItem(7, 7, std::vector<double>(49, 0.)) +
                     meshVectorItem(std::vector<std::vector<double>>(7, {0., 1.})),
                 "7 grid meshes, expected 1 to 6"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Reads the stored regressor and uses it. Returns normally when the data were
// refused with a documented exception or read and used.
void readAndUse(const std::string& bytes) {
    // Declared outside the try block so that the regressor can be used after it. Other exceptions
    // than the two kinds caught leave the function and fail the calling assertion.
    std::unique_ptr<Murvex::BaseRegression> read;
    try {
        read = load(bytes);
    } catch (const gs::IOException&) {
        return;
    } catch (const std::invalid_argument&) {
        return; // class ids of other names or versions
    }
    // Altered bytes may load as a different but consistent regressor, for instance one whose flag
    // has become mean-only, so the coefficient count is asked for and not assumed.
    const int nbFunction = read->getNumberOfFunction();
    try {
        read->getValue(Eigen::Array2d(0.5, -0.5), Eigen::ArrayXd::Zero(nbFunction));
    } catch (const std::invalid_argument&) {
        // sizes that do not fit the point
    }
}

} // namespace

TEST(LocalGridKernelRegressionGs, EveryTruncationAndFlippedByteIsRefusedOrReadSoundly) {
    // bad_alloc or length_error escaping here would be a failure: a stored
    // size is never trusted before the bytes arrive.
    const std::string bytes = store(LocalGridKernelRegression(false, normalParticles(100), 0.3, 0.05));
    // The intact bytes come first: if they failed, the sweeps would tell nothing.
    ASSERT_NO_THROW(readAndUse(bytes));
    // Covers each proper prefix, from the empty string to one byte short of the whole.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        ASSERT_NO_THROW(readAndUse(bytes.substr(0, cut))) << "cut at " << cut;
    for (std::size_t position = 0; position < bytes.size(); ++position)
        for (unsigned char mask : {0xFFu, 0x80u, 0x01u}) {
            // A fresh copy for each mask, so exactly one byte differs from the valid item. 0xFF
            // inverts the byte, 0x80 changes its top bit, which is the sign in the last byte of a
            // little-endian number, and 0x01 changes its lowest bit, turning the flag from 0 to 1.
            std::string flipped = bytes;
            // The operands are widened to int for the exclusive or; the cast back keeps the low
            // eight bits, so 0x01 with mask 0xFF becomes 0xFE.
            flipped[position] = static_cast<char>(flipped[position] ^ mask);
            ASSERT_NO_THROW(readAndUse(flipped)) << "byte " << position << " mask " << int(mask);
        }
}
