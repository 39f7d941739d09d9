#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/SparseCore>

namespace Murvex {
namespace detail {

/// Member items of the stored library classes: each is its class id record,
/// then its payload (little-endian). Writers return whether the stream is
/// still good and write nothing they cannot store faithfully (a size beyond
/// 32 bits makes them return false). Readers take the class id record from
/// the stream, require the class name of the item, and throw:
/// gs::IOReadFailure "In gs::read_item: input stream failure" when the stream
/// fails, gs::IOInvalidData "In gs::read_item: invalid input stream data" for
/// a malformed payload (negative sizes, counts that disagree),
/// std::invalid_argument for another class name.
/// Stored sizes are untrusted: memory grows only as data arrives.

using RowMajorSparseInt = Eigen::SparseMatrix<int, Eigen::RowMajor>;
using ArrayVector = std::vector<std::shared_ptr<Eigen::ArrayXd>>;

bool writeIntItem(std::ostream& out, int value);
bool writeBoolItem(std::ostream& out, bool value);
bool writeDoubleArrayItem(std::ostream& out, const Eigen::ArrayXd& values);
bool writeIntArrayItem(std::ostream& out, const Eigen::ArrayXi& values);
/// Column-major: element (i, j) at position i + j x rows.
bool writeIntMatrixItem(std::ostream& out, const Eigen::ArrayXXi& values);
/// Int32 rows, int32 columns, then the values in column-major order.
bool writeDoubleMatrixItem(std::ostream& out, const Eigen::MatrixXd& values);
/// Inner size, outer size, then the rows, columns and values of the stored
/// entries in storage order, as three vectors of int.
bool writeSparseIntItem(std::ostream& out, const RowMajorSparseInt& matrix);
/// Container id, element id (pointer mark), count, then each array with its id.
/// A null array cannot be stored: false.
bool writeArrayVectorItem(std::ostream& out, const ArrayVector& arrays);

int readIntItem(std::istream& in);
bool readBoolItem(std::istream& in);
Eigen::ArrayXd readDoubleArrayItem(std::istream& in);
Eigen::ArrayXi readIntArrayItem(std::istream& in);
Eigen::ArrayXXi readIntMatrixItem(std::istream& in);
Eigen::MatrixXd readDoubleMatrixItem(std::istream& in);
/// A stored sparse matrix before it is built: its sizes and its entries.
struct StoredSparse {
    int innerSize = 0;
    int outerSize = 0;
    std::vector<int> rows, cols, values;
    /// The matrix of outerSize rows and innerSize columns (duplicates summed).
    RowMajorSparseInt build() const;
};

/// Entries outside the stored sizes, or vectors of different lengths, are
/// invalid data. The sizes themselves are checked by the caller before
/// `build` allocates from them.
StoredSparse readSparseIntItem(std::istream& in);
ArrayVector readArrayVectorItem(std::istream& in);

/// Plain fields (no class id): writes the values as one block.
template <class T>
void writeBlock(std::ostream& out, const T* values, std::size_t count) {
    if (count) out.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(count * sizeof(T)));
}

/// Reads `count` doubles or ints as one block into a new array; false when
/// the stream ends early.
bool readDoubleBlock(std::istream& in, std::uint64_t count, Eigen::ArrayXd& values);
bool readIntBlock(std::istream& in, std::uint64_t count, Eigen::ArrayXi& values);

/// Throws gs::IOReadFailure "In BIO::read: input stream failure" when the
/// stream is failed or bad.
void ensureStreamGood(std::istream& in);

/// Throws gs::IOInvalidData with the message.
[[noreturn]] void throwInvalidData(const std::string& message);

/// Runs the library's own validation of what was read (the check a C++
/// caller meets too): its std::invalid_argument becomes gs::IOInvalidData
/// with the same message.
template <class Check>
void validateAsStoredData(Check&& check) {
    try {
        check();
    } catch (const std::invalid_argument& e) {
        throwInvalidData(e.what());
    }
}

} // namespace detail
} // namespace Murvex
