/*
 * Saves and restores two kinds of sparse grid through one shared pair of helpers, which differ
 * between the kinds only by an optional neighbour table. The writer and the reader must list the
 * parts in the same order, because the bare numbers between the items carry no id. On reading, the
 * parts are collected in a local structure, checked together, and then handed over to the new
 * grid, so a grid is not created from refused data.
 */
#include "serialization/SparseSpaceGridGs.h"

#include <cstdint>
#include <memory>
#include <string>

#include "grids/sparse/SparseGridChecks.h"
#include "gs/BinaryIODetail.h"
#include "gs/GenericIO.h"
#include "serialization/StoredItemsDetail.h"

namespace {

// The parts of a stored sparse grid, in stream order.
struct StoredSparseGrid {
    // The numbers have fixed widths, so the stored form does not depend on the platform's size_t.
    std::uint64_t nbPoints = 0;
    std::int32_t levelMax = 0;
    std::unique_ptr<Eigen::ArrayXd> lowValues, sizeDomain, weight;
    std::unique_ptr<Murvex::LevelPointMap> dataSet;
    std::uint64_t degree = 0;
    // The neighbours pointer stays null for a grid without boundary points, and the check of the
    // parts receives it as null.
    std::unique_ptr<Murvex::SonTable> son, neighbours;
    std::int32_t root = 0;
};

// Tables of a grid that never had them (the empty grid) are stored empty.
const Murvex::SonTable& tableOrEmpty(const std::shared_ptr<Murvex::SonTable>& table) {
    // Static, because a reference to it is returned and must outlive the call.
    static const Murvex::SonTable empty;
    return table ? *table : empty;
}

// A null neighbours pointer leaves the table out of the stream altogether, while a pointer to an
// empty table still writes an item. The flag withBoundary in readSparseGrid must agree with this
// choice, or the root would be read from the wrong position.
bool writeSparseGrid(std::ostream& out, const Murvex::SparseSpaceGrid& grid, const gs::ClassId& id,
                     bool writeClassId, const Murvex::SonTable* neighbours) {
    if (writeClassId && !id.write(out)) return false;
    static const Murvex::LevelPointMap noDataSet;
    const auto dataSet = grid.getDataSet();
    gs::detail::writePod(out, static_cast<std::uint64_t>(grid.getNbPoints()));
    gs::detail::writePod(out, static_cast<std::int32_t>(grid.getLevelMax()));
    gs::write_item(out, grid.getLowValues(), true);
    gs::write_item(out, grid.getSizeDomain(), true);
    gs::write_item(out, grid.getWeight(), true);
    gs::write_item(out, dataSet ? *dataSet : noDataSet, true);
    gs::detail::writePod(out, static_cast<std::uint64_t>(grid.getDegree()));
    gs::write_item(out, tableOrEmpty(grid.getSonTable()), true);
    if (neighbours) gs::write_item(out, *neighbours, true);
    gs::detail::writePod(out, static_cast<std::int32_t>(grid.getRoot()));
    return !out.fail() && !out.bad();
}

StoredSparseGrid readSparseGrid(std::istream& in, const gs::ClassId& ownId, const gs::ClassId& id,
                                bool withBoundary, const char* caller) {
    // The id has already been taken from the stream by the caller; a mismatch is refused before
    // any part is read.
    ownId.ensureSameId(id);
    StoredSparseGrid stored;
    gs::detail::readPod(in, &stored.nbPoints);
    gs::detail::readPod(in, &stored.levelMax);
    stored.lowValues = gs::read_item<Eigen::ArrayXd>(in, true);
    stored.sizeDomain = gs::read_item<Eigen::ArrayXd>(in, true);
    stored.weight = gs::read_item<Eigen::ArrayXd>(in, true);
    stored.dataSet = gs::read_item<Murvex::LevelPointMap>(in, true);
    gs::detail::readPod(in, &stored.degree);
    stored.son = gs::read_item<Murvex::SonTable>(in, true);
    if (withBoundary) stored.neighbours = gs::read_item<Murvex::SonTable>(in, true);
    gs::detail::readPod(in, &stored.root);
    // A truncated stream is reported here as a read failure, before leftover initial values could
    // be judged as grid data.
    Murvex::detail::ensureStreamGood(in);
    // The parts are checked against each other, not one by one: the tables and the root must match
    // what the data set gives.
    Murvex::detail::validateAsStoredData([&] {
        Murvex::validateSparseGridParts(caller, *stored.lowValues, *stored.sizeDomain, *stored.weight,
                                        *stored.dataSet, stored.nbPoints, stored.degree, *stored.son,
                                        stored.neighbours.get(), stored.root, withBoundary);
    });
    return stored;
}

} // namespace

const gs::ClassId& SparseSpaceGridBoundGs::classId() {
    static const gs::ClassId id("Murvex::SparseSpaceGridBound", 1);
    return id;
}

bool SparseSpaceGridBoundGs::write(std::ostream& out, const Murvex::SpaceGrid& grid, bool writeClassId) const {
    const auto& sparse = dynamic_cast<const Murvex::SparseSpaceGridBound&>(grid);
    // The address is never null, so even a grid without this table writes an empty one, which the
    // matching read expects.
    return writeSparseGrid(out, sparse, classId(), writeClassId, &tableOrEmpty(sparse.getBoundaryNeighbours()));
}

std::unique_ptr<Murvex::SpaceGrid> SparseSpaceGridBoundGs::read(const gs::ClassId& id, std::istream& in) const {
    StoredSparseGrid s = readSparseGrid(in, classId(), id, true, "SparseSpaceGridBoundGs::read");
    // The data set and tables move from unique to shared ownership without a copy, whereas the
    // arrays are passed by reference to the local parts. After this call s no longer owns the maps
    // and tables.
    return std::make_unique<Murvex::SparseSpaceGridBound>(
        *s.lowValues, *s.sizeDomain, s.levelMax, *s.weight, std::shared_ptr<Murvex::LevelPointMap>(std::move(s.dataSet)),
        static_cast<size_t>(s.nbPoints), static_cast<size_t>(s.degree),
        std::shared_ptr<Murvex::SonTable>(std::move(s.son)), std::shared_ptr<Murvex::SonTable>(std::move(s.neighbours)),
        s.root);
}

const gs::ClassId& SparseSpaceGridNoBoundGs::classId() {
    static const gs::ClassId id("Murvex::SparseSpaceGridNoBound", 1);
    return id;
}

bool SparseSpaceGridNoBoundGs::write(std::ostream& out, const Murvex::SpaceGrid& grid, bool writeClassId) const {
    // The null pointer omits the neighbour table, in step with the false passed by the read below.
    return writeSparseGrid(out, dynamic_cast<const Murvex::SparseSpaceGridNoBound&>(grid), classId(), writeClassId,
                           nullptr);
}

std::unique_ptr<Murvex::SpaceGrid> SparseSpaceGridNoBoundGs::read(const gs::ClassId& id, std::istream& in) const {
    StoredSparseGrid s = readSparseGrid(in, classId(), id, false, "SparseSpaceGridNoBoundGs::read");
    return std::make_unique<Murvex::SparseSpaceGridNoBound>(
        *s.lowValues, *s.sizeDomain, s.levelMax, *s.weight, std::shared_ptr<Murvex::LevelPointMap>(std::move(s.dataSet)),
        static_cast<size_t>(s.nbPoints), static_cast<size_t>(s.degree),
        std::shared_ptr<Murvex::SonTable>(std::move(s.son)), s.root);
}
