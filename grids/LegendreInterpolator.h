#pragma once

#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "grids/Interpolator.h"

namespace Murvex {

class RegularLegendreGrid;

/// Polynomial interpolation at one point of a Legendre grid: the construction
/// finds the point's mesh and keeps, for each of its W = prod (p_j + 1) nodes
/// (node (q_0, ..., q_{d-1}) at position q_0 + (p_0 + 1)(q_1 + ...)), the
/// weight and the point number. The weight of a node is the product over
/// dimensions of the Lagrange polynomial of that node on the mesh's nodes;
/// weights may be negative and sum to 1. Outside the grid the local
/// coordinate is clamped to the boundary mesh's face. The grid is not kept.
/// Immutable after construction; safe to share between threads.
class LegendreInterpolator : public Interpolator {
public:
    /// No weight.
    LegendreInterpolator() = default;

    /// Weights of `point` on `grid`. Throws std::invalid_argument for a null
    /// grid, a grid without whole meshes (a sub-grid cut inside a mesh, a
    /// dimension without mesh, no dimension) or a point of another dimension.
    LegendreInterpolator(const RegularLegendreGrid* grid, const Eigen::ArrayXd& point);

    /// Interpolated value of one value per grid point; throws
    /// std::invalid_argument for another number of values.
    double apply(const Eigen::ArrayXd& values) const override;
    /// The same for each row of `values` (functions x grid points); throws
    /// std::invalid_argument for another number of columns (transposed values).
    Eigen::ArrayXd applyVec(const Eigen::ArrayXXd& values) const override;

    /// (weight, point number) of each node of the mesh, in node order.
    const std::vector<std::pair<double, int>>& getWeightAndPoint() const { return m_weightAndPoint; }

    /// Number of points of the grid the weights were made on (-1 without grid).
    int getNbGridPoints() const { return m_nbGridPoints; }

private:
    int m_nbWeights = 0;
    int m_nbGridPoints = -1;
    std::vector<std::pair<double, int>> m_weightAndPoint;
};

} // namespace Murvex
