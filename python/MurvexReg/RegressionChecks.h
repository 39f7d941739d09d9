#pragma once

#include <Eigen/Dense>

#include "regression/BaseRegression.h"

namespace Murvex {
namespace python {

// Checks of the sizes a bound regression call relies on, made once per call
// before the library runs. A regressor written in Python is not checked: its
// base holds no particles and its sizes are its own business.

/// `nbValues` values per function: one per simulation of a regressor holding
/// particles (std::invalid_argument otherwise).
void requireValuesOfRegressor(const BaseRegression& regressor, Eigen::Index nbValues, const char* where);

/// `nbCoefficients` coefficients per function: the regressor's number of
/// functions (std::invalid_argument otherwise).
void requireCoefficientsOfRegressor(const BaseRegression& regressor, Eigen::Index nbCoefficients, const char* where);

/// One coordinate per dimension of the regressor, when it has a dimension
/// (std::invalid_argument otherwise).
void requireCoordinatesOfRegressor(const BaseRegression& regressor, Eigen::Index nbCoordinates, const char* where);

/// A simulation of a regressor holding particles (std::out_of_range otherwise).
void requireSimulationOfRegressor(const BaseRegression& regressor, int isim, const char* where);

} // namespace python
} // namespace Murvex
