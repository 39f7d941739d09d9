#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include <Eigen/Dense>

#include "grids/FullGridDetail.h"
#include "grids/RegularGrid.h"

namespace Murvex {

/// Regular tensor grid with multilinear interpolation: dimension j has
/// number of steps_j + 1 equally spaced points from lower bound_j on.
/// Immutable after construction; every operation may run from several threads.
class RegularSpaceGrid : public RegularGrid {
public:
    /// Empty grid: no dimension, 0 points.
    RegularSpaceGrid() = default;

    /// The three arrays have the same length d; with d = 0 the grid has no point.
    /// Throws std::invalid_argument for arrays of different lengths, a lower
    /// bound that is not finite, a step that is not positive and finite, a
    /// negative number of steps, an upper end that is not finite or more points
    /// than an int holds (`requireRegularGrid`).
    RegularSpaceGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep);

    size_t getNbPoints() const override { return m_numbering.getNbPoints(); }
    std::shared_ptr<GridIterator> getGridIterator() const override;
    std::shared_ptr<GridIterator> getGridIteratorInc(const int& jump) const override;
    std::shared_ptr<Interpolator> createInterpolator(const Eigen::ArrayXd& point) const override;
    std::shared_ptr<InterpolatorSpectral> createInterpolatorSpectral(const Eigen::ArrayXd& values) const override;

    /// A coordinate on a grid line up to rounding falls into the cell starting
    /// there; far outside the grid, or not a number, it gets the first or last cell.
    Eigen::ArrayXi lowerPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const override;
    Eigen::ArrayXi upperPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const override;
    Eigen::ArrayXd getCoordinateFromIntCoord(const Eigen::ArrayXi& multiIndex) const override;
    int intCoordPerDimToGlobal(const Eigen::ArrayXi& multiIndex) const override;
    std::shared_ptr<FullGrid> getSubGrid(const Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1>& ranges) const override;

    /// Of coordinate x of dimension id: the lowest index of its cell (as
    /// lowerPositionCoord) and its position in that cell, clamped to [0, 1],
    /// without allocation.
    std::pair<int, double> linearCellOf(int id, double x) const {
        const int low = cellIndex(id, x);
        return {low, detail::cellPosition(x, coordinateOf(id, low), m_step(id))};
    }

    /// Stride of each dimension in the point numbering.
    const Eigen::ArrayXi& getStrides() const { return m_numbering.getStrides(); }

private:
    int cellIndex(int id, double x) const { return std::max(0, std::min(m_nbStep(id) - 1, scaledCell(id, x))); }
    double coordinateOf(int id, int index) const { return m_lowValues(id) + index * m_step(id); }

    detail::PointNumbering m_numbering;
};

} // namespace Murvex
