/*
 * Saves and restores global polynomial regressors, one serializer per polynomial family. A
 * regressor goes out as its class id, a flag and a nested basis item; reading takes the same items
 * in the same order, checks that the sizes of the basis agree and builds a new regressor from it.
 * The family is recorded in the regressor's class name alone. The template bodies stay here, so
 * the families that can be used are those instantiated at the end.
 */
#include "serialization/GlobalRegressionGs.h"

#include <string>

#include "gs/IOException.h"
#include "serialization/StoredItemsDetail.h"

namespace {

// Declared without a general body: a family needs its own specialisation. The text becomes the
// stored class name by which the reader is looked up, so changing even the blank after "<" would
// make existing archives unreadable.
template <class Family>
const char* familyPrefix();
template <>
const char* familyPrefix<Murvex::Hermite>() {
    return "Murvex::GlobalRegression< Murvex::Hermite>";
}
template <>
const char* familyPrefix<Murvex::Canonical>() {
    return "Murvex::GlobalRegression< Murvex::Canonical>";
}
template <>
const char* familyPrefix<Murvex::Tchebychev>() {
    return "Murvex::GlobalRegression< Murvex::Tchebychev>";
}

[[noreturn]] void refuseBasis(const std::string& what) {
    Murvex::detail::throwInvalidData("In Murvex::MultiVariateBasis reader: " + what);
}

} // namespace

namespace Murvex {
namespace detail {

const gs::ClassId& multiVariateBasisClassId() {
    static const gs::ClassId id("Murvex::MultiVariateBasis", 1);
    return id;
}

template <class Family>
bool writeBasisItem(std::ostream& out, const MultiVariateBasis<Family>& basis, bool writeClassId) {
    if (writeClassId && !multiVariateBasisClassId().write(out)) return false;
    writeIntItem(out, basis.getDimension());
    writeIntItem(out, basis.getNumberOfFunction());
    // Copying into a plain ArrayXXi fixes the storage order at column-major, whatever order the
    // basis uses itself; entry (i, j) remains the exponent of function i in dimension j.
    const Eigen::ArrayXXi exponents = basis.getExponents();
    writeIntMatrixItem(out, exponents);
    writeSparseIntItem(out, basis.getSparseExponents());
    writeBoolItem(out, basis.getFlag());
    writeDoubleArrayItem(out, basis.getCentre());
    writeDoubleArrayItem(out, basis.getScale());
    return !out.fail();
}

template <class Family>
std::unique_ptr<MultiVariateBasis<Family>> readBasisItem(std::istream& in) {
    // The id is consumed unconditionally, so the item must have been written with writeClassId
    // set. It cannot tell the families apart: a Hermite basis would pass here as a Canonical one,
    // and the id of the enclosing regressor has to prevent that.
    const gs::ClassId found(in, 0);
    multiVariateBasisClassId().ensureSameName(found);
    const int dimension = readIntItem(in);
    const int nbFunctions = readIntItem(in);
    const Eigen::ArrayXXi exponents = readIntMatrixItem(in);
    const StoredSparse sparse = readSparseIntItem(in);
    const bool flag = readBoolItem(in);
    const Eigen::ArrayXd centre = readDoubleArrayItem(in);
    const Eigen::ArrayXd scale = readDoubleArrayItem(in);

    // Evaluation walks the sparse exponents and indexes centre, scale and the
    // point with their columns: every size must agree before the basis is used.
    const std::string sizes = "dimension " + std::to_string(dimension) + ", " + std::to_string(nbFunctions) +
                              " functions";
    if (dimension < 0 || nbFunctions < 0) refuseBasis("negative sizes (" + sizes + ")");
    // Without dimension the table holds no entry to vouch for its row count.
    if (dimension == 0 && nbFunctions > 1) refuseBasis("no dimension for " + sizes);
    // One row per function and one column per dimension: 10 functions in dimension 3 need a 10 x 3
    // table, and a 3 x 10 one is refused although it holds as many entries.
    if (exponents.rows() != nbFunctions || exponents.cols() != dimension)
        refuseBasis("exponents of " + std::to_string(exponents.rows()) + " x " + std::to_string(exponents.cols()) +
                    " for " + sizes);
    // The outer index of the sparse form runs over the functions and the inner one over the
    // dimensions, matching the rows and columns of the dense table.
    if (sparse.outerSize != nbFunctions || sparse.innerSize != dimension)
        refuseBasis("sparse exponents of " + std::to_string(sparse.outerSize) + " x " +
                    std::to_string(sparse.innerSize) + " for " + sizes);
    if (centre.size() != dimension || scale.size() != dimension)
        refuseBasis("centre of " + std::to_string(centre.size()) + " and scale of " + std::to_string(scale.size()) +
                    " entries for " + sizes);
    if ((exponents < 0).any()) refuseBasis("negative exponent");
    for (const int value : sparse.values)
        if (value < 0) refuseBasis("negative sparse exponent");

    const ExponentTable rowMajor = exponents;
    // The sparse matrix is built only here, once its outer and inner sizes are known to match the
    // basis.
    return std::make_unique<MultiVariateBasis<Family>>(dimension, nbFunctions, rowMajor, sparse.build(), flag, centre,
                                                       scale);
}

} // namespace detail
} // namespace Murvex

template <class Family>
const gs::ClassId& GlobalRegressionGs<Family>::classId() {
    static const gs::ClassId id(familyPrefix<Family>(), 1);
    return id;
}

template <class Family>
bool GlobalRegressionGs<Family>::write(std::ostream& out, const Murvex::BaseRegression& regressor,
                                       bool writeClassId) const {
    // The cast throws std::bad_cast for a regressor of another family, before anything is written.
    // Calls through DefaultReaderWriter pick the wrapper by exact type and so always match.
    const auto& global = dynamic_cast<const Murvex::GlobalRegression<Family>&>(regressor);
    if (writeClassId && !classId().write(out)) return false;
    Murvex::detail::writeBoolItem(out, global.getMeanOnly());
    // The basis keeps its own id even when the caller omits the regressor's, because readBasisItem
    // expects one every time.
    Murvex::detail::writeBasisItem(out, global.getBasis(), true);
    return !out.fail();
}

template <class Family>
std::unique_ptr<Murvex::BaseRegression> GlobalRegressionGs<Family>::read(const gs::ClassId& id,
                                                                         std::istream& in) const {
    classId().ensureSameId(id);
    const bool meanOnly = Murvex::detail::readBoolItem(in);
    const auto basis = Murvex::detail::readBasisItem<Family>(in);
    Murvex::detail::ensureStreamGood(in);
    return std::make_unique<Murvex::GlobalRegression<Family>>(meanOnly, *basis);
}

// The header declares these instantiations extern, so other sources link against the ones made
// here. A new family needs a familyPrefix specialisation, a line in the header, and its entries in
// this list and the two below.
template struct GlobalRegressionGs<Murvex::Hermite>;
template struct GlobalRegressionGs<Murvex::Canonical>;
template struct GlobalRegressionGs<Murvex::Tchebychev>;

template bool Murvex::detail::writeBasisItem(std::ostream&, const Murvex::MultiVariateBasis<Murvex::Hermite>&, bool);
template bool Murvex::detail::writeBasisItem(std::ostream&, const Murvex::MultiVariateBasis<Murvex::Canonical>&, bool);
template bool Murvex::detail::writeBasisItem(std::ostream&, const Murvex::MultiVariateBasis<Murvex::Tchebychev>&, bool);
template std::unique_ptr<Murvex::MultiVariateBasis<Murvex::Hermite>> Murvex::detail::readBasisItem(std::istream&);
template std::unique_ptr<Murvex::MultiVariateBasis<Murvex::Canonical>> Murvex::detail::readBasisItem(std::istream&);
template std::unique_ptr<Murvex::MultiVariateBasis<Murvex::Tchebychev>> Murvex::detail::readBasisItem(std::istream&);
