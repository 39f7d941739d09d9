/*
 * Converts a general space grid to and from a stream as a mesh count followed by length-prefixed
 * blocks of coordinates. Writing settles all sizes before the first byte goes out. Reading
 * rebuilds the meshes one after the other and has them checked as a set before a grid is made.
 * Both directions must keep the same field order, since the stream carries no field names.
 */
#include "serialization/GeneralSpaceGridGs.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "grids/GridChecks.h"
#include "gs/BinaryIODetail.h"
#include "gs/IOException.h"
#include "serialization/StoredItemsDetail.h"

const gs::ClassId& GeneralSpaceGridGs::classId() {
    static const gs::ClassId id("Murvex::GeneralSpaceGrid", 1);
    return id;
}

bool GeneralSpaceGridGs::write(std::ostream& out, const Murvex::SpaceGrid& grid, bool writeClassId) const {
    const auto& general = dynamic_cast<const Murvex::GeneralSpaceGrid&>(grid);
    const auto& meshes = general.getMeshPerDimension();
    // Counts are stored in 32 bits and a null mesh has no data to write; either case returns false
    // before the class id goes out, so the stream stays untouched.
    constexpr std::size_t maxCount = std::numeric_limits<std::uint32_t>::max();
    if (meshes.size() > maxCount) return false;
    for (const auto& mesh : meshes)
        if (!mesh || static_cast<std::size_t>(mesh->size()) > maxCount) return false;
    if (writeClassId && !classId().write(out)) return false;
    gs::detail::writePod(out, static_cast<std::uint32_t>(meshes.size()));
    for (const auto& mesh : meshes) {
        gs::detail::writePod(out, static_cast<std::uint32_t>(mesh->size()));
        Murvex::detail::writeBlock(out, mesh->data(), mesh->size());
    }
    return !out.fail();
}

std::unique_ptr<Murvex::SpaceGrid> GeneralSpaceGridGs::read(const gs::ClassId& id, std::istream& in) const {
    classId().ensureSameId(id);
    std::uint32_t dimension = 0;
    gs::detail::readPod(in, &dimension);
    Murvex::detail::ensureStreamGood(in);
    std::vector<std::shared_ptr<Eigen::ArrayXd>> meshes;
    long long nbPoints = 1; // point numbers are ints
    // Grows one mesh at a time: the dimension is untrusted.
    for (std::uint32_t idim = 0; idim < dimension; ++idim) {
        std::uint32_t meshSize = 0;
        gs::detail::readPod(in, &meshSize);
        auto mesh = std::make_shared<Eigen::ArrayXd>();
        if (!in || !Murvex::detail::readDoubleBlock(in, meshSize, *mesh))
            throw gs::IOReadFailure("In gs::read_array: input stream failure");
        meshes.push_back(mesh);
        // The product cannot overflow: it is at most 2^31 - 1 before the multiplication and the
        // size is below 2^32, so the result stays under 2^63. Two meshes of 50000 points give
        // 2500000000 and are refused.
        nbPoints *= meshSize;
        if (nbPoints > std::numeric_limits<int>::max())
            Murvex::detail::throwInvalidData("In GeneralSpaceGridGs::read: the number of points exceeds the int range");
    }
    Murvex::detail::ensureStreamGood(in);
    Murvex::detail::validateAsStoredData([&] { Murvex::requireIncreasingMeshes(meshes, "GeneralSpaceGridGs::read"); });
    return std::make_unique<Murvex::GeneralSpaceGrid>(meshes);
}
