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
/// coefficient, as `BaseRegression::takesCoefficients` says.
void requireTableOfRegressor(const BaseRegression& condExp, Eigen::Index nbRows, const char* where);

/// One coordinate per dimension of a regressor that has a dimension (one
/// written in Python decides for itself).
void requireCoordinatesOfRegressor(const BaseRegression& condExp, Eigen::Index nbCoordinates, const char* where);

/// A simulation of a regressor holding simulations; std::out_of_range
/// "In <where>: simulation -1, the regressor has 200 simulations" otherwise.
void requireSimulationOfRegressor(const BaseRegression& condExp, int isim, const char* where);

/// What "getCoordBasisFunctionMultiple" gave for `nbPoints` functions: one row
/// per function, one column per coefficient (a regressor written in Python
/// gives it, so the method is named).
void requireFittedCoefficients(const BaseRegression& condExp, const Eigen::ArrayXXd& fitted, Eigen::Index nbPoints,
                               const char* where);

} // namespace detail
} // namespace Murvex
