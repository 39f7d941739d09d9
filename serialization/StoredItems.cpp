/*
 * Writes and reads single values, arrays, matrices, sparse matrices and vectors of arrays as
 * binary items, each made of a class id followed by its sizes and data. A read function first
 * compares the id, then checks the stream, then the sizes, and only then uses the content. Item
 * readers report trouble by exception and item writers by returning false, as do the two block
 * readers, which handle bare values with no id. The readers must consume fields exactly in the
 * order of their writers.
 */
#include "serialization/StoredItems.h"

#include <limits>
#include <vector>

#include "gs/BinaryIO.h"
#include "gs/IOException.h"

namespace Murvex {
namespace detail {

namespace {

// Largest row or column count that fits the int32 fields of a dense item.
constexpr std::int64_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void throwReadFailure() { throw gs::IOReadFailure("In gs::read_item: input stream failure"); }

// Means that the bytes were read but hold impossible values, whereas throwReadFailure means that
// the stream itself failed.
[[noreturn]] void throwItemInvalid() { throw gs::IOInvalidData("In gs::read_item: invalid input stream data"); }

// The class id record in front of an item, compared by class name.
void readAndCheckId(std::istream& in, const gs::ClassId& expected) {
    const gs::ClassId found(in, 0);
    expected.ensureSameName(found);
}

void checkStream(std::istream& in) {
    if (in.fail() || in.bad()) throwReadFailure();
}

// Shared by one-column arrays and matrices. The size limits are tested before the id is written,
// so a refused array leaves the stream unchanged. Each dimension is below 2^31 when the product is
// formed, hence the 64-bit product cannot wrap; 65536 by 65536 gives 4294967296, one above the
// limit, and is refused.
template <class T>
bool writeDenseItem(std::ostream& out, const gs::ClassId& id, const T* data, Eigen::Index rows, Eigen::Index cols) {
    if (rows > kMaxInt32 || cols > kMaxInt32 || static_cast<std::uint64_t>(rows) * cols > 0xffffffffULL)
        return false;
    if (!id.write(out)) return false;
    gs::detail::writePod(out, static_cast<std::int32_t>(rows));
    gs::detail::writePod(out, static_cast<std::int32_t>(cols));
    writeBlock(out, data, static_cast<std::size_t>(rows * cols));
    return !out.fail();
}

// Dimensions of a dense item; negative ones are invalid data.
void readDimensions(std::istream& in, std::int32_t& rows, std::int32_t& cols) {
    rows = 0;
    cols = 0;
    gs::detail::readPod(in, &rows);
    gs::detail::readPod(in, &cols);
    // The stream is tested before the signs, so a truncated item counts as a read failure and not
    // as invalid data.
    checkStream(in);
    if (rows < 0 || cols < 0) throwItemInvalid();
}

template <class T>
void readValues(std::istream& in, std::uint64_t count, std::vector<T>& values) {
    if (!gs::detail::readBlock<T>(in, count, values)) throwReadFailure();
}

// A one-column array: rows, then exactly one column (or none when empty).
template <class T>
Eigen::Array<T, Eigen::Dynamic, 1> readColumnItem(std::istream& in, const gs::ClassId& id) {
    readAndCheckId(in, id);
    std::int32_t rows, cols;
    readDimensions(in, rows, cols);
    // Accepts 5 by 1, 0 by 1 and 0 by 0, but refuses 5 by 0 and 1 by 5.
    if (cols != 1 && !(cols == 0 && rows == 0)) throwItemInvalid();
    std::vector<T> values;
    // Relies on readDimensions having refused negative numbers: converted to unsigned, a negative
    // one would become a huge count.
    readValues(in, static_cast<std::uint64_t>(rows) * cols, values);
    Eigen::Array<T, Eigen::Dynamic, 1> result(rows);
    for (std::int32_t i = 0; i < rows; ++i) result(i) = values[i];
    return result;
}

} // namespace

// The names in these ids belong to the stored format. Readers compare them with the name found in
// the stream, so changing one makes existing data unreadable.
const gs::ClassId& intClassId() {
    static const gs::ClassId id("int", 0);
    return id;
}

const gs::ClassId& boolClassId() {
    static const gs::ClassId id("bool", 0);
    return id;
}

const gs::ClassId& doubleArrayClassId() {
    static const gs::ClassId id("Eigen::Array<double(0),-1(0),1(0)>", 1);
    return id;
}

const gs::ClassId& intArrayClassId() {
    static const gs::ClassId id("Eigen::Array<int(0),-1(0),1(0)>", 1);
    return id;
}

const gs::ClassId& intMatrixClassId() {
    static const gs::ClassId id("Eigen::Array<int(0),-1(0),-1(0)>", 1);
    return id;
}

const gs::ClassId& intVectorClassId() {
    static const gs::ClassId id("std::vector<int(0)>", 0);
    return id;
}

const gs::ClassId& sparseIntClassId() {
    static const gs::ClassId id("Eigen::SparseMatrix<int(0)>", 1);
    return id;
}

const gs::ClassId& arrayVectorClassId() {
    static const gs::ClassId id("std::vector<Eigen::Array<double(0),-1(0),1(0)>(1)*>", 0);
    return id;
}

bool writeIntItem(std::ostream& out, int value) {
    if (!intClassId().write(out)) return false;
    gs::detail::writePod(out, static_cast<std::int32_t>(value));
    return !out.fail();
}

bool writeBoolItem(std::ostream& out, bool value) {
    if (!boolClassId().write(out)) return false;
    gs::detail::writePod(out, static_cast<unsigned char>(value ? 1 : 0));
    return !out.fail();
}

// The length is stored as the number of rows, with one column; an empty array is therefore stored
// as 0 by 1, which readColumnItem accepts.
bool writeDoubleArrayItem(std::ostream& out, const Eigen::ArrayXd& values) {
    return writeDenseItem(out, doubleArrayClassId(), values.data(), values.size(), 1);
}

bool writeIntArrayItem(std::ostream& out, const Eigen::ArrayXi& values) {
    return writeDenseItem(out, intArrayClassId(), values.data(), values.size(), 1);
}

// Values go out in Eigen's storage order, column by column by default: for 2 by 3, the third value
// stored is element (0, 1).
bool writeIntMatrixItem(std::ostream& out, const Eigen::ArrayXXi& values) {
    return writeDenseItem(out, intMatrixClassId(), values.data(), values.rows(), values.cols());
}

bool writeIntVectorItem(std::ostream& out, const std::vector<int>& values) {
    // Tested before the id, so that a vector that is too long leaves nothing in the stream.
    if (values.size() > 0xffffffffULL) return false;
    if (!intVectorClassId().write(out)) return false;
    gs::detail::writePod(out, static_cast<std::uint64_t>(values.size()));
    writeBlock(out, values.data(), values.size());
    return !out.fail();
}

// Stores the matrix as three parallel vectors: row, column and value of each stored entry. Here
// the outer dimension is the rows, and the inner size comes first in the stream, so a 2 by 3
// matrix is written as 3, then 2.
bool writeSparseIntItem(std::ostream& out, const RowMajorSparseInt& matrix) {
    if (!sparseIntClassId().write(out)) return false;
    gs::detail::writePod(out, static_cast<std::int32_t>(matrix.innerSize()));
    gs::detail::writePod(out, static_cast<std::int32_t>(matrix.outerSize()));
    std::vector<int> rows, cols, values;
    rows.reserve(matrix.nonZeros());
    cols.reserve(matrix.nonZeros());
    values.reserve(matrix.nonZeros());
    for (Eigen::Index row = 0; row < matrix.outerSize(); ++row) {
        for (RowMajorSparseInt::InnerIterator it(matrix, row); it; ++it) {
            rows.push_back(static_cast<int>(row));
            cols.push_back(static_cast<int>(it.index()));
            values.push_back(it.value());
        }
    }
    writeIntVectorItem(out, rows);
    writeIntVectorItem(out, cols);
    writeIntVectorItem(out, values);
    return !out.fail();
}

// A null array has no stored form. The pointers are all tested before the first write, so a
// refusal for this reason leaves no partial item behind.
bool writeArrayVectorItem(std::ostream& out, const ArrayVector& arrays) {
    static const gs::ClassId elementId("Eigen::Array<double(0),-1(0),1(0)>", 1, true);
    for (const auto& array : arrays)
        if (!array) return false;
    if (!arrayVectorClassId().write(out) || !elementId.write(out)) return false;
    gs::detail::writePod(out, static_cast<std::uint64_t>(arrays.size()));
    if (out.fail()) return false;
    // Each array is a complete item with its own id and dimensions, so the arrays may differ in
    // length.
    for (const auto& array : arrays)
        if (!writeDoubleArrayItem(out, *array)) return false;
    return !out.fail();
}

int readIntItem(std::istream& in) {
    readAndCheckId(in, intClassId());
    std::int32_t value = 0;
    gs::detail::readPod(in, &value);
    checkStream(in);
    return value;
}

bool readBoolItem(std::istream& in) {
    readAndCheckId(in, boolClassId());
    unsigned char value = 0;
    gs::detail::readPod(in, &value);
    checkStream(in);
    // Any nonzero byte reads as true, although the writer produces only 1 or 0.
    return value != 0;
}

Eigen::ArrayXd readDoubleArrayItem(std::istream& in) { return readColumnItem<double>(in, doubleArrayClassId()); }

Eigen::ArrayXi readIntArrayItem(std::istream& in) { return readColumnItem<int>(in, intArrayClassId()); }

Eigen::ArrayXXi readIntMatrixItem(std::istream& in) {
    readAndCheckId(in, intMatrixClassId());
    std::int32_t rows, cols;
    readDimensions(in, rows, cols);
    std::vector<int> values;
    readValues(in, static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols), values);
    Eigen::ArrayXXi result(rows, cols);
    // A flat copy restores the layout because the writer also took the values straight from the
    // matrix's storage.
    for (std::size_t k = 0; k < values.size(); ++k) result.data()[k] = values[k];
    return result;
}

std::vector<int> readIntVectorItem(std::istream& in) {
    readAndCheckId(in, intVectorClassId());
    std::uint64_t count = 0;
    gs::detail::readPod(in, &count);
    checkStream(in);
    std::vector<int> values;
    readValues(in, count, values);
    return values;
}

// Rebuilds the matrix from its three vectors, which must have equal lengths. The matrix is created
// only after every index has been checked.
RowMajorSparseInt readSparseIntItem(std::istream& in) {
    readAndCheckId(in, sparseIntClassId());
    std::int32_t innerSize = 0, outerSize = 0;
    gs::detail::readPod(in, &innerSize);
    gs::detail::readPod(in, &outerSize);
    checkStream(in);
    if (innerSize < 0 || outerSize < 0) throwItemInvalid();
    const std::vector<int> rows = readIntVectorItem(in);
    const std::vector<int> cols = readIntVectorItem(in);
    const std::vector<int> values = readIntVectorItem(in);
    if (rows.size() != cols.size() || rows.size() != values.size()) throwItemInvalid();
    std::vector<Eigen::Triplet<int>> triplets;
    triplets.reserve(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // The bounds follow the swapped order of the sizes: with inner size 3 and outer size 2,
        // rows run from 0 to 1 and columns from 0 to 2.
        if (rows[k] < 0 || rows[k] >= outerSize || cols[k] < 0 || cols[k] >= innerSize) throwItemInvalid();
        triplets.emplace_back(rows[k], cols[k], values[k]);
    }
    RowMajorSparseInt matrix(outerSize, innerSize);
    // The triplets may come in any order, and Eigen adds up duplicates: values 2 and 3 at the same
    // position become 5.
    matrix.setFromTriplets(triplets.begin(), triplets.end());
    return matrix;
}

ArrayVector readArrayVectorItem(std::istream& in) {
    readAndCheckId(in, arrayVectorClassId());
    // Consumes the element id that stands between the vector's id and the count. The arrays that
    // follow have their own ids, checked by readDoubleArrayItem.
    const gs::ClassId elementId(in, 0);
    std::uint64_t count = 0;
    gs::detail::readPod(in, &count);
    checkStream(in);
    ArrayVector arrays;
    // Grows one element at a time: the count is untrusted.
    for (std::uint64_t k = 0; k < count; ++k)
        arrays.push_back(std::make_shared<Eigen::ArrayXd>(readDoubleArrayItem(in)));
    return arrays;
}

// On failure, values keeps its previous content, because the data goes through a buffer first. The
// map only views that buffer; the assignment copies it before the buffer is destroyed.
bool readDoubleBlock(std::istream& in, std::uint64_t count, Eigen::ArrayXd& values) {
    std::vector<double> buffer;
    if (!gs::detail::readBlock<double>(in, count, buffer)) return false;
    values = Eigen::Map<const Eigen::ArrayXd>(buffer.data(), static_cast<Eigen::Index>(buffer.size()));
    return true;
}

bool readIntBlock(std::istream& in, std::uint64_t count, Eigen::ArrayXi& values) {
    std::vector<int> buffer;
    if (!gs::detail::readBlock<int>(in, count, buffer)) return false;
    values = Eigen::Map<const Eigen::ArrayXi>(buffer.data(), static_cast<Eigen::Index>(buffer.size()));
    return true;
}

// Called by readers between their steps; its message differs from that of checkStream, which
// serves the items above.
void ensureStreamGood(std::istream& in) {
    if (in.fail() || in.bad()) throw gs::IOReadFailure("In BIO::read: input stream failure");
}

void throwInvalidData(const std::string& message) { throw gs::IOInvalidData(message); }

// Returns the product of the sizes, or -1 if a size is negative or the running product exceeds the
// int range. No sizes give 1. For 50000 and 50000 the product 2500000000 is above 2147483647, so
// the result is -1.
long long checkedProduct(const Eigen::ArrayXi& sizes) {
    long long product = 1;
    for (Eigen::Index i = 0; i < sizes.size(); ++i) {
        if (sizes(i) < 0) return -1;
        // Cannot overflow: both factors are at most 2147483647, so the product stays below 2^62.
        product *= sizes(i);
        if (product > std::numeric_limits<int>::max()) return -1;
    }
    return product;
}

} // namespace detail
} // namespace Murvex
