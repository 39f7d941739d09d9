/*
 * Evaluates a sparse-grid expansion at one point of the unit cube, either for one function or for
 * several functions sharing the same grid. Both entry functions first check the tables and the
 * surplus count, then treat a root outside the son table as an empty sum. Otherwise they pass
 * SparseDescent a callback taking a point number and a weight, and the callback adds the weighted
 * surplus to the result.
 */
#pragma once

#include <stdexcept>
#include <string>

#include <Eigen/Dense>

#include "grids/sparse/SparseDataSet.h"
#include "grids/sparse/SparseDescent.h"

namespace Murvex {
namespace detail {

/// Checks the tables and the number of surpluses of an interpolator before a descent.
inline void checkSparseInterpolation(const char* caller, const SonTable* son, const SonTable* neighbours,
                                     bool withBoundary, Eigen::Index nbSurplus) {
    // This test comes first because the size check below dereferences son. A null neighbour table
    // is an error only with boundary points.
    if (son == nullptr || (withBoundary && neighbours == nullptr)) {
        throw std::runtime_error(std::string("In ") + caller + ": the interpolator has no grid");
    }
    // Point numbers index the surpluses directly, so a shorter array would be read past its end.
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
    // A grid without a root, numbered -1 by the son computation, gives zero rather than an error.
    if (root < 0 || root >= son->rows()) {
        return value;
    }
    auto add = [&](int n, double weight) { value += weight * surplus(n); };
    SparseDescent<WithBoundary, Centre, Left, Right>(*son, neighbours, unitPoint).run(root, add);
    return value;
}

/// `applyVec` of both sparse interpolators: one descent for all rows.
template <bool WithBoundary, class Centre, class Left, class Right>
Eigen::ArrayXd applyVecSparse(const char* caller, const SonTable* son, const SonTable* neighbours, int root,
                              const Eigen::ArrayXd& unitPoint, const Eigen::ArrayXXd& surplus) {
    // Here points are columns and functions are rows: 5 functions on 100 points need a 5 x 100
    // array.
    checkSparseInterpolation(caller, son, neighbours, WithBoundary, surplus.cols());
    Eigen::ArrayXd value = Eigen::ArrayXd::Zero(surplus.rows());
    if (root < 0 || root >= son->rows()) {
        return value;
    }
    // Scales a whole column at once, so the weight of a point is computed once however many
    // functions there are.
    auto add = [&](int n, double weight) { value += weight * surplus.col(n); };
    SparseDescent<WithBoundary, Centre, Left, Right>(*son, neighbours, unitPoint).run(root, add);
    return value;
}

} // namespace detail
} // namespace Murvex
