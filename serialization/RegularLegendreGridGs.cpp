/*
 * Converts a regular Legendre grid to one dimension count, bare blocks of numbers and two nested
 * items, and back. Because the blocks carry no length of their own, write first proves that each
 * array has the same length, and read sizes every block from the one count. The items for nodes
 * and matrices sit between the first three blocks and the last two, and read must keep to that
 * order. The grid's constructor makes the final check of the members.
 */
#include "serialization/RegularLegendreGridGs.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "gs/BinaryIODetail.h"
#include "gs/GenericIO.h"
#include "serialization/StoredItemsDetail.h"

const gs::ClassId& RegularLegendreGridGs::classId() {
    static const gs::ClassId id("Murvex::RegularLegendreGrid", 1);
    return id;
}

bool RegularLegendreGridGs::write(std::ostream& out, const Murvex::SpaceGrid& grid, bool writeClassId) const {
    const auto& legendre = dynamic_cast<const Murvex::RegularLegendreGrid&>(grid);
    const Eigen::ArrayXd& low = legendre.getLowValues();
    const Eigen::ArrayXd& step = legendre.getStep();
    const Eigen::ArrayXi& nbStep = legendre.getNbStep();
    const Eigen::ArrayXi& first = legendre.getFirstPoints();
    const Eigen::ArrayXi& last = legendre.getLastPoints();
    const std::vector<Eigen::ArrayXd>& points = legendre.getPoints();
    // Can be null, which counts as zero matrices in the length test below.
    const auto matrices = legendre.getNodalToLegendreMatrices();
    // Stands in for a null matrices pointer, so that the item is still written, with no elements.
    // Only a grid of dimension 0 gets that far without matrices.
    const Murvex::RegularLegendreGrid::Matrices noMatrices;
    // One count is stored for the five arrays of one entry per dimension.
    const Eigen::Index nbDim = low.size();
    if (step.size() != nbDim || nbStep.size() != nbDim || first.size() != nbDim || last.size() != nbDim ||
        static_cast<Eigen::Index>(points.size()) != nbDim ||
        (matrices ? static_cast<Eigen::Index>(matrices->size()) : 0) != nbDim ||
        static_cast<unsigned long long>(nbDim) > std::numeric_limits<std::uint32_t>::max())
        return false;
    // The lengths are settled before this point, since a refusal after the id would leave a
    // partial record in the stream.
    if (writeClassId && !classId().write(out)) return false;
    // For d = 2 the count and the three blocks that follow hold 4 + 16 + 16 + 8 = 44 bytes of
    // data.
    gs::detail::writePod(out, static_cast<std::uint32_t>(nbDim));
    Murvex::detail::writeBlock(out, low.data(), low.size());
    Murvex::detail::writeBlock(out, step.data(), step.size());
    Murvex::detail::writeBlock(out, nbStep.data(), nbStep.size());
    gs::write_item(out, points, true);
    gs::write_item(out, matrices ? *matrices : noMatrices, true);
    Murvex::detail::writeBlock(out, first.data(), first.size());
    Murvex::detail::writeBlock(out, last.data(), last.size());
    return !out.fail();
}

std::unique_ptr<Murvex::SpaceGrid> RegularLegendreGridGs::read(const gs::ClassId& id, std::istream& in) const {
    classId().ensureSameId(id);
    std::uint32_t dimension = 0;
    gs::detail::readPod(in, &dimension);
    Eigen::ArrayXd low, step;
    Eigen::ArrayXi nbStep, first, last;
    // Dimension 0 has no blocks to read and leaves the arrays empty, but the two items still
    // follow.
    if (in && dimension != 0) {
        // The && chain stops at the first block that fails. Its result is dropped because the
        // stream check below decides.
        Murvex::detail::readDoubleBlock(in, dimension, low) && Murvex::detail::readDoubleBlock(in, dimension, step) &&
            Murvex::detail::readIntBlock(in, dimension, nbStep);
    }
    // Ends the read before the nested items are parsed from a failed stream.
    Murvex::detail::ensureStreamGood(in);
    const std::vector<Eigen::ArrayXd> points = *gs::read_item<std::vector<Eigen::ArrayXd>>(in, true);
    // Held by shared pointer because the grid takes over this pointer, moved in below, instead of
    // computing matrices.
    auto matrices =
        std::make_shared<Murvex::RegularLegendreGrid::Matrices>(*gs::read_item<Murvex::RegularLegendreGrid::Matrices>(in, true));
    // These index blocks come after the items, as in write, and use the same count read at the
    // start.
    if (in && dimension != 0) {
        Murvex::detail::readIntBlock(in, dimension, first) && Murvex::detail::readIntBlock(in, dimension, last);
    }
    Murvex::detail::ensureStreamGood(in);
    try {
        return std::make_unique<Murvex::RegularLegendreGrid>(low, step, nbStep, points, std::move(matrices), first, last);
    } catch (const std::invalid_argument& error) {
        // Members that contradict each other are a defect of the archive here, not of the caller's
        // arguments, hence the change of error type.
        Murvex::detail::throwInvalidData(std::string("In RegularLegendreGridGs::read: ") + error.what());
    }
}
