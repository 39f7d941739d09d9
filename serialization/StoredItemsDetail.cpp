/*
 * Provides the storage functions for single values, arrays and matrices, mostly by forwarding to
 * the generic item reader and writer. Sparse integer matrices are the exception: their id, sizes
 * and three vectors are laid out by hand. Reading one takes two steps, as readSparseIntItem
 * returns checked triplets and StoredSparse::build later assembles the matrix from them. The block
 * readers handle bare values without an id and return false on failure instead of throwing.
 */
#include "serialization/StoredItemsDetail.h"

#include <limits>
#include <vector>

#include "gs/BinaryIODetail.h"
#include "gs/ClassIdOf.h"
#include "gs/GenericIO.h"
#include "gs/IOException.h"

namespace Murvex {
namespace detail {

namespace {

[[noreturn]] void throwItemInvalid() { throw gs::IOInvalidData("In gs::read_item: invalid input stream data"); }

const gs::ClassId& sparseIntClassId() {
    static const gs::ClassId id("Eigen::SparseMatrix<int(0)>", 1);
    return id;
}

bool writeIntVectorItem(std::ostream& out, const std::vector<int>& values) { return gs::write_item(out, values, true); }

// The item arrives behind an owning pointer that dies with this statement, so the vector is
// returned by value.
std::vector<int> readIntVectorItem(std::istream& in) { return *gs::read_item<std::vector<int>>(in, true); }

} // namespace

bool writeIntItem(std::ostream& out, int value) { return gs::write_item(out, value, true); }
bool writeBoolItem(std::ostream& out, bool value) { return gs::write_item(out, value, true); }
bool writeDoubleArrayItem(std::ostream& out, const Eigen::ArrayXd& values) { return gs::write_item(out, values, true); }
bool writeIntArrayItem(std::ostream& out, const Eigen::ArrayXi& values) { return gs::write_item(out, values, true); }
bool writeIntMatrixItem(std::ostream& out, const Eigen::ArrayXXi& values) { return gs::write_item(out, values, true); }
bool writeDoubleMatrixItem(std::ostream& out, const Eigen::MatrixXd& values) { return gs::write_item(out, values, true); }

// Writes the inner size before the outer one, then the rows, columns and values as three vectors
// of equal length. Since rows are the outer dimension, a 4 by 7 matrix is stored as 7, then 4.
bool writeSparseIntItem(std::ostream& out, const RowMajorSparseInt& matrix) {
    if (!sparseIntClassId().write(out)) return false;
    gs::detail::writePod(out, static_cast<std::int32_t>(matrix.innerSize()));
    gs::detail::writePod(out, static_cast<std::int32_t>(matrix.outerSize()));
    std::vector<int> rows, cols, values;
    rows.reserve(matrix.nonZeros());
    cols.reserve(matrix.nonZeros());
    values.reserve(matrix.nonZeros());
    for (Eigen::Index row = 0; row < matrix.outerSize(); ++row) {
        // Visits only the stored entries of one row, so the triplets come out grouped by
        // increasing row.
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

bool writeArrayVectorItem(std::ostream& out, const ArrayVector& arrays) { return gs::write_item(out, arrays, true); }

int readIntItem(std::istream& in) { return *gs::read_item<int>(in, true); }
bool readBoolItem(std::istream& in) { return *gs::read_item<bool>(in, true); }
Eigen::ArrayXd readDoubleArrayItem(std::istream& in) { return *gs::read_item<Eigen::ArrayXd>(in, true); }
Eigen::ArrayXi readIntArrayItem(std::istream& in) { return *gs::read_item<Eigen::ArrayXi>(in, true); }
Eigen::ArrayXXi readIntMatrixItem(std::istream& in) { return *gs::read_item<Eigen::ArrayXXi>(in, true); }
Eigen::MatrixXd readDoubleMatrixItem(std::istream& in) { return *gs::read_item<Eigen::MatrixXd>(in, true); }
// Returns the triplets without building a matrix. The order of the reads mirrors
// writeSparseIntItem, and the lengths are compared before the loop because it indexes the three
// vectors with one counter.
StoredSparse readSparseIntItem(std::istream& in) {
    sparseIntClassId().ensureSameName(gs::ClassId(in, 0));
    std::int32_t innerSize = 0, outerSize = 0;
    gs::detail::readPod(in, &innerSize);
    gs::detail::readPod(in, &outerSize);
    // Must precede the sign test, since sizes left at 0 by a failed read would look valid.
    if (in.fail() || in.bad()) throw gs::IOReadFailure("In gs::read_item: input stream failure");
    if (innerSize < 0 || outerSize < 0) throwItemInvalid();
    StoredSparse stored;
    stored.innerSize = innerSize;
    stored.outerSize = outerSize;
    stored.rows = readIntVectorItem(in);
    stored.cols = readIntVectorItem(in);
    stored.values = readIntVectorItem(in);
    if (stored.rows.size() != stored.cols.size() || stored.rows.size() != stored.values.size()) throwItemInvalid();
    // Valid rows lie below the outer size and valid columns below the inner one. For stored sizes
    // 7 and 4, the entry (3, 6) passes and (4, 0) is refused.
    for (std::size_t k = 0; k < stored.rows.size(); ++k)
        if (stored.rows[k] < 0 || stored.rows[k] >= outerSize || stored.cols[k] < 0 || stored.cols[k] >= innerSize)
            throwItemInvalid();
    return stored;
}

// Does no checks of its own: the vectors must have equal lengths and the indices must lie in
// range, as readSparseIntItem ensures.
RowMajorSparseInt StoredSparse::build() const {
    std::vector<Eigen::Triplet<int>> triplets;
    triplets.reserve(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) triplets.emplace_back(rows[k], cols[k], values[k]);
    RowMajorSparseInt matrix(outerSize, innerSize);
    // Entries with the same row and column are summed, so the matrix can hold fewer entries than
    // there are triplets.
    matrix.setFromTriplets(triplets.begin(), triplets.end());
    return matrix;
}

ArrayVector readArrayVectorItem(std::istream& in) { return *gs::read_item<ArrayVector>(in, true); }

// Replaces values, including its size, only if the whole block was read; otherwise it is left as
// it was.
bool readDoubleBlock(std::istream& in, std::uint64_t count, Eigen::ArrayXd& values) {
    std::vector<double> buffer;
    if (!gs::detail::readBlock<double>(in, count, buffer)) return false;
    // The map is a view of the local buffer, and assigning it copies the numbers into storage
    // owned by values.
    values = Eigen::Map<const Eigen::ArrayXd>(buffer.data(), static_cast<Eigen::Index>(buffer.size()));
    return true;
}

bool readIntBlock(std::istream& in, std::uint64_t count, Eigen::ArrayXi& values) {
    std::vector<int> buffer;
    if (!gs::detail::readBlock<int>(in, count, buffer)) return false;
    values = Eigen::Map<const Eigen::ArrayXi>(buffer.data(), static_cast<Eigen::Index>(buffer.size()));
    return true;
}

// Lets a reader stop with an exception before it interprets numbers that may not have been read.
void ensureStreamGood(std::istream& in) {
    if (in.fail() || in.bad()) throw gs::IOReadFailure("In BIO::read: input stream failure");
}

void throwInvalidData(const std::string& message) { throw gs::IOInvalidData(message); }

} // namespace detail
} // namespace Murvex
