#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "grids/InterpolatorSpectral.h"
#include "regression/kernel/GridKernelSetUp.h"

namespace Murvex {

// Queries of the kernel grid: regression of values onto the grid and back to
// the particles, and the value of a coefficient vector at the particles or at
// any point. A coefficient vector holds the grid values (row-major, axis 0
// slowest) of the normalised values, then their mean R and deviation S.
//
// Between grid points the value is the average of the 2^d corners of the
// grid cell, each weighted by the sum over the axes of 1 - (distance to the
// corner / cell width)^2, with coordinates clamped to the grid range. Corners
// of empty windows (1e30) take no weight; with none left, the nearest
// non-empty grid value is used.
//
// The dispatchers take d from the rotated particles or points and handle
// d = 1..6; any other d prints " ERROR : DIM BELOW 7" and raises
// std::invalid_argument through fatalConfigurationError.

using InterpolatorSpectralVector = std::vector<std::shared_ptr<InterpolatorSpectral>>;

/// Sums of the matrix monomials per cell (gridKernelMatrixCellSumsDim), or
/// nothing for a d outside 1..6 (the regressions then refuse the grid).
std::vector<double> gridKernelMatrixCellSums(const Eigen::ArrayXXd& rotatedParticles,
                                             const KernelArrayVector& cellBounds,
                                             const Eigen::ArrayXXi& cellOfParticles);

/// Coefficient vector of `values` (one per particle): the kernel fit of the
/// normalised values on the grid, then R and S. `rotatedParticles` is N x d;
/// `matrixCellSums`, when given, comes from gridKernelMatrixCellSums.
Eigen::ArrayXd gridKernelRegressionOnGrid(const Eigen::ArrayXXd& rotatedParticles, const Eigen::ArrayXd& values,
                                          const KernelArrayVector& mesh, const KernelArrayVector& bandwidth,
                                          const KernelArrayVector& cellBounds, const Eigen::ArrayXXi& cellOfParticles,
                                          const KernelIntArrayVector& windowStart,
                                          const KernelIntArrayVector& windowEnd, const double& diagonal,
                                          const std::vector<double>* matrixCellSums = nullptr);

/// The same fit read back at every particle, in simulation order.
Eigen::ArrayXd gridKernelRegressionAtParticles(const Eigen::ArrayXXd& rotatedParticles, const Eigen::ArrayXd& values,
                                               const KernelArrayVector& mesh, const KernelArrayVector& bandwidth,
                                               const KernelArrayVector& cellBounds,
                                               const Eigen::ArrayXXi& cellOfParticles,
                                               const KernelIntArrayVector& windowStart,
                                               const KernelIntArrayVector& windowEnd,
                                               const Eigen::ArrayXXi& sortedIndices, const double& diagonal,
                                               const std::vector<double>* matrixCellSums = nullptr);

/// Value of a coefficient vector at every particle.
Eigen::ArrayXd gridKernelReconstruction(const Eigen::ArrayXXd& rotatedParticles, const Eigen::ArrayXd& coefficients,
                                        const KernelArrayVector& mesh, const Eigen::ArrayXXi& sortedIndices);

/// Value of a coefficient vector at a point given by its d rotated coordinates.
double gridKernelValue(const Eigen::ArrayXd& rotatedPoint, const Eigen::ArrayXd& coefficients,
                       const KernelArrayVector& mesh);

/// The same with coefficient k given by coefficient(context, k), asked for
/// the few coefficients the point needs only (the corners of its cell, R and
/// S), without allocation; `rotatedPoint` holds mesh.size() coordinates.
double gridKernelValueOf(const double* rotatedPoint, const KernelArrayVector& mesh,
                         double (*coefficient)(const void* context, Eigen::Index k), const void* context);

/// The same with coefficient k given by `interpolators[k]` at `stockPoint`.
double gridKernelAValue(const Eigen::ArrayXd& rotatedPoint, const KernelArrayVector& mesh,
                        const Eigen::ArrayXd& stockPoint, const InterpolatorSpectralVector& interpolators);

/// Per-dimension members (Dim = d). Grid values are the first prod n_k
/// coefficients; the results are in normalised units (before S and R).

/// Grid values at every particle; the grid interval of each particle is found
/// by one sweep per axis in rank order (`sortedIndices`, N x at least d).
template <int Dim>
Eigen::ArrayXd locateParticlesDim(const Eigen::ArrayXXd& rotatedParticles, const double* gridValues,
                                  const KernelArrayVector& mesh, const Eigen::ArrayXXi& sortedIndices);

/// Grid values at a point (d rotated coordinates), by bisection per axis.
template <int Dim>
double gridKernelValueDim(const double* point, const double* gridValues, const KernelArrayVector& mesh);

/// Corner-weighted value in the grid cell given by one interval per axis.
template <int Dim>
double gridCellValueDim(const double* point, const double* gridValues, const KernelArrayVector& mesh,
                        const int* nbPoints, const int* intervals);

/// As gridKernelValueDim with the grid values read from the interpolators at the stock point.
template <int Dim>
double gridKernelAValueDim(const double* point, const KernelArrayVector& mesh, const Eigen::ArrayXd& stockPoint,
                           const InterpolatorSpectralVector& interpolators);

} // namespace Murvex
