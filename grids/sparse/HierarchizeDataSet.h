#pragma once

#include <Eigen/Dense>

#include "grids/sparse/SparseDataSet.h"
#include "grids/sparse/SparseHierarWorkspaceDetail.h"

namespace Murvex {

/// Hierarchizes, in place, values on a sparse grid with the one-dimensional
/// policy `Policy` (`Hierar1DLinBound` ... `Hierar1DCubicNoBound`): one sweep of
/// all lines per direction, direction 0 first. `Values` is `Eigen::ArrayXd`
/// (one value per point) or `Eigen::ArrayXXd` (one column per point). An empty
/// data set, or one without the root level, leaves the values unchanged. Runs
/// on the calling thread; only `values` is written.
template <class Policy, class Values>
void hierarchizeDataSet(const LevelPointMap& dataSet, const int& nbDim, Values& values);

/// Visits, depth first, every node of direction `d` below the given one by
/// refining the first `nbRefinable` directions of `others`, and hierarchizes
/// the line through each. `level` and `position` are restored on return.
template <class Policy, class Values>
void hierarchizeLines(LevelIndex& level, PositionIndex& position, const LevelPointMap::const_iterator& entry,
                      const unsigned int& d, const LevelPointMap& dataSet, const Eigen::ArrayXi& others,
                      const unsigned int& nbRefinable, const Values& in, Values& out,
                      detail::HierarWorkspace<Values>& work);

} // namespace Murvex
