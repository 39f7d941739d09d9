#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

namespace Murvex {

// Set-up of the kernel grid of LocalGridKernelRegression: sizes of the grid on
// the principal axes, kernel windows, half-widths and the cells that cut every
// axis. Notation: N particles, D principal axes, d kept axes.

using KernelArrayVector = std::vector<std::shared_ptr<Eigen::ArrayXd>>;
using KernelIntArrayVector = std::vector<std::shared_ptr<Eigen::ArrayXi>>;

/// Grid-point counts, window sizes and number of kept axes.
struct GridKernelSizes {
    Eigen::ArrayXi nbPoints; ///< one count per singular value; the first nbAxes are used
    Eigen::ArrayXi windows;  ///< particles per window on each kept axis (odd, 1 to N)
    int nbAxes = 0;          ///< d, at least 1
};

/// Cells of one axis and the cell window of every grid point.
struct GridKernelAxisCells {
    Eigen::ArrayXd bounds;      ///< c + 1 cell bounds
    Eigen::ArrayXi windowStart; ///< first cell of the window of each grid point
    Eigen::ArrayXi windowEnd;   ///< one past the last cell of the window of each grid point
};

/// Chooses d, the grid-point counts and the windows from the singular values
/// (non-increasing), and cuts `rotatedParticles` (N x D) to its first d
/// columns. Trailing axes are dropped while their rounded count is not at
/// least 2 (NaN included); one axis always stays, with at least 2 points.
/// Throws std::invalid_argument when the grid would have more points than an
/// int coefficient index allows.
GridKernelSizes gridKernelMeshSizes(Eigen::ArrayXXd& rotatedParticles, const Eigen::ArrayXd& singularValues,
                                    double bandwidthProportion, double gridCoefficient);

/// Kernel half-width at every rank of the sorted coordinates `sorted` for
/// windows of `window` particles: halfway between the farthest particle of the
/// window and the nearest one outside it; the range of the axis when the
/// window holds every particle. All coordinates equal (zero range) gives 1, so
/// the windows keep their particles.
Eigen::ArrayXd gridKernelHalfWidths(const Eigen::Ref<const Eigen::ArrayXd>& sorted, const int& window);

/// The same at the ranks `ranks` only (non-decreasing): entry t is the
/// half-width at rank ranks(t), in one pass over the window positions.
Eigen::ArrayXd gridKernelHalfWidthsAt(const Eigen::Ref<const Eigen::ArrayXd>& sorted, const int& window, const Eigen::ArrayXi& ranks);

/// Cuts an axis into cells at the edges [z - a, z + a) of every grid point
/// (`mesh` z, `halfWidths` a) so that each window is a range of whole cells.
/// Every one of the 2n edges is visited; a window end is never below its start.
GridKernelAxisCells gridKernelCells(const Eigen::Ref<const Eigen::ArrayXd>& sorted, const Eigen::ArrayXd& mesh,
                                    const Eigen::ArrayXd& halfWidths);

/// Fills, for every kept axis k (column of `sortedCoordinates`, N x d), the
/// grid, the half-widths at the grid points, the cell bounds, the windows and
/// column k of `cellOfParticles` (N rows), replacing the entries of the
/// vectors by new arrays. An axis whose window holds all N particles (a
/// capped one) is a single cell in every window.
void gridKernelBuildGrid(const Eigen::Ref<const Eigen::ArrayXXd>& sortedCoordinates, const Eigen::ArrayXXi& sortedIndices,
                         const Eigen::ArrayXi& nbPoints, const Eigen::ArrayXi& windows, KernelArrayVector& mesh,
                         KernelArrayVector& bandwidth, KernelArrayVector& cellBounds,
                         KernelIntArrayVector& windowStart, KernelIntArrayVector& windowEnd,
                         Eigen::ArrayXXi& cellOfParticles);

} // namespace Murvex
