/*
 * Converts a regular space grid to one dimension count followed by three bare blocks, and back.
 * The blocks carry no lengths, so write refuses arrays of unequal length and read sizes all three
 * from the count. read checks the stream first, then the values, and builds the grid last.
 */
#include "serialization/RegularSpaceGridGs.h"

#include <cstdint>
#include <limits>
#include <string>

#include "grids/GridChecks.h"
#include "gs/BinaryIODetail.h"
#include "serialization/StoredItemsDetail.h"

const gs::ClassId& RegularSpaceGridGs::classId() {
    static const gs::ClassId id("Murvex::RegularSpaceGrid", 1);
    return id;
}

bool RegularSpaceGridGs::write(std::ostream& out, const Murvex::SpaceGrid& grid, bool writeClassId) const {
    const auto& regular = dynamic_cast<const Murvex::RegularSpaceGrid&>(grid);
    const Eigen::ArrayXd& low = regular.getLowValues();
    const Eigen::ArrayXd& step = regular.getStep();
    const Eigen::ArrayXi& nbStep = regular.getNbStep();
    // One count is stored for the three arrays.
    if (step.size() != low.size() || nbStep.size() != low.size() ||
        low.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    // From here on bytes go out; the length test above returns false with the stream untouched.
    if (writeClassId && !classId().write(out)) return false;
    // A grid of dimension 2 stores the count 2, then 2 lower bounds, 2 steps and 2 numbers of
    // steps.
    gs::detail::writePod(out, static_cast<std::uint32_t>(low.size()));
    Murvex::detail::writeBlock(out, low.data(), low.size());
    Murvex::detail::writeBlock(out, step.data(), step.size());
    Murvex::detail::writeBlock(out, nbStep.data(), nbStep.size());
    return !out.fail();
}

std::unique_ptr<Murvex::SpaceGrid> RegularSpaceGridGs::read(const gs::ClassId& id, std::istream& in) const {
    classId().ensureSameId(id);
    std::uint32_t dimension = 0;
    gs::detail::readPod(in, &dimension);
    Eigen::ArrayXd low, step;
    Eigen::ArrayXi nbStep;
    // A failed count or a dimension of 0 skips the blocks and leaves the arrays empty; the first
    // case is caught by the stream check below.
    if (in && dimension != 0) {
        Murvex::detail::readDoubleBlock(in, dimension, low) && Murvex::detail::readDoubleBlock(in, dimension, step) &&
            Murvex::detail::readIntBlock(in, dimension, nbStep);
    }
    Murvex::detail::ensureStreamGood(in);
    // Runs only on fully read arrays, and names the reader in the check so that the message points
    // to the archive.
    Murvex::detail::validateAsStoredData(
        [&] { Murvex::requireRegularGrid(low, step, nbStep, "RegularSpaceGridGs::read"); });
    return std::make_unique<Murvex::RegularSpaceGrid>(low, step, nbStep);
}
