#pragma once

#include <Eigen/Dense>

namespace Murvex {

class SpaceGrid;

/// One function held on a grid (built from its nodal values) and evaluated
/// at any point. It keeps a non-owning pointer to its grid: whoever keeps the
/// interpolator keeps the grid alive. An interpolator restored from an archive
/// has no grid until `setGrid` is called.
class InterpolatorSpectral {
public:
    virtual ~InterpolatorSpectral() {}

    /// Value of the held function at `point`.
    virtual double apply(const Eigen::ArrayXd& point) const = 0;

    /// Attaches the grid on which the held values are defined (not owned).
    virtual void setGrid(const SpaceGrid* grid) = 0;
};

} // namespace Murvex
