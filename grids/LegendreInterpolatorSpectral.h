#pragma once

#include <string>

#include <Eigen/Dense>

#include "grids/InterpolatorSpectral.h"

namespace Murvex {

class RegularLegendreGrid;

/// A function held on a Legendre grid as the Legendre expansion of each mesh:
/// coefficients (W modes x M meshes, M = prod n_j numbered dimension 0
/// fastest), the mode table (d x W: column q is the local multi-index, that is
/// the degree per dimension, of mode q) and the smallest and largest nodal
/// value of each mesh. `apply` evaluates the expansion of the mesh holding the
/// point (extrapolating outside the grid) and keeps the result within that
/// mesh's nodal range. Keeps a non-owning pointer to its grid: whoever keeps
/// the interpolator keeps the grid alive. Immutable once the grid is attached;
/// safe to share between threads.
class LegendreInterpolatorSpectral : public InterpolatorSpectral {
public:
    /// Converts the nodal values (one per grid point) mesh by mesh. Throws
    /// std::invalid_argument for a grid the Legendre interpolators do not work
    /// on (see LegendreInterpolator) or values of another length.
    LegendreInterpolatorSpectral(const RegularLegendreGrid* grid, const Eigen::ArrayXd& values);

    /// Reader form: copies the arrays; no grid until `setGrid`. Throws
    /// std::invalid_argument when the mode table has another number of columns
    /// than the coefficients have rows, a degree outside 0 to 10, or the minima
    /// or maxima are not one per coefficient column.
    LegendreInterpolatorSpectral(const Eigen::ArrayXXd& coefficients, const Eigen::ArrayXXi& modes,
                                 const Eigen::ArrayXd& minima, const Eigen::ArrayXd& maxima);

    /// Value at `point`. Throws std::runtime_error when no grid is attached
    /// and std::invalid_argument for a point of another dimension.
    double apply(const Eigen::ArrayXd& point) const override;

    /// Attaches `grid` when it is a Legendre grid that fits the arrays (see
    /// `checkGrid`); any other grid leaves none attached.
    void setGrid(const SpaceGrid* grid) override;

    /// Throws std::invalid_argument unless `grid` is a Legendre grid the
    /// interpolators work on, of the mode table's dimension, with as many modes
    /// per mesh and meshes as the coefficients and degrees within its own.
    void checkGrid(const SpaceGrid* grid) const;

    /// Dimensions whose polynomial values `apply` keeps on the stack.
    static constexpr int kLocateOnStackDimensions = 8;
    /// Polynomial values per dimension in the arrays of `locate` and `valueAt`.
    static constexpr int kLegendreValuesPerDimension = 11;

    /// `apply` in two halves, so that one location serves every function on
    /// the same grid: `locate` writes the Legendre values of `point` (one
    /// coordinate per dimension), kLegendreValuesPerDimension per dimension,
    /// and returns its mesh; `valueAt` is then the value at that point (the
    /// attached grid being `grid`), without allocation.
    static int locate(const RegularLegendreGrid& grid, const Eigen::ArrayXd& point, double* legendre);
    double valueAt(const double* legendre, int mesh) const;

    /// The attached grid (not owned), null before `setGrid`.
    const RegularLegendreGrid* getGrid() const { return m_grid; }

    const Eigen::ArrayXXd& getCoefficients() const { return m_coefficients; }
    const Eigen::ArrayXXi& getModes() const { return m_modes; }
    const Eigen::ArrayXd& getMinima() const { return m_minima; }
    const Eigen::ArrayXd& getMaxima() const { return m_maxima; }

private:
    /// Empty when `grid` fits, else what is wrong.
    std::string mismatchWith(const SpaceGrid* grid) const;
    /// Whether column q of the mode table is the multi-index of q (dimension 0
    /// fastest, each dimension up to its highest degree), as the building
    /// constructor makes it; `apply` then sums dimension by dimension.
    bool modesAreCanonical();
    /// Sum over the modes of dimensions 0 .. id, from mode `offset` on, of the
    /// products of `legendre` (11 values per dimension) and coefficients.
    double contract(const double* legendre, const double* coefficients, int id, int offset) const;

    const RegularLegendreGrid* m_grid = nullptr;
    Eigen::ArrayXXd m_coefficients;
    Eigen::ArrayXXi m_modes;
    Eigen::ArrayXd m_minima;
    Eigen::ArrayXd m_maxima;
    bool m_canonical = false;
    Eigen::ArrayXi m_modeStrides; ///< with a canonical table: stride of each dimension among the modes
};

} // namespace Murvex
