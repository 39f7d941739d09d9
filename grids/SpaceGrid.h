#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "grids/GridIterator.h"
#include "grids/Interpolator.h"
#include "grids/InterpolatorSpectral.h"

namespace Murvex {

/// A set of points in the space of controlled states, numbered 0 to N-1.
/// A function on the grid is an `Eigen::ArrayXd` of N values (point k at
/// index k); several functions are an `Eigen::ArrayXXd` with one row per
/// function and one column per point. Grids are immutable after construction
/// and every operation may be called from several threads at once.
class SpaceGrid {
public:
    virtual ~SpaceGrid() {}

    /// Number of points (0 for an empty grid).
    virtual size_t getNbPoints() const = 0;

    /// New iterator over all points, standing on the first point of the walk.
    virtual std::shared_ptr<GridIterator> getGridIterator() const = 0;

    /// As `getGridIterator`, then moved forward by `jump` points (invalid if
    /// fewer remain). Thread t of T takes `getGridIteratorInc(t)` and advances
    /// with `nextInc(T)`.
    virtual std::shared_ptr<GridIterator> getGridIteratorInc(const int& jump) const = 0;

    /// Interpolator fixed at `point` (length d), reusable for any value array.
    virtual std::shared_ptr<Interpolator> createInterpolator(const Eigen::ArrayXd& point) const = 0;

    /// The function with these nodal values (one per point); it points back to
    /// this grid without owning it.
    virtual std::shared_ptr<InterpolatorSpectral> createInterpolatorSpectral(const Eigen::ArrayXd& values) const = 0;

    /// Dimension of the points.
    virtual int getDimension() const = 0;

    /// Per dimension, the lower and upper end of the domain.
    virtual std::vector<std::array<double, 2>> getExtremeValues() const = 0;

    /// Whether `point` lies strictly inside the domain (within the grid's tolerance).
    virtual bool isStrictlyInside(const Eigen::ArrayXd& point) const = 0;

    /// Whether `point` lies inside the domain or on its boundary (within the grid's tolerance).
    virtual bool isInside(const Eigen::ArrayXd& point) const = 0;

    /// Clamps each coordinate of `point` in place into its dimension's domain.
    virtual void truncatePoint(Eigen::ArrayXd& point) const = 0;
};

} // namespace Murvex
