#pragma once

#include <Eigen/Dense>

#include "grids/FullGrid.h"
#include "grids/InterpolatorSpectral.h"

namespace Murvex {

/// A function held by its nodal values on a regular or general grid and
/// evaluated anywhere by multilinear interpolation. Keeps a non-owning pointer
/// to the grid: whoever keeps the interpolator keeps the grid alive. The
/// stored form is the values alone; a restored interpolator gets its grid
/// through `setGrid`. Immutable once the grid is attached; safe to share
/// between threads.
class LinearInterpolatorSpectral : public InterpolatorSpectral {
public:
    /// Keeps the grid pointer and a copy of the values (one per grid point).
    LinearInterpolatorSpectral(const FullGrid* grid, const Eigen::ArrayXd& values) : m_grid(grid), m_values(values) {}

    /// Reader form: no grid until `setGrid`.
    explicit LinearInterpolatorSpectral(const Eigen::ArrayXd& values) : m_values(values) {}

    /// Value at `point`; throws std::runtime_error when no full grid is attached.
    double apply(const Eigen::ArrayXd& point) const override;

    /// Attaches `grid`; a grid that is not a full grid leaves none attached.
    void setGrid(const SpaceGrid* grid) override { m_grid = dynamic_cast<const FullGrid*>(grid); }

    const Eigen::ArrayXd& getValues() const { return m_values; }

    /// The attached grid (not owned), null before `setGrid`.
    const FullGrid* getGrid() const { return m_grid; }

private:
    const FullGrid* m_grid = nullptr;
    Eigen::ArrayXd m_values;
};

} // namespace Murvex
