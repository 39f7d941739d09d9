#pragma once

#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "grids/FullGrid.h"
#include "grids/FullGridDetail.h"
#include "grids/Interpolator.h"

namespace Murvex {

/// Multilinear interpolation at one point of a regular or general grid.
/// The construction finds the point's cell and keeps, for each of its 2^d
/// corners, the weight and the point number; the grid itself is not kept.
/// Corner c takes the upper point of the cell in dimension j when bit j of c
/// is set. Outside the grid each dimension is extrapolated as a constant: the
/// weights are never negative and sum to 1.
/// Immutable after construction; safe to share between threads.
class LinearInterpolator : public Interpolator {
public:
    /// No weight.
    LinearInterpolator() = default;

    /// Weights of `point` (length d) on `grid`; every mesh has at least two
    /// points, or one point, which then takes all the weight of its dimension.
    /// Throws std::invalid_argument for a null or empty grid, a point of
    /// another dimension, or more than 30 dimensions.
    LinearInterpolator(const FullGrid* grid, const Eigen::ArrayXd& point);

    double apply(const Eigen::ArrayXd& values) const override;
    Eigen::ArrayXd applyVec(const Eigen::ArrayXXd& values) const override;

    /// (weight, point number) of each corner, in corner order.
    const std::vector<std::pair<double, int>>& getWeightAndPoint() const { return m_weightAndPoint; }

    /// Number of points of the grid the weights were made on (-1 without grid).
    int getNbGridPoints() const { return m_nbGridPoints; }

private:
    int m_nbWeights = 0;
    int m_nbGridPoints = -1;
    std::vector<std::pair<double, int>> m_weightAndPoint;
};

namespace detail {

/// Dimensions up to which a point is located without allocation.
constexpr int kLocateOnStackDimensions = 8;

/// Calls add(weight, point number) for the pairs that a LinearInterpolator of
/// `point` on `grid` keeps, in the same order, without allocation. `Grid` is
/// a RegularSpaceGrid or a GeneralSpaceGrid; `point` has one coordinate per
/// dimension, at most kLocateOnStackDimensions, and the grid has points.
template <class Grid, class Add>
void forEachLinearWeight(const Grid& grid, const Eigen::ArrayXd& point, Add&& add) {
    const int nbDim = static_cast<int>(point.size());
    int low[kLocateOnStackDimensions];
    double position[kLocateOnStackDimensions];
    for (int id = 0; id < nbDim; ++id) {
        const std::pair<int, double> cell = grid.linearCellOf(id, point(id));
        low[id] = cell.first;
        position[id] = cell.second;
    }
    forEachCellCorner(nbDim, low, position, grid.getDimensions().data(), grid.getStrides().data(), add);
}

} // namespace detail
} // namespace Murvex
