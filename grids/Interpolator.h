#pragma once

#include <Eigen/Dense>

namespace Murvex {

/// Interpolates, at one point fixed at construction, any function given by its
/// values on the grid (nodal values on full grids, hierarchical surpluses on
/// sparse grids). Immutable after construction; safe to share between threads.
class Interpolator {
public:
    virtual ~Interpolator() {}

    /// Interpolated value at the interpolator's point; `values` holds one entry
    /// per grid point, point k at index k.
    virtual double apply(const Eigen::ArrayXd& values) const = 0;

    /// One interpolated value per function; `values` holds one row per function
    /// and one column per grid point. Entry f equals `apply` of row f.
    virtual Eigen::ArrayXd applyVec(const Eigen::ArrayXXd& values) const = 0;
};

} // namespace Murvex
