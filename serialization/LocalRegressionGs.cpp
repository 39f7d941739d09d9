/*
 * Converts the two regressors on cells of equal particle counts to a flag byte and their meshes,
 * and back, with one template for both. className supplies the only part that differs by class,
 * the stored name, which feeds both the id and the error messages. read checks the stream, then
 * the meshes, and only then constructs the regressor.
 */
#include "serialization/LocalRegressionGs.h"

#include <cstdint>
#include <limits>
#include <string>

#include "gs/BinaryIODetail.h"
#include "serialization/StoredItemsDetail.h"

namespace {

// Declared without a body, so each stored class needs its own specialization; read cuts the first
// 8 characters, "Murvex::", from the name, so a new one must keep that prefix.
template <class Regression>
const char* className();
template <>
const char* className<Murvex::LocalConstRegression>() {
    return "Murvex::LocalConstRegression";
}
template <>
const char* className<Murvex::LocalLinearRegression>() {
    return "Murvex::LocalLinearRegression";
}

// The evaluations index cells and coefficients with ints: the stored meshes
// must give a cell count, and (dimension + 1) coefficients per cell, in range.
void checkMeshes(const Murvex::detail::ArrayVector& meshes, const char* where) {
    // Starts from the coefficients of one cell and is then multiplied by the cells of each
    // dimension. Two meshes of 5 and 4 bounds give 3 * 4 * 3 = 36.
    long long nbCoefficients = static_cast<long long>(meshes.size()) + 1;
    for (std::size_t id = 0; id < meshes.size(); ++id) {
        const Eigen::Index nbBounds = meshes[id]->size();
        // One cell needs a lower and an upper bound; with fewer, the factor nbBounds - 1 below
        // would be 0 or negative.
        if (nbBounds < 2)
            Murvex::detail::throwInvalidData(std::string("In ") + where + ": mesh of dimension " + std::to_string(id) +
                                             " has " + std::to_string(nbBounds) + " bounds, expected at least 2");
        nbCoefficients *= nbBounds - 1;
        // Tested after each factor, not once at the end: the running product enters each round
        // within the int range, which keeps the long long multiplication far from overflow for any
        // mesh that fits in memory.
        if (nbCoefficients > std::numeric_limits<int>::max())
            Murvex::detail::throwInvalidData(std::string("In ") + where +
                                             ": the number of cells exceeds the int range");
    }
}

} // namespace

template <class Regression>
const gs::ClassId& LocalRegressionGs<Regression>::classId() {
    // Each instantiation has its own static, so the two regressors keep separate ids.
    static const gs::ClassId id(className<Regression>(), 1);
    return id;
}

template <class Regression>
bool LocalRegressionGs<Regression>::write(std::ostream& out, const Murvex::BaseRegression& regressor,
                                          bool writeClassId) const {
    const auto& local = dynamic_cast<const Regression&>(regressor);
    if (writeClassId && !classId().write(out)) return false;
    gs::detail::writePod(out, static_cast<unsigned char>(local.getMeanOnly() ? 1 : 0));
    Murvex::detail::writeArrayVectorItem(out, local.getMesh1D());
    return !out.fail();
}

template <class Regression>
std::unique_ptr<Murvex::BaseRegression> LocalRegressionGs<Regression>::read(const gs::ClassId& id,
                                                                            std::istream& in) const {
    classId().ensureSameId(id);
    unsigned char meanOnly = 0;
    gs::detail::readPod(in, &meanOnly);
    const Murvex::detail::ArrayVector meshes = Murvex::detail::readArrayVectorItem(in);
    // Must come before checkMeshes, which would otherwise judge meshes from a failed read.
    Murvex::detail::ensureStreamGood(in);
    // "Murvex::LocalConstRegression" gives "LocalConstRegressionGs::read".
    const std::string where = std::string(className<Regression>()).substr(8) + "Gs::read";
    checkMeshes(meshes, where.c_str());
    return std::make_unique<Regression>(meanOnly != 0, meshes);
}

// The member bodies are visible only in this source file, so a further regressor needs an
// instantiation here besides its className.
template struct LocalRegressionGs<Murvex::LocalConstRegression>;
template struct LocalRegressionGs<Murvex::LocalLinearRegression>;
