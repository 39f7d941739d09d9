#pragma once

#include <array>
#include <memory>

#include <Eigen/Dense>

#include "grids/SpaceGrid.h"

namespace Murvex {

/// A tensor-product grid. The points of dimension j have increasing
/// coordinates; the point with multi-index (i_0, ..., i_{d-1}) has number
/// i_0 + s_1 i_1 + ... + s_{d-1} i_{d-1} (dimension 0 varies fastest).
/// A cell is the block of points that interpolation works on.
class FullGrid : public SpaceGrid {
public:
    ~FullGrid() override {}

    /// Width in each dimension of the cell whose lowest point has multi-index `cell`.
    virtual Eigen::ArrayXd getMeshSize(Eigen::Ref<const Eigen::ArrayXi> cell) const = 0;

    /// Per dimension, the index of the lowest point of the cell holding the
    /// coordinate; a coordinate outside the grid gets the first or last cell.
    virtual Eigen::ArrayXi lowerPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const = 0;

    /// Per dimension, the index of the highest point of that cell.
    virtual Eigen::ArrayXi upperPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const = 0;

    /// Coordinates of the point with this multi-index.
    virtual Eigen::ArrayXd getCoordinateFromIntCoord(const Eigen::ArrayXi& multiIndex) const = 0;

    /// Point number of this multi-index.
    virtual int intCoordPerDimToGlobal(const Eigen::ArrayXi& multiIndex) const = 0;

    /// Number of points per dimension (the grid's own array).
    virtual const Eigen::ArrayXi& getDimensions() const = 0;

    /// New grid of the same class made of the points whose index in dimension j
    /// lies in [first, last) of `ranges(j)`; empty ranges give an empty grid.
    virtual std::shared_ptr<FullGrid> getSubGrid(const Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1>& ranges) const = 0;

    /// Whether the grid has `nbPoints` points.
    virtual bool hasNbPoints(const int& nbPoints) const = 0;
};

} // namespace Murvex
