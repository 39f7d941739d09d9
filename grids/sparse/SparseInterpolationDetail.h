#pragma once

#include <stdexcept>
#include <string>

#include <Eigen/Dense>

#include "grids/sparse/SparseDataSet.h"
#include "grids/sparse/SparseDescentDetail.h"
#include "grids/sparse/SparseSpaceGrid.h"

namespace Murvex {
namespace detail {

/// Checks the tables and the number of surpluses of an interpolator before a descent.
inline void checkSparseInterpolation(const char* caller, const SonTable* son, const SonTable* neighbours,
                                     bool withBoundary, Eigen::Index nbSurplus) {
    if (son == nullptr || (withBoundary && neighbours == nullptr)) {
        throw std::runtime_error(std::string("In ") + caller + ": the interpolator has no grid");
    }
    if (nbSurplus != son->rows()) {
        throw std::invalid_argument(std::string("In ") + caller + ": " + std::to_string(nbSurplus) +
                                    " surpluses, the grid has " + std::to_string(son->rows()) + " points");
    }
}

/// `apply` of both sparse interpolators.
template <bool WithBoundary, class Centre, class Left, class Right>
double applySparse(const char* caller, const SonTable* son, const SonTable* neighbours, int root,
                   const Eigen::ArrayXd& unitPoint, const Eigen::ArrayXd& surplus) {
    checkSparseInterpolation(caller, son, neighbours, WithBoundary, surplus.size());
    double value = 0.;
    if (root < 0 || root >= son->rows()) {
        return value;
    }
    auto add = [&](int n, double weight) { value += weight * surplus(n); };
    SparseDescent<WithBoundary, Centre, Left, Right>(*son, neighbours, unitPoint.data(),
                                                     static_cast<int>(unitPoint.size()))
        .run(root, add);
    return value;
}

/// `applyVec` of both sparse interpolators: one descent for all rows.
template <bool WithBoundary, class Centre, class Left, class Right>
Eigen::ArrayXd applyVecSparse(const char* caller, const SonTable* son, const SonTable* neighbours, int root,
                              const Eigen::ArrayXd& unitPoint, const Eigen::ArrayXXd& surplus) {
    checkSparseInterpolation(caller, son, neighbours, WithBoundary, surplus.cols());
    Eigen::ArrayXd value = Eigen::ArrayXd::Zero(surplus.rows());
    if (root < 0 || root >= son->rows()) {
        return value;
    }
    auto add = [&](int n, double weight) { value += weight * surplus.col(n); };
    SparseDescent<WithBoundary, Centre, Left, Right>(*son, neighbours, unitPoint.data(),
                                                     static_cast<int>(unitPoint.size()))
        .run(root, add);
    return value;
}

/// Calls add(n, weight) for the points that the `apply` of an interpolator
/// of `grid` at `point` sums, in the same order, without allocation; `neighbours`
/// is the boundary table of a grid with boundary points, null without. Returns
/// false, calling nothing, where the grid or that interpolator would refuse
/// (no data set or son table, a degree other than 1 to 3, a point shorter than
/// the dimension, not `nbSurplus` surpluses per function) and beyond the
/// dimensions the descent keeps on the stack.
template <bool WithBoundary, class Add>
bool forEachSparseWeight(const SparseSpaceGrid& grid, const SonTable* neighbours, const Eigen::ArrayXd& point,
                         Eigen::Index nbSurplus, Add& add) {
    const SonTable* son = grid.sonTable();
    const int nbDim = grid.getDimension();
    const size_t degree = grid.getDegree();
    if (grid.dataSet() == nullptr || son == nullptr || (WithBoundary && neighbours == nullptr) || degree < 1 || degree > 3 || point.size() < nbDim ||
        nbDim > SparseDescent<WithBoundary, LinearHatValue, LinearHatValue, LinearHatValue>::kOnStackDimensions ||
        nbSurplus != son->rows()) {
        return false;
    }
    const int root = grid.getRoot();
    if (root < 0 || root >= son->rows()) {
        return true;
    }
    double unitPoint[SparseDescent<WithBoundary, LinearHatValue, LinearHatValue, LinearHatValue>::kOnStackDimensions];
    for (int id = 0; id < nbDim; ++id) {
        unitPoint[id] = (point(id) - grid.getLowValues()(id)) / grid.getSizeDomain()(id);
    }
    if (degree == 1) {
        SparseDescent<WithBoundary, LinearHatValue, LinearHatValue, LinearHatValue>(*son, neighbours, unitPoint, nbDim)
            .run(root, add);
    } else if (degree == 2) {
        SparseDescent<WithBoundary, QuadraticValue, QuadraticValue, QuadraticValue>(*son, neighbours, unitPoint, nbDim)
            .run(root, add);
    } else {
        SparseDescent<WithBoundary, QuadraticValue, CubicLeftValue, CubicRightValue>(*son, neighbours, unitPoint, nbDim)
            .run(root, add);
    }
    return true;
}

} // namespace detail
} // namespace Murvex
