#pragma once

#include <vector>

#include <Eigen/Dense>

#include "grids/sparse/SparseDataSet.h"

namespace Murvex {

/// Error of one level: the largest absolute surplus of its points (by point
/// number in `surplus`), -1e30 for a level without points. A surplus that is
/// not a number makes the error infinite, so such a level never counts as converged.
double maxAbsSurplusOfLevel(const LevelPointMap::const_iterator& level, const Eigen::ArrayXd& surplus);

/// Total error of a refinement step: the largest of the errors of the leaf
/// levels (the first element, replaced by each later greater one); 0 for no error.
double maxOfErrors(const std::vector<double>& errors);

} // namespace Murvex
