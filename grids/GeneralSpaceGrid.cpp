/*
 * Implements a tensor grid over explicit, possibly uneven meshes. The constructor checks the
 * meshes, derives the sizes and then the point numbering, and the other methods only read these.
 * Locating a point goes through firstMeshAtOrAbove, whose result gives the lower or upper corner
 * of a cell, and cellWidth gives that cell's extent. Iterators receive the shared meshes, while
 * interpolators receive a plain pointer to the grid.
 */
#include "grids/GeneralSpaceGrid.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "grids/FullGeneralGridIterator.h"
#include "grids/GridChecks.h"
#include "grids/LinearInterpolator.h"
#include "grids/LinearInterpolatorSpectral.h"

namespace Murvex {

GeneralSpaceGrid::GeneralSpaceGrid(const std::vector<std::shared_ptr<Eigen::ArrayXd>>& meshPerDimension)
    : m_meshPerDimension(meshPerDimension), m_dimensions(meshPerDimension.size()) {
    // Must come first: the loop below dereferences each mesh pointer and narrows its size to int,
    // which holds only once null and oversized meshes have been refused.
    requireIncreasingMeshes(m_meshPerDimension, "GeneralSpaceGrid::GeneralSpaceGrid");
    const int nbDim = static_cast<int>(m_meshPerDimension.size());
    for (int id = 0; id < nbDim; ++id) {
        m_dimensions(id) = static_cast<int>(m_meshPerDimension[id]->size());
    }
    // Built last because it reads the sizes that the loop has just filled in.
    m_numbering = detail::PointNumbering(m_dimensions);
}

std::shared_ptr<GridIterator> GeneralSpaceGrid::getGridIterator() const {
    return std::make_shared<FullGeneralGridIterator>(m_meshPerDimension, FullGridIterator::sizesOfGrid(m_dimensions));
}

std::shared_ptr<GridIterator> GeneralSpaceGrid::getGridIteratorInc(const int& jump) const {
    return std::make_shared<FullGeneralGridIterator>(m_meshPerDimension, FullGridIterator::sizesOfGrid(m_dimensions), jump);
}

std::shared_ptr<Interpolator> GeneralSpaceGrid::createInterpolator(const Eigen::ArrayXd& point) const {
    return std::make_shared<LinearInterpolator>(this, point);
}

std::shared_ptr<InterpolatorSpectral> GeneralSpaceGrid::createInterpolatorSpectral(const Eigen::ArrayXd& values) const {
    // Passing this does not extend the grid's lifetime, so the caller must keep the grid alive
    // while the interpolator is used.
    return std::make_shared<LinearInterpolatorSpectral>(this, values);
}

// The inside tests return early on a grid of no point, so an empty mesh reaches the throw only
// through getExtremeValues, the method the message names.
std::array<double, 2> GeneralSpaceGrid::endsOf(int id) const {
    const Eigen::ArrayXd& mesh = *m_meshPerDimension[id];
    if (mesh.size() == 0) {
        throw std::invalid_argument("In GeneralSpaceGrid::getExtremeValues: the mesh of dimension " +
                                    std::to_string(id) + " has no point");
    }
    return {mesh(0), mesh(mesh.size() - 1)};
}

std::vector<std::array<double, 2>> GeneralSpaceGrid::getExtremeValues() const {
    std::vector<std::array<double, 2>> extremes(m_meshPerDimension.size());
    for (size_t id = 0; id < m_meshPerDimension.size(); ++id) {
        extremes[id] = endsOf(static_cast<int>(id));
    }
    return extremes;
}

bool GeneralSpaceGrid::isStrictlyInside(const Eigen::ArrayXd& point) const {
    // Without this return, a grid with an empty mesh could make endsOf throw instead of answering
    // false.
    if (m_numbering.getNbPoints() == 0) {
        return false;
    }
    return detail::isWithinEnds(point, static_cast<int>(m_meshPerDimension.size()), true, [this](int id) { return endsOf(id); });
}

bool GeneralSpaceGrid::isInside(const Eigen::ArrayXd& point) const {
    if (m_numbering.getNbPoints() == 0) {
        return false;
    }
    return detail::isWithinEnds(point, static_cast<int>(m_meshPerDimension.size()), false, [this](int id) { return endsOf(id); });
}

void GeneralSpaceGrid::truncatePoint(Eigen::ArrayXd& point) const {
    for (size_t id = 0; id < m_meshPerDimension.size(); ++id) {
        const Eigen::ArrayXd& mesh = *m_meshPerDimension[id];
        if (mesh.size() == 0) {
            continue;
        }
        // On a mesh 0, 1, 4 the coordinate 5 becomes 4 and -1 becomes 0. NaN becomes the first
        // mesh value, because std::max keeps its first argument when the comparison fails.
        point(id) = std::min(mesh(mesh.size() - 1), std::max(mesh(0), point(id)));
    }
}

Eigen::ArrayXd GeneralSpaceGrid::getMeshSize(Eigen::Ref<const Eigen::ArrayXi> cell) const {
    Eigen::ArrayXd width(m_meshPerDimension.size());
    for (size_t id = 0; id < m_meshPerDimension.size(); ++id) {
        // A single point has no cell; a zero width lets the interpolator put
        // all weight on that point.
        width(id) = cellWidth(*m_meshPerDimension[id], cell(id));
    }
    return width;
}

int GeneralSpaceGrid::firstMeshAtOrAbove(const Eigen::ArrayXd& mesh, double x) {
    const int size = static_cast<int>(mesh.size());
    if (std::isnan(x)) {
        // No comparison with NaN holds, so the search finds no mesh value.
        return size;
    }
    // Callers have already dealt with x <= mesh(1) and with meshes of fewer than two values, so
    // the search can start at index 2 without passing the end. On a mesh 0, 1, 4, 9 with x = 5 it
    // returns 3, the upper corner of the cell from 4 to 9. NaN has to return earlier, since
    // lower_bound would stop at index 2 for it.
    const double* begin = mesh.data() + 2;
    const double* end = mesh.data() + size;
    return static_cast<int>(std::lower_bound(begin, end, x) - mesh.data());
}

Eigen::ArrayXi GeneralSpaceGrid::lowerPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const {
    Eigen::ArrayXi cell(m_meshPerDimension.size());
    for (size_t id = 0; id < m_meshPerDimension.size(); ++id) {
        cell(id) = cellIndex(*m_meshPerDimension[id], point(id));
    }
    return cell;
}

Eigen::ArrayXi GeneralSpaceGrid::upperPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const {
    Eigen::ArrayXi cell(m_meshPerDimension.size());
    for (size_t id = 0; id < m_meshPerDimension.size(); ++id) {
        const Eigen::ArrayXd& mesh = *m_meshPerDimension[id];
        const int size = static_cast<int>(mesh.size());
        if (size < 2) {
            // A single point has no upper neighbour, so both corners of its cell are index 0.
            cell(id) = 0;
        } else if (point(id) <= mesh(1)) {
            cell(id) = 1;
        } else {
            // The clamp sends values beyond the mesh, and NaN, to the last cell. On a mesh 0, 1,
            // 4, 9 the value 4 gives 2 and 20 gives min(4, 3) = 3, each one above what
            // lowerPositionCoord returns.
            cell(id) = std::min(firstMeshAtOrAbove(mesh, point(id)), size - 1);
        }
    }
    return cell;
}

Eigen::ArrayXd GeneralSpaceGrid::getCoordinateFromIntCoord(const Eigen::ArrayXi& multiIndex) const {
    Eigen::ArrayXd coordinate(m_meshPerDimension.size());
    for (size_t id = 0; id < m_meshPerDimension.size(); ++id) {
        coordinate(id) = (*m_meshPerDimension[id])(multiIndex(id));
    }
    return coordinate;
}

int GeneralSpaceGrid::intCoordPerDimToGlobal(const Eigen::ArrayXi& multiIndex) const {
    return m_numbering.global(multiIndex);
}

std::shared_ptr<FullGrid> GeneralSpaceGrid::getSubGrid(
    const Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1>& ranges) const {
    if (ranges.size() == 0) {
        return std::make_shared<GeneralSpaceGrid>();
    }
    std::vector<std::shared_ptr<Eigen::ArrayXd>> meshes(ranges.size());
    for (int id = 0; id < ranges.size(); ++id) {
        const int first = ranges(id)[0];
        const int last = ranges(id)[1];
        // The range is half-open: {1, 3} on a mesh 0, 1, 4, 9 keeps 1 and 4. The values are copied
        // into a new array, so the sub-grid does not share its meshes with this grid.
        meshes[id] = std::make_shared<Eigen::ArrayXd>(m_meshPerDimension[id]->segment(first, last - first));
    }
    return std::make_shared<GeneralSpaceGrid>(meshes);
}

bool GeneralSpaceGrid::hasNbPoints(const int& nbPoints) const {
    // The sign is tested before the cast, which would turn a negative count into a huge unsigned
    // one.
    return nbPoints >= 0 && m_numbering.getNbPoints() == static_cast<size_t>(nbPoints);
}

} // namespace Murvex
