/*
 * Turns a sparse-grid regressor into a flag byte, its meshes and its grid, and back. Both
 * directions handle the three parts in the same order, since each read starts where the previous
 * one ended. The regressor is built only once the parts are read and the stream is still good.
 */
#include "serialization/SparseRegressionGs.h"

#include <string>
#include <vector>

#include "gs/BinaryIODetail.h"
#include "gs/IOException.h"
#include "serialization/StoredItemsDetail.h"

using Meshes = std::vector<std::vector<double>>;

const gs::ClassId& SparseRegressionGs::classId() {
    static const gs::ClassId id("Murvex::SparseRegression", 1);
    return id;
}

bool SparseRegressionGs::write(std::ostream& out, const Murvex::BaseRegression& regressor, bool writeClassId) const {
    const auto& sparse = dynamic_cast<const Murvex::SparseRegression&>(regressor);
    if (writeClassId && !classId().write(out)) return false;
    gs::detail::writePod(out, static_cast<unsigned char>(sparse.getMeanOnly() ? 1 : 0));
    gs::write_item(out, sparse.getMeshes(), true);
    const std::shared_ptr<Murvex::SparseSpaceGridNoBound> grid = sparse.getGrid();
    gs::write_item(out, *grid, true);
    return !out.fail() && !out.bad();
}

std::unique_ptr<Murvex::BaseRegression> SparseRegressionGs::read(const gs::ClassId& id, std::istream& in) const {
    classId().ensureSameId(id);
    unsigned char meanOnly = 0;
    gs::detail::readPod(in, &meanOnly);
    // Precedes the range test: a failed read could leave meanOnly at its initial 0, which would
    // pass for a valid flag.
    Murvex::detail::ensureStreamGood(in);
    if (meanOnly > 1)
        Murvex::detail::throwInvalidData("In SparseRegressionGs::read: stored meanOnly byte " +
                                         std::to_string(meanOnly) + ", expected 0 or 1");
    std::unique_ptr<Meshes> meshes = gs::read_item<Meshes>(in, true);
    std::shared_ptr<Murvex::SparseSpaceGridNoBound> grid(gs::read_item<Murvex::SparseSpaceGridNoBound>(in, true));
    Murvex::detail::ensureStreamGood(in);
    std::unique_ptr<Murvex::BaseRegression> result;
    // Construction runs inside the wrapper so that refused breakpoints, such as a mesh with one
    // entry, are reported as invalid stored data.
    Murvex::detail::validateAsStoredData(
        [&] { result = std::make_unique<Murvex::SparseRegression>(meanOnly == 1, grid, *meshes); });
    return result;
}
