#pragma once

#include <Eigen/Dense>

#include "grids/sparse/SparseDataSet.h"

namespace Murvex {

/// Highest level a sparse grid reaches in one direction: the tables of
/// half-widths and last positions end there (a direction of level 21 alone
/// holds 2^20 positions).
constexpr int kSparseMaxLevel = 21;

/// 2^-l, read from a table for l = 0 to kSparseMaxLevel + 1.
double sparseHalfWidth(int level);

/// Last position of level l >= 1: 2^(l-1) - 1 (all ones beyond 32 bits, 0 below level 1).
unsigned int sparseLastPosition(int level);

/// Unit coordinates of a point of a grid with boundary points: per direction
/// p x 0.5 at level 1, (2p + 1) x 2^-l above.
Eigen::ArrayXd unitCoordinatesBound(const LevelIndex& level, const PositionIndex& position);

/// Unit coordinates of a point of a grid without boundary points: per direction (2p + 1) x 2^-l.
Eigen::ArrayXd unitCoordinatesNoBound(const LevelIndex& level, const PositionIndex& position);

/// Replaces (level, position) of a point of level >= 2 in one direction by the
/// ancestor at the end of its support opposite to its father; the two end
/// points of a level give the boundary points (level 1, positions 0 and 2),
/// a result at level 1 is the centre (position 1).
void oppositeAncestorBound(char& level, unsigned int& position);

/// The same without boundary points, for points of level >= 3 that are neither
/// the first nor the last of their level (the caller checks this); a result at
/// level 1 has position 0.
void oppositeAncestorNoBound(char& level, unsigned int& position);

} // namespace Murvex
