#pragma once

#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "grids/FullGrid.h"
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

private:
    int m_nbWeights = 0;
    std::vector<std::pair<double, int>> m_weightAndPoint;
};

} // namespace Murvex
