#pragma once

#include <cstddef>
#include <string>

#include <Eigen/Dense>

#include "grids/sparse/SparseDataSet.h"

namespace Murvex {

/// Refuses the arguments of a building constructor of a sparse grid before
/// anything is built. A maximum level below 1 prints "Level should be above 0 "
/// and an end of line and throws std::invalid_argument; an empty weight,
/// lower bounds or domain sizes of another length, a weight that is not a
/// positive finite number, a level set without level, a level above
/// kSparseMaxLevel or more points than an int holds throw std::invalid_argument
/// with "In <caller>: ...", and so does a box that `requireSparseDomain` refuses.
void validateSparseGrid(const std::string& caller, const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain,
                        int levelMax, const Eigen::ArrayXd& weight, bool withBoundary);

/// Whether a level of weighted sum `sum` enters a level set of bound `bound`,
/// up to a relative tolerance of 100 eps (absolute 2.2e-13 near 0).
bool isAdmissibleLevelSum(double sum, double bound);

/// Inserts into `dataSet`, each with an empty position map, `level` and every
/// level above it, raising only directions from `firstDirection` on, whose
/// weighted sum passes `isAdmissibleLevelSum` against `bound`; `sum` is the
/// weighted sum of `level`, which is restored on return.
void buildAdmissibleLevels(LevelIndex& level, int firstDirection, double bound, const Eigen::ArrayXd& weight,
                           LevelPointMap& dataSet, double sum);

/// Numbers the points of the levels of `dataSet`, grid with boundary points:
/// depth first from (level, position), boundary positions of each direction
/// before its centre and the centre's descendants; `nbPoints` counts them.
void numberPointsBound(LevelIndex& level, PositionIndex& position, int direction, bool boundaryPass,
                       LevelPointMap& dataSet, size_t& nbPoints);

/// The same for a grid without boundary points.
void numberPointsNoBound(LevelIndex& level, PositionIndex& position, int direction, LevelPointMap& dataSet,
                         size_t& nbPoints);

/// Fills `dataSet` with the admissible levels of a grid with boundary points and
/// numbers their points; `nbPoints` grows by the number of points. A maximum
/// level below 1 prints "Level should be above 0 " and throws std::invalid_argument.
void buildLevelSetBound(int levelMax, const Eigen::ArrayXd& weight, LevelPointMap& dataSet, size_t& nbPoints);

/// The same for a grid without boundary points.
void buildLevelSetNoBound(int levelMax, const Eigen::ArrayXd& weight, LevelPointMap& dataSet, size_t& nbPoints);

} // namespace Murvex
