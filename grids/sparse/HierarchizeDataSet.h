#pragma once

#include <Eigen/Dense>

#include "grids/sparse/SparseDataSet.h"
#include "grids/sparse/SparseHierarWorkspaceDetail.h"

namespace Murvex {

/// Hierarchizes, in place, values on a sparse grid with the one-dimensional
/// policy `Policy` (`Hierar1DLinBound` ... `Hierar1DCubicNoBound`): one sweep of
/// all lines per direction, direction 0 first. `Values` is `Eigen::ArrayXd`
/// (one value per point) or `Eigen::ArrayXXd` (one column per point). The
/// lines are found and walked through the grid's son table `son` and, with
/// boundary points, its boundary-neighbour table `neighbours`, from the point
/// `root`; tables that are null or not of one row per value and one column
/// per direction are rebuilt from the data set for the call (a grid refined
/// level by level before `recomputeSons`). The lines of a direction run in
/// parallel, each on one thread: the surpluses do not depend on the number of
/// threads. An empty data set, or one without the root level, leaves the
/// values unchanged. Tables that do not describe the data set raise
/// std::invalid_argument; only `values` is written.
template <class Policy, class Values>
void hierarchizeDataSet(const LevelPointMap& dataSet, const int& nbDim, const SonTable* son,
                        const SonTable* neighbours, int root, Values& values);

} // namespace Murvex
