/*
 * Checks the stored byte form of the global, local and same-size local regressors. For each family
 * the expected bytes are spelled out by hand, compared with the writer's output and loaded back.
 * Strings with wrong counts, ids or lengths must then be refused with the right kind of exception:
 * invalid data for inconsistent values, a read failure when the stream ends early,
 * std::invalid_argument for a foreign class id. A closing parameterized test sends each regressor
 * class through write, read and write again, and compares evaluations using coefficients computed
 * by the original, since a loaded regressor has no simulations.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RegressionStore.h"
#include "StoredBytes.h"
#include "gs/IOException.h"
#include "regression/GlobalRegression.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "regression/LocalSameSizeConstRegression.h"
#include "regression/LocalSameSizeLinearRegression.h"
#include "serialization/GlobalRegressionGs.h"
#include "serialization/LocalRegressionGs.h"
#include "serialization/LocalSameSizeRegressionGs.h"
#include "serialization/SerializationFactoryForBaseRegression.h"
#include "tests/common/ExpectThrow.h"

using namespace storedbytes;

namespace {

using Murvex::test::throwsMessage;

// The tests go through these two wrappers, so the bytes include the regressor's class id, and
// loading picks the class from that id.
std::string store(const Murvex::BaseRegression& regressor) { return storeRegressor(regressor); }
std::unique_ptr<Murvex::BaseRegression> load(const std::string& bytes) { return loadRegressor(bytes); }

// Copies the bounds out of the by-value parameter, so the shared array owns its numbers. A mesh of
// n bounds describes n - 1 cells.
std::shared_ptr<Eigen::ArrayXd> mesh(std::vector<double> bounds) {
    return std::make_shared<Eigen::ArrayXd>(Eigen::Map<Eigen::ArrayXd>(bounds.data(), bounds.size()));
}

// Degree-1 basis on 2 dimensions, rows (0, 0), (0, 1), (1, 0).
Murvex::MultiVariateBasis<Murvex::Hermite> degreeOneBasis() {
    // One row per basis function and one column per dimension. The sparse matrix below has the
    // same shape and holds just the entries that are not zero, so the two must be changed
    // together.
    Murvex::ExponentTable exponents(3, 2);
    exponents << 0, 0, 0, 1, 1, 0;
    Murvex::MultiVariateBasis<Murvex::Hermite>::SparseExponents sparse(3, 2);
    sparse.insert(1, 1) = 1;
    sparse.insert(2, 0) = 1;
    // Puts the two inserted entries into contiguous storage without the spare room that insert may
    // leave between rows.
    sparse.makeCompressed();
    return Murvex::MultiVariateBasis<Murvex::Hermite>(2, 3, exponents, sparse, false, Eigen::ArrayXd::Zero(2),
                                                      Eigen::ArrayXd::Ones(2));
}

std::string degreeOneBasisBytes(int nbFunctions = 3) {
    // The dense table is written column by column: 0, 0, 1 for the first dimension, then 0, 1, 0
    // for the second. The sparse form has its 2 columns, its 3 rows, then row indices {1, 2},
    // column indices {1, 0} and values {1, 1}. Scalars here are full items with an id, unlike the
    // bare flag byte of the local regressors. nbFunctions changes the announced count alone, so
    // any value but 3 contradicts the tables.
    return record("Murvex::MultiVariateBasis(1)") + record("int(0)") + pod(std::int32_t(2)) + record("int(0)") +
           pod(std::int32_t(nbFunctions)) + record("Eigen::Array<int(0),-1(0),-1(0)>(1)") + ints({3, 2}) +
           ints({0, 0, 1, 0, 1, 0}) + record("Eigen::SparseMatrix<int(0)>(1)") + ints({2, 3}) + intVectorItem({1, 2}) +
           intVectorItem({1, 0}) + intVectorItem({1, 1}) + record("bool(0)") + std::string(1, '\0') +
           doubleArrayItem({0., 0.}) + doubleArrayItem({1., 1.});
}

// The degree-1 basis bytes with the first (or the last) copy of part replaced.
std::string degreeOneBasisWith(const std::string& part, const std::string& replacement, bool last = false) {
    std::string b = degreeOneBasisBytes();
    // The last flag matters when the same bytes could occur earlier in the item. A part that is
    // not found makes replace throw std::out_of_range, so a case can't silently test the intact
    // bytes.
    b.replace(last ? b.rfind(part) : b.find(part), part.size(), replacement);
    return b;
}

// The space after the opening bracket belongs to the stored id. Ids are compared as text, so
// removing it would break loading.
const std::string kHermiteId = "Murvex::GlobalRegression< Murvex::Hermite>(1)";

} // namespace

TEST(GlobalRegressionGs, StoresTheExponentTableAndItsSparseForm) {
    const Murvex::GlobalRegression<Murvex::Hermite> regressor(false, degreeOneBasis());
    EXPECT_EQ(store(regressor), record(kHermiteId) + record("bool(0)") + std::string(1, '\0') + degreeOneBasisBytes());

    const auto read = load(store(regressor));
    const auto& basis = dynamic_cast<const Murvex::GlobalRegression<Murvex::Hermite>&>(*read).getBasis();
    EXPECT_EQ(basis.getDimension(), 2);
    EXPECT_EQ(basis.getNumberOfFunction(), 3);
    Murvex::ExponentTable expected(3, 2);
    expected << 0, 0, 0, 1, 1, 0;
    EXPECT_TRUE((basis.getExponents() == expected).all());
    // Expanding the sparse matrix to a dense one must give the same table, which shows that row
    // and column indices were not exchanged on the way.
    EXPECT_EQ(Eigen::MatrixXi(basis.getSparseExponents()), expected.matrix());
    EXPECT_FALSE(read->getMeanOnly());
    EXPECT_EQ(read->getNbSimul(), 0);
}

TEST(GlobalRegressionGs, MeanOnlyIsABoolItem) {
    const Murvex::GlobalRegression<Murvex::Hermite> regressor(true, degreeOneBasis());
    const std::string bytes = store(regressor);
    // Skips the 4 length bytes and the text of the class id, then takes 12 bytes: 4 for the length
    // of the next id, 7 for its text and 1 for the value.
    const std::string flag = bytes.substr(4 + kHermiteId.size(), 12);
    // The explicit length 4 is needed because the literal contains zero bytes; without it the
    // string would stop after the 7.
    EXPECT_EQ(flag, std::string("\x07\x00\x00\x00", 4) + "bool(0)" + "\x01");
    EXPECT_TRUE(load(bytes)->getMeanOnly());
}

// The one exponent is zero, so the sparse matrix has a shape of 1 x 1 but no entries. Its three
// vectors must still be written, as empty items, and must load again.
TEST(GlobalRegressionGs, OneDimensionalAndEmptySparseTables) {
    Murvex::ExponentTable exponents = Murvex::ExponentTable::Zero(1, 1);
    Murvex::MultiVariateBasis<Murvex::Canonical>::SparseExponents sparse(1, 1);
    const Murvex::MultiVariateBasis<Murvex::Canonical> basis(1, 1, exponents, sparse, false, Eigen::ArrayXd::Zero(1),
                                                             Eigen::ArrayXd::Ones(1));
    const std::string bytes = store(Murvex::GlobalRegression<Murvex::Canonical>(false, basis));
    const std::string emptyVectors = intVectorItem({}) + intVectorItem({}) + intVectorItem({});
    EXPECT_NE(bytes.find(record("Eigen::SparseMatrix<int(0)>(1)") + ints({1, 1}) + emptyVectors), std::string::npos);
    EXPECT_EQ(store(*load(bytes)), bytes);
}

TEST(GlobalRegressionGs, BasisIdIsComparedByNameOnly) {
    std::string basis = degreeOneBasisBytes();
    // 28 is the length of the id text and 4 that of its length field, so exactly the old id record
    // is replaced. Version 7 is accepted inside the regressor, whereas the regressor's own id is
    // compared with its version, as the next test shows.
    basis.replace(0, 4 + 28, record("Murvex::MultiVariateBasis(7)"));
    EXPECT_NO_THROW(load(record(kHermiteId) + record("bool(0)") + std::string(1, '\0') + basis));
}

TEST(GlobalRegressionGs, RefusesAnotherFamilyOrVersion) {
    // A valid payload for the Hermite class, starting after the class id, because read is handed
    // the id separately.
    const std::string payload = record("bool(0)") + std::string(1, '\0') + degreeOneBasisBytes();
    GlobalRegressionGs<Murvex::Hermite> hermite;
    for (const char* stored :
         {"Murvex::GlobalRegression< Murvex::Canonical>(1)", "Murvex::GlobalRegression< Murvex::Hermite>(2)"}) {
        // A new stream for each id, so that both attempts start at the first byte of the payload.
        std::istringstream in(payload);
        EXPECT_TRUE(throwsMessage<std::exception>([&] { hermite.read(gs::ClassId(stored), in); },
                                                  std::string("In gs::ClassId::ensureSameId: expected \"") +
                                                      kHermiteId + "\", got \"" + stored + "\""));
    }
}

// The bytes come from a function, so a case is built when its test calls it and not when the
// parameter list is made.
struct BadBasis {
    const char* name;
    std::function<std::string()> bytes;
};

class GlobalRegressionGsInvalid : public ::testing::TestWithParam<BadBasis> {};

TEST_P(GlobalRegressionGsInvalid, RaisesInvalidDataAtRead) {
    // The regressor's id and flag are valid in each case, so the refusal has to come from the
    // basis.
    const std::string bytes = record(kHermiteId) + record("bool(0)") + std::string(1, '\0') + GetParam().bytes();
    EXPECT_THROW(load(bytes), gs::IOInvalidData);
}

// Each case leaves the item readable but breaks one rule: 4 functions against 3 exponent rows,
// column 2 where the columns are 0 and 1, one value for two entries, a row count of -3, an
// exponent of -1, or a centre with one entry for two dimensions. These have to end as
// gs::IOInvalidData, and not as a failure inside Eigen.
INSTANTIATE_TEST_SUITE_P(
    Counts, GlobalRegressionGsInvalid,
    ::testing::Values(BadBasis{"FunctionsDisagreeWithExponents", [] { return degreeOneBasisBytes(4); }},
                      BadBasis{"SparseColumnOutOfRange",
                               [] { return degreeOneBasisWith(intVectorItem({1, 0}), intVectorItem({1, 2})); }},
                      BadBasis{"SparseVectorsOfDifferentLengths",
                               [] { return degreeOneBasisWith(intVectorItem({1, 1}), intVectorItem({1}), true); }},
                      BadBasis{"NegativeMatrixRows", [] { return degreeOneBasisWith(ints({3, 2}), ints({-3, 2})); }},
                      BadBasis{"SparseOuterSizeHuge",
                               [] {
                                   // Searching for the id together with the sizes ties the
                                   // replacement to the sparse item, so an equal pair of integers
                                   // elsewhere can't be hit.
                                   const std::string sparse = record("Eigen::SparseMatrix<int(0)>(1)");
                                   // Announces 2147483647 rows where the dense table has 3.
                                   return degreeOneBasisWith(sparse + ints({2, 3}), sparse + ints({2, 0x7fffffff}));
                               }},
                      BadBasis{"ManyFunctionsWithoutDimension",
                               [] {
                                   // With dimension 0 the tables are 2147483647 x 0 and have no
                                   // elements, so no bytes are missing and the counts agree with
                                   // one another. Neither the end of the stream nor a size
                                   // comparison would stop the reader from working through two
                                   // thousand million functions; the combination itself must be
                                   // refused.
                                   const std::int32_t huge = 0x7fffffff;
                                   return record("Murvex::MultiVariateBasis(1)") + record("int(0)") + ints({0}) +
                                          record("int(0)") + ints({huge}) +
                                          record("Eigen::Array<int(0),-1(0),-1(0)>(1)") + ints({huge, 0}) +
                                          record("Eigen::SparseMatrix<int(0)>(1)") + ints({0, huge}) +
                                          intVectorItem({}) + intVectorItem({}) + intVectorItem({}) +
                                          record("bool(0)") + std::string(1, '\0') + doubleArrayItem({}) +
                                          doubleArrayItem({});
                               }},
                      BadBasis{"NegativeExponent",
                               [] { return degreeOneBasisWith(ints({0, 0, 1, 0, 1, 0}), ints({0, 0, -1, 0, 1, 0})); }},
                      BadBasis{"CentreOfWrongSize",
                               [] { return degreeOneBasisWith(doubleArrayItem({0., 0.}), doubleArrayItem({0.})); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlobalRegressionGs, StreamEndingInsideTheBasisIsAReadFailure) {
    const std::string bytes = store(Murvex::GlobalRegression<Murvex::Hermite>(false, degreeOneBasis()));
    // Removes the last double and 2 bytes of the one before it, so everything read up to there is
    // valid and the stream simply ends too soon.
    EXPECT_THROW(load(bytes.substr(0, bytes.size() - 10)), gs::IOReadFailure);
}

TEST(LocalRegressionGs, StoresTwoDimensionalMeshesOfFourAndThreeCells) {
    // Five bounds make 4 cells and four bounds make 3. The different numbers would reveal
    // exchanged dimensions.
    const auto x = mesh({0., 1., 2., 3., 4.});
    const auto y = mesh({-1., 0., 1., 2.});
    const Murvex::LocalLinearRegression regressor(false, {x, y});
    const std::string expected = record("Murvex::LocalLinearRegression(1)") + std::string(1, '\0') +
                                 record("std::vector<Eigen::Array<double(0),-1(0),1(0)>(1)*>(0)") +
                                 record("Eigen::Array<double(0),-1(0),1(0)>(1)*") + pod(std::uint64_t(2)) +
                                 doubleArrayItem({0., 1., 2., 3., 4.}) + doubleArrayItem({-1., 0., 1., 2.});
    EXPECT_EQ(store(regressor), expected);

    const auto read = load(expected);
    const auto& local = dynamic_cast<const Murvex::LocalLinearRegression&>(*read);
    EXPECT_TRUE((local.getNbMesh() == Eigen::Array2i(4, 3)).all());
    // 4 x 3 = 12 cells, each with a constant and one slope per dimension, hence 3 functions. The
    // constant regressor checked at the end of the test has one function per cell, 12 in all.
    EXPECT_EQ(local.getNumberOfFunction(), 12 * 3);
    // Fatal, because the following lines index the meshes.
    ASSERT_EQ(local.getMesh1D().size(), 2u);
    EXPECT_TRUE((*local.getMesh1D()[0] == *x).all());
    EXPECT_TRUE((*local.getMesh1D()[1] == *y).all());
    EXPECT_EQ(Murvex::LocalConstRegression(false, {x, y}).getNumberOfFunction(), 12);
}

// Without meshes the vector still writes its two ids and a count of 0, and the regressor is left
// with the constant as its single function.
TEST(LocalRegressionGs, MeanOnlyRegressorHasNoMesh) {
    const Murvex::LocalConstRegression regressor(true, {});
    const std::string expected = record("Murvex::LocalConstRegression(1)") + std::string(1, '\x01') +
                                 record("std::vector<Eigen::Array<double(0),-1(0),1(0)>(1)*>(0)") +
                                 record("Eigen::Array<double(0),-1(0),1(0)>(1)*") + pod(std::uint64_t(0));
    EXPECT_EQ(store(regressor), expected);
    const auto read = load(expected);
    EXPECT_TRUE(read->getMeanOnly());
    EXPECT_EQ(read->getNumberOfFunction(), 1);
}

TEST(LocalRegressionGs, RefusesThePayloadOfTheOtherClass) {
    const std::string bytes = store(Murvex::LocalConstRegression(false, {mesh({0., 1.})}));
    std::istringstream in(bytes);
    // Takes the id off the stream, so read gets the true id of the other class and a stream that
    // stands at the payload. Both local classes store the same members, so the id is the one thing
    // that tells them apart.
    const gs::ClassId stored(in, 0);
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { LocalLinearRegressionGs().read(stored, in); },
        "In gs::ClassId::ensureSameId: expected \"Murvex::LocalLinearRegression(1)\", got "
        "\"Murvex::LocalConstRegression(1)\""));
}

TEST(LocalRegressionGs, MeshCountLargerThanTheArraysIsAReadFailure) {
    std::string bytes = store(Murvex::LocalConstRegression(false, {mesh({0., 1.})}));
    const std::string count = pod(std::uint64_t(1));
    // The first 64-bit 1 is the mesh count, as nothing but ids and a zero flag comes before it.
    // With the count raised to 3 the reader finds one array and then the end of the stream.
    bytes.replace(bytes.find(count), count.size(), pod(std::uint64_t(3)));
    EXPECT_THROW(load(bytes), gs::IOReadFailure);
}

TEST(LocalRegressionGs, MeshOfOneBoundIsInvalidData) {
    // A single bound encloses no cell. The item is complete and well formed, so it is refused for
    // its contents, as invalid data and not as a read failure.
    const std::string bytes = record("Murvex::LocalConstRegression(1)") + std::string(1, '\0') +
                              record("std::vector<Eigen::Array<double(0),-1(0),1(0)>(1)*>(0)") +
                              record("Eigen::Array<double(0),-1(0),1(0)>(1)*") + pod(std::uint64_t(1)) +
                              doubleArrayItem({0.5});
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { load(bytes); },
        "In LocalConstRegressionGs::read: mesh of dimension 0 has 1 bounds, expected at least 2"));
    EXPECT_THROW(load(bytes), gs::IOInvalidData);
}

namespace {

// A column vector is stored with both sizes, n rows and 1 column, before its elements.
std::string intArrayItem(const std::vector<std::int32_t>& values) {
    return record("Eigen::Array<int(0),-1(0),1(0)>(1)") + ints({static_cast<std::int32_t>(values.size()), 1}) +
           ints(values);
}

// The flag is passed as a character and written as one byte. The three lists are taken as they
// are, so a case can give them different lengths.
std::string sameSizeBytes(const std::string& id, char meanOnly, const std::vector<double>& low,
                          const std::vector<double>& step, const std::vector<std::int32_t>& nbStep) {
    return record(id) + std::string(1, meanOnly) + doubleArrayItem(low) + doubleArrayItem(step) + intArrayItem(nbStep);
}

const std::string kConstId = "Murvex::LocalSameSizeConstRegression(1)";
const std::string kLinearId = "Murvex::LocalSameSizeLinearRegression(1)";

} // namespace

TEST(LocalSameSizeRegressionGs, StoresTheGridAndReadsItBack) {
    const Murvex::LocalSameSizeConstRegression regressor(Eigen::Array2d(0., -1.), Eigen::Array2d(0.5, 0.25),
                                                         Eigen::Array2i(4, 8));
    const std::string expected =
        sameSizeBytes(kConstId, '\0', {0., -1.}, {0.5, 0.25}, {4, 8});
    // The values 0.5 and 0.25 are exact in binary, as are the corners, so comparing bytes and
    // comparing numbers agree.
    EXPECT_EQ(store(regressor), expected);
    const auto read = load(expected);
    const auto& sameSize = dynamic_cast<const Murvex::LocalSameSizeConstRegression&>(*read);
    EXPECT_TRUE((sameSize.getLowValues() == Eigen::Array2d(0., -1.)).all());
    EXPECT_TRUE((sameSize.getStep() == Eigen::Array2d(0.5, 0.25)).all());
    EXPECT_TRUE((sameSize.getNbStep() == Eigen::Array2i(4, 8)).all());
    // 4 x 8 = 32 cells, and the constant regressor has one function in each, so both counts are
    // 32.
    EXPECT_EQ(sameSize.getNbCell(), 32);
    EXPECT_EQ(read->getNumberOfFunction(), 32);
    EXPECT_EQ(read->getNbSimul(), 0);
}

TEST(LocalSameSizeRegressionGs, MeanOnlyIsOneBareByte) {
    // The grid is stored even in mean-only mode, unlike the meshes of the local regressors above.
    // It has 3 cells, but the function count stays 1 because the flag decides.
    const Murvex::LocalSameSizeLinearRegression regressor(true, Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                          Eigen::ArrayXi::Constant(1, 3));
    const std::string expected = sameSizeBytes(kLinearId, '\x01', {0.}, {1.}, {3});
    EXPECT_EQ(store(regressor), expected);
    EXPECT_TRUE(load(expected)->getMeanOnly());
    EXPECT_EQ(load(expected)->getNumberOfFunction(), 1);
}

TEST(LocalSameSizeRegressionGs, RefusesThePayloadOfTheOtherClass) {
    const std::string bytes =
        store(Murvex::LocalSameSizeLinearRegression(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                                    Eigen::ArrayXi::Constant(1, 3)));
    std::istringstream in(bytes);
    // Leaves the stream at the payload. Constant and linear regressors have the same members in
    // the same order, so without the id check this payload would load as the wrong class.
    const gs::ClassId stored(in, 0);
    EXPECT_TRUE(throwsMessage<std::exception>(
        [&] { LocalSameSizeConstRegressionGs().read(stored, in); },
        "In gs::ClassId::ensureSameId: expected \"Murvex::LocalSameSizeConstRegression(1)\", got "
        "\"Murvex::LocalSameSizeLinearRegression(1)\""));
}

// A malformed grid with the full message, which includes the name of the reader for the class
// concerned.
struct BadGrid {
    const char* name;
    std::string bytes;
    std::string message;
};

class LocalSameSizeRegressionGsInvalid : public ::testing::TestWithParam<BadGrid> {};

TEST_P(LocalSameSizeRegressionGsInvalid, RaisesInvalidDataAtRead) {
    const BadGrid& c = GetParam();
    // Type and text are checked by separate loads, as throwsMessage is given the general
    // std::exception.
    EXPECT_THROW(load(c.bytes), gs::IOInvalidData);
    EXPECT_TRUE(throwsMessage<std::exception>([&] { load(c.bytes); }, c.message));
}

// NegativeStep has the mean-only flag set, which shows that the grid is checked in that mode too.
// NaNStep needs a check that asks for a step above 0, since comparing NaN with <= 0 gives false
// and would let it pass. 0x10000 x 0x10000 is 2^32 cells, a product that no longer fits a 32-bit
// integer. The linear class has the lower limit, 238609294, which is 2147483647 / 9 rounded down.
INSTANTIATE_TEST_SUITE_P(
    Grids, LocalSameSizeRegressionGsInvalid,
    ::testing::Values(
        BadGrid{"UnequalLengths", sameSizeBytes(kConstId, 0, {0., 0.}, {1., 1.}, {2}),
                "In LocalSameSizeConstRegressionGs::read: lower corner, step and numbers of steps have 2, 2 and 1 "
                "entries, expected equal lengths"},
        BadGrid{"NoCell", sameSizeBytes(kLinearId, 0, {0.}, {1.}, {0}),
                "In LocalSameSizeLinearRegressionGs::read: 0 steps in dimension 0, expected at least 1"},
        BadGrid{"NegativeStep", sameSizeBytes(kConstId, 1, {0.}, {-1.}, {2}),
                "In LocalSameSizeConstRegressionGs::read: step -1 in dimension 0, expected above 0"},
        BadGrid{"NaNStep", sameSizeBytes(kConstId, 0, {0.}, {std::nan("")}, {2}),
                "In LocalSameSizeConstRegressionGs::read: step nan in dimension 0, expected above 0"},
        BadGrid{"CellsBeyondTheMatrices", sameSizeBytes(kLinearId, 0, {0., 0.}, {1., 1.}, {0x10000, 0x10000}),
                "In LocalSameSizeLinearRegressionGs::read: the grid has more than 238609294 cells"},
        BadGrid{"CellsBeyondInt", sameSizeBytes(kConstId, 0, {0., 0.}, {1., 1.}, {0x10000, 0x10000}),
                "In LocalSameSizeConstRegressionGs::read: the grid has more than 2147483647 cells"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalSameSizeRegressionGs, RefusesAnotherItemInPlaceOfTheCells) {
    std::string bytes = sameSizeBytes(kConstId, 0, {0.}, {1.}, {3});
    // The cell counts are the last item, so everything from there to the end is replaced. An array
    // of doubles has another class id, which is why std::invalid_argument is expected and not
    // gs::IOInvalidData.
    bytes.replace(bytes.rfind(intArrayItem({3})), std::string::npos, doubleArrayItem({3.}));
    EXPECT_THROW(load(bytes), std::invalid_argument);
    // Cut inside the cells per dimension.
    const std::string intact = sameSizeBytes(kConstId, 0, {0.}, {1.}, {3});
    // Two bytes short, the stream ends in the middle of the last 32-bit integer.
    EXPECT_THROW(load(intact.substr(0, intact.size() - 2)), gs::IOReadFailure);
}

// Every stored regressor class: write, read, write gives the same bytes, and
// the regressor read back evaluates as the original at given coordinates.
struct RoundTrip {
    const char* name;
    // Builds the regressor from the particles it is given, so one test body serves classes whose
    // constructors take different arguments.
    std::function<std::shared_ptr<Murvex::BaseRegression>(const std::shared_ptr<Eigen::ArrayXXd>&)> make;
};

class RegressionRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RegressionRoundTrip, WriteReadWriteGivesTheSameBytes) {
    std::mt19937 gen(42);
    std::normal_distribution<double> normal;
    auto particles = std::make_shared<Eigen::ArrayXXd>(2, 100);
    // data() runs column by column, so the two coordinates of a particle are drawn one after the
    // other.
    for (Eigen::Index k = 0; k < particles->size(); ++k) particles->data()[k] = normal(gen);
    const auto regressor = GetParam().make(particles);
    const std::string bytes = store(*regressor);
    const auto read = load(bytes);
    // Compares the classes of the objects themselves, not of the base pointers, so an id that led
    // to the wrong class would show even if its bytes matched.
    EXPECT_EQ(typeid(*read), typeid(*regressor));
    EXPECT_EQ(store(*read), bytes);

    Eigen::ArrayXd values(100);
    for (Eigen::Index is = 0; is < 100; ++is) values(is) = (*particles)(0, is) + 2. * (*particles)(1, is);
    // Needs the simulations, which only the original has. Giving both regressors the same
    // coefficients leaves the restored basis as the sole possible source of a difference.
    const Eigen::ArrayXd coefficients = regressor->getCoordBasisFunction(values);
    const Eigen::Array2d point(0.3, -0.2);
    // Exact equality, without a tolerance: the members are restored bit for bit, so the same
    // operations give the same double.
    EXPECT_EQ(read->getValue(point, coefficients), regressor->getValue(point, coefficients));
}

// The list covers three polynomial families and four local classes, with mean-only variants of the
// two linear ones. The case names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Classes, RegressionRoundTrip,
    ::testing::Values(
        RoundTrip{"Hermite",
                  [](const auto& p) { return std::make_shared<Murvex::GlobalRegression<Murvex::Hermite>>(false, p, 2); }},
        RoundTrip{"Canonical",
                  [](const auto& p) { return std::make_shared<Murvex::GlobalRegression<Murvex::Canonical>>(false, p, 3); }},
        RoundTrip{"Tchebychev",
                  [](const auto& p) { return std::make_shared<Murvex::GlobalRegression<Murvex::Tchebychev>>(false, p, 1); }},
        RoundTrip{"LocalConst",
                  [](const auto& p) {
                      return std::make_shared<Murvex::LocalConstRegression>(false, p, Eigen::Array2i(3, 2));
                  }},
        RoundTrip{"LocalLinear",
                  [](const auto& p) {
                      return std::make_shared<Murvex::LocalLinearRegression>(false, p, Eigen::Array2i(2, 2));
                  }},
        RoundTrip{"LocalLinearMeanOnly",
                  [](const auto& p) {
                      return std::make_shared<Murvex::LocalLinearRegression>(true, p, Eigen::Array2i(2, 2));
                  }},
        RoundTrip{"LocalSameSizeConst",
                  [](const auto& p) {
                      // Four steps of 0.5 from -1 cover [-1, 1] on each axis, and the point (0.3,
                      // -0.2) evaluated in the test lies inside.
                      return std::make_shared<Murvex::LocalSameSizeConstRegression>(
                          false, p, Eigen::Array2d(-1., -1.), Eigen::Array2d(0.5, 0.5), Eigen::Array2i(4, 4));
                  }},
        RoundTrip{"LocalSameSizeLinear",
                  [](const auto& p) {
                      return std::make_shared<Murvex::LocalSameSizeLinearRegression>(
                          false, p, Eigen::Array2d(-1., -1.), Eigen::Array2d(0.5, 0.5), Eigen::Array2i(4, 4));
                  }},
        RoundTrip{"LocalSameSizeLinearMeanOnly",
                  [](const auto& p) {
                      return std::make_shared<Murvex::LocalSameSizeLinearRegression>(
                          true, p, Eigen::Array2d(-1., -1.), Eigen::Array2d(0.5, 0.5), Eigen::Array2i(4, 4));
                  }}),
    [](const auto& info) { return std::string(info.param.name); });
