/*
 * Locates cells and points on an equally spaced grid and hands its members to linear interpolators
 * and iterators. Construction checks the arguments, lets the base fill the point counts and then
 * derives the numbering from them. Searches go through scaledCell, which absorbs rounding at grid
 * lines, and then clamp the result to existing indices.
 */
#include "grids/RegularSpaceGrid.h"

#include <algorithm>

#include "grids/FullRegularGridIterator.h"
#include "grids/GridChecks.h"
#include "grids/LinearInterpolator.h"
#include "grids/LinearInterpolatorSpectral.h"

namespace Murvex {

// The check yields the nbStep argument of the base constructor, so it completes before the base
// copies anything. m_numbering reads m_dimensions, which the base has set by then.
RegularSpaceGrid::RegularSpaceGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                   const Eigen::ArrayXi& nbStep)
    : RegularGrid(lowValues, step, requireRegularGrid(lowValues, step, nbStep, "RegularSpaceGrid::RegularSpaceGrid")),
      m_numbering(m_dimensions) {}

std::shared_ptr<GridIterator> RegularSpaceGrid::getGridIterator() const {
    return std::make_shared<FullRegularGridIterator>(m_lowValues, m_step, FullGridIterator::sizesOfGrid(m_dimensions));
}

std::shared_ptr<GridIterator> RegularSpaceGrid::getGridIteratorInc(const int& jump) const {
    return std::make_shared<FullRegularGridIterator>(m_lowValues, m_step, FullGridIterator::sizesOfGrid(m_dimensions), jump);
}

std::shared_ptr<Interpolator> RegularSpaceGrid::createInterpolator(const Eigen::ArrayXd& point) const {
    return std::make_shared<LinearInterpolator>(this, point);
}

std::shared_ptr<InterpolatorSpectral> RegularSpaceGrid::createInterpolatorSpectral(const Eigen::ArrayXd& values) const {
    return std::make_shared<LinearInterpolatorSpectral>(this, values);
}

Eigen::ArrayXi RegularSpaceGrid::lowerPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const {
    Eigen::ArrayXi cell(m_lowValues.size());
    for (int id = 0; id < m_lowValues.size(); ++id) {
        // A coordinate at the upper end gets the last cell, so that a point follows it: with 10
        // steps the index is 9, not 10.
        cell(id) = cellIndex(id, point(id));
    }
    return cell;
}

Eigen::ArrayXi RegularSpaceGrid::upperPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const {
    Eigen::ArrayXi cell(m_lowValues.size());
    for (int id = 0; id < m_lowValues.size(); ++id) {
        // Clamped to the last point instead of the last cell. With zero steps both searches return
        // 0, so lower and upper coincide.
        cell(id) = std::max(0, std::min(m_nbStep(id), scaledCell(id, point(id)) + 1));
    }
    return cell;
}

Eigen::ArrayXd RegularSpaceGrid::getCoordinateFromIntCoord(const Eigen::ArrayXi& multiIndex) const {
    Eigen::ArrayXd coordinate(m_lowValues.size());
    for (int id = 0; id < m_lowValues.size(); ++id) {
        coordinate(id) = coordinateOf(id, multiIndex(id));
    }
    return coordinate;
}

int RegularSpaceGrid::intCoordPerDimToGlobal(const Eigen::ArrayXi& multiIndex) const {
    return m_numbering.global(multiIndex);
}

std::shared_ptr<FullGrid> RegularSpaceGrid::getSubGrid(
    const Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1>& ranges) const {
    if (ranges.size() == 0) {
        return std::make_shared<RegularSpaceGrid>();
    }
    Eigen::ArrayXd lowValues(ranges.size());
    Eigen::ArrayXi nbStep(ranges.size());
    for (int id = 0; id < ranges.size(); ++id) {
        // Taking the range 2 to 5 of a grid from 0 with step 0.5 gives lower bound 1 and 5 - 2 - 1
        // = 2 steps, hence the points 1, 1.5 and 2. A range with equal ends gives -1 steps, which
        // the constructor refuses.
        lowValues(id) = ranges(id)[0] * m_step(id) + m_lowValues(id);
        nbStep(id) = ranges(id)[1] - ranges(id)[0] - 1;
    }
    return std::make_shared<RegularSpaceGrid>(lowValues, m_step, nbStep);
}

} // namespace Murvex
