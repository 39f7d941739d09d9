#pragma once

#include <Eigen/Dense>

#include "grids/InterpolatorSpectral.h"

namespace Murvex {

class SparseSpaceGrid;

/// A function held on a sparse grid by its hierarchical surpluses and
/// evaluated anywhere. Keeps a non-owning pointer to the grid: whoever keeps
/// the interpolator keeps the grid alive. The stored form is the surpluses
/// alone; a restored interpolator gets its grid through `setGrid`. Safe to
/// share between threads once the grid is attached.
class SparseInterpolatorSpectral : public InterpolatorSpectral {
public:
    /// Keeps the grid pointer and hierarchizes a copy of the nodal values (one
    /// per grid point) with the grid's `toHierarchize`.
    SparseInterpolatorSpectral(const SparseSpaceGrid* grid, const Eigen::ArrayXd& values);

    /// Reader form: copies the surpluses as they are; no grid until `setGrid`.
    explicit SparseInterpolatorSpectral(const Eigen::ArrayXd& surplus) : m_surplus(surplus) {}

    /// Value at `point`, as a new interpolator of the grid gives it; throws
    /// std::runtime_error when no sparse grid is attached.
    double apply(const Eigen::ArrayXd& point) const override;

    /// Attaches `grid`; a grid that is not a sparse grid leaves none attached.
    void setGrid(const SpaceGrid* grid) override;

    const Eigen::ArrayXd& getSurplus() const { return m_surplus; }

    /// The attached grid (not owned), null before `setGrid`.
    const SparseSpaceGrid* getGrid() const { return m_grid; }

private:
    const SparseSpaceGrid* m_grid = nullptr;
    Eigen::ArrayXd m_surplus;
};

} // namespace Murvex
