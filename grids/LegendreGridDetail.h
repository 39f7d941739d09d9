#pragma once

#include <Eigen/Dense>

namespace Murvex {

class RegularLegendreGrid;

namespace detail {

// Geometry of one dimension of a Legendre grid, shared by the grid and its
// iterator. A dimension has `nbStep` meshes of `degree` + 1 nodes each,
// neighbouring meshes sharing their end node; the grid starts at node `first`
// of its first mesh and ends at node `last` of its last one.

/// Points of the dimension: 1 + nbStep x degree - first - (degree - last).
inline long long legendreNbPoints(int nbStep, int degree, int first, int last) {
    return 1 + static_cast<long long>(nbStep) * degree - first - (degree - last);
}

/// Coordinate of point `ip` of the dimension: with c = ip + first on mesh
/// c div degree at node c mod degree, ((node + 1) x 0.5 + mesh) x step + low.
inline double legendreCoordinate(int ip, int first, const Eigen::ArrayXd& nodes, double low, double step) {
    const int degree = static_cast<int>(nodes.size()) - 1;
    const int c = ip + first;
    return ((nodes(c % degree) + 1.) * 0.5 + c / degree) * step + low;
}

/// Throws std::invalid_argument "In <where>: ..." unless `grid` is a grid the
/// Legendre interpolators work on: not null, with a dimension, whole meshes
/// and at least one mesh in every dimension.
void requireInterpolableGrid(const RegularLegendreGrid* grid, const char* where);

} // namespace detail
} // namespace Murvex
