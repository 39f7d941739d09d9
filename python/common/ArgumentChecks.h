#pragma once

#include <string>

#include <Eigen/Dense>

#include "grids/FullGrid.h"
#include "grids/LegendreInterpolator.h"
#include "grids/LinearInterpolator.h"
#include "grids/SpaceGrid.h"

namespace Murvex {
namespace python {

// Checks of the sizes a bound call relies on, made once per call before the
// library runs; each throws std::invalid_argument ("In <where>: ...").

/// `point` has one coordinate per dimension of `grid`.
void requirePointOfGrid(const SpaceGrid& grid, const Eigen::ArrayXd& point, const char* where);

/// `grid` has at least one point.
void requireNonEmptyGrid(const SpaceGrid& grid, const char* where);

/// `jump` is not negative.
void requireNonNegativeJump(int jump, const char* where);

/// `cell` holds one mesh index per dimension, each naming a mesh of `grid`.
void requireMeshOfGrid(const FullGrid& grid, const Eigen::ArrayXi& cell, const char* where);

/// `nbValues` values per function reach every point `interpolator` reads.
void requireValuesForInterpolator(const LinearInterpolator& interpolator, Eigen::Index nbValues, const char* where);
void requireValuesForInterpolator(const LegendreInterpolator& interpolator, Eigen::Index nbValues, const char* where);

/// The same for any interpolator: only the library's linear and Legendre
/// interpolators tell which points they read; others are taken as they are.
void requireValuesForInterpolator(const Interpolator& interpolator, Eigen::Index nbValues, const char* where);

/// `nbValues` (values or coefficients per function) is the number of points of `grid`.
void requireOneValuePerPoint(const SpaceGrid& grid, Eigen::Index nbValues, const char* where);

} // namespace python
} // namespace Murvex
