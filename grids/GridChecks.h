#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "grids/FullGrid.h"
#include "grids/LegendreInterpolator.h"
#include "grids/LinearInterpolator.h"
#include "grids/SpaceGrid.h"

namespace Murvex {

// Checks of the sizes a call relies on, made once per call before any work;
// each throws std::invalid_argument ("In <where>: ..."). The library and the
// Python bindings share them, so both meet the same refusal.

/// Number of points of a tensor grid with `sizes` points per dimension (0
/// without dimension); more than the int range throws, since points are
/// numbered with ints.
Eigen::Index checkedNbPoints(const Eigen::ArrayXi& sizes, const char* where);

/// Side `id` of a box: a finite lower bound `low`, a positive finite `width`
/// (named `widthName` in the message: a step, a domain size) and a finite upper
/// end low + nbWidths x width, so that every coordinate of the side is finite.
void requireBoxSide(double low, double width, int nbWidths, const char* widthName, Eigen::Index id,
                    const char* where);

/// Dimension `id` of a regular grid: a number of steps not negative, then
/// `requireBoxSide` of its lower bound and step.
void requireRegularDimension(double low, double step, int nbStep, Eigen::Index id, const char* where);

/// The arguments of a regular grid: one lower bound, one step and one number
/// of steps per dimension, each dimension as `requireRegularDimension`, and a
/// number of points in the int range. Returns `nbStep`.
const Eigen::ArrayXi& requireRegularGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                         const Eigen::ArrayXi& nbStep, const char* where);

/// Mesh `id` of a grid: at most the int range of points, each finite, strictly
/// increasing (an empty mesh passes).
void requireIncreasingMesh(const Eigen::ArrayXd& mesh, Eigen::Index id, const char* where);

/// The meshes of a general grid: none null, each as `requireIncreasingMesh`, and
/// a number of points in the int range (an empty mesh gives a grid of no point).
void requireIncreasingMeshes(const std::vector<std::shared_ptr<Eigen::ArrayXd>>& meshes, const char* where);

/// `grid.getNbPoints()` as an int; a count beyond the int range (a grid
/// written in Python may answer anything) throws, naming the method.
int nbPointsOfGrid(const SpaceGrid& grid, const char* where);

/// The iterator that the grid's `method` gave; null throws, naming the method.
GridIterator& requireIterator(const std::shared_ptr<GridIterator>& iterator, const char* method, const char* where);

/// The point number of a valid iterator, inside [0, nbPoints); otherwise
/// throws, naming "getCount".
int checkedCount(const GridIterator& iterator, int nbPoints, const char* where);

/// The coordinates of a valid iterator, one per dimension of the grid;
/// otherwise throws, naming "getCoordinate".
Eigen::ArrayXd checkedCoordinate(const GridIterator& iterator, int nbDim, const char* where);

/// `point` has one coordinate per dimension of `grid`.
void requirePointOfGrid(const SpaceGrid& grid, const Eigen::ArrayXd& point, const char* where);

/// `grid` has at least one point.
void requireNonEmptyGrid(const SpaceGrid& grid, const char* where);

/// `jump` is not negative.
void requireNonNegativeJump(int jump, const char* where);

/// `cell` holds one mesh index per dimension, each naming a mesh of `grid`.
void requireMeshOfGrid(const FullGrid& grid, const Eigen::ArrayXi& cell, const char* where);

/// `nbValues` values per function reach every point `interpolator` reads and,
/// when it was made on a grid, are one per point of that grid.
void requireValuesForInterpolator(const LinearInterpolator& interpolator, Eigen::Index nbValues, const char* where);
void requireValuesForInterpolator(const LegendreInterpolator& interpolator, Eigen::Index nbValues, const char* where);

/// The same for any interpolator: only the library's linear and Legendre
/// interpolators tell which points they read; others are taken as they are.
void requireValuesForInterpolator(const Interpolator& interpolator, Eigen::Index nbValues, const char* where);

/// `nbValues` (values or coefficients per function) is the number of points of `grid`.
void requireOneValuePerPoint(const SpaceGrid& grid, Eigen::Index nbValues, const char* where);

} // namespace Murvex
