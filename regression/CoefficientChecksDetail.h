#pragma once

#include <Eigen/Dense>

#include "regression/BaseRegression.h"

namespace Murvex {
namespace detail {

// Size checks where values, coefficient tables and regressors meet (the
// continuation values and their stored form). Each throws
// std::invalid_argument ("In <where>: ...").

/// Coefficients per function: 1 for a mean-only regressor (the mean),
/// whatever the size of its basis, the number of functions otherwise.
int nbCoefficientOf(const BaseRegression& condExp);

/// Values with `nbRows` rows: one per simulation when the regressor holds
/// simulations (a regressor without particles, or written in Python, decides
/// for itself).
void requireValuesOfSimulations(const BaseRegression& condExp, Eigen::Index nbRows, const char* where);

/// A coefficient table of `nbRows` rows fits the regressor: one row per
/// function, or, for a mean-only regressor, any rows (it reads row 0).
void requireTableOfRegressor(const BaseRegression& condExp, Eigen::Index nbRows, const char* where);

/// What "getCoordBasisFunctionMultiple" gave for `nbPoints` functions: one row
/// per function, one column per coefficient (a regressor written in Python
/// gives it, so the method is named).
void requireFittedCoefficients(const BaseRegression& condExp, const Eigen::ArrayXXd& fitted, Eigen::Index nbPoints,
                               const char* where);

} // namespace detail
} // namespace Murvex
