#pragma once

#include <vector>

#include <Eigen/Dense>

#include "grids/SpaceGrid.h"

namespace Murvex {
namespace detail {

/// The points of a grid in the order one walk of its iterator visits them.
/// The steps walk every grid, native or written in Python, this one way:
/// `getGridIterator`, then `isValid`, `getCount`, `getCoordinate` and `next`
/// (for a "GridIterator" written in Python, its class's "next", else its
/// "nextInc(1)"), once, on the calling thread; their parallel loops deal the
/// walk out.
struct GridWalk {
    std::vector<int> counts;                 ///< point number of the k-th point visited
    std::vector<Eigen::ArrayXd> coordinates; ///< its coordinates, one per dimension
};

/// Walks `grid`, of `nbPoints` points (`nbPointsOfGrid`) and dimension
/// `nbDim`. Throws std::invalid_argument ("In <where>: ...") when the grid
/// gives no iterator, the iterator a count outside [0, nbPoints) or one met
/// before (an iterator that does not advance), coordinates of another
/// dimension, fewer than nbPoints points, or a walk still valid after
/// nbPoints points.
GridWalk walkGrid(const SpaceGrid& grid, int nbPoints, int nbDim, const char* where);

} // namespace detail
} // namespace Murvex
