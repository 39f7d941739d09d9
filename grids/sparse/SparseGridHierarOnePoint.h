#pragma once

#include <Eigen/Dense>

#include "grids/sparse/SparseDataSet.h"

namespace Murvex {

namespace detail {
/// Surplus of one point of a sparse grid (with or without boundary points, of
/// degree 1 to 3), from the nodal values of the point and of its ancestors:
/// the one-dimensional steps of directions 0 to d - 1, each recursing into the
/// lower directions. `Value` is double (values one per point) or
/// Eigen::ArrayXd (values one column per point). Throws std::invalid_argument
/// when an ancestor the recursion needs is missing from the data set.
template <bool WithBoundary, int Degree, class Value, class Values>
Value hierarchizeOnePoint(const LevelIndex& level, const PositionIndex& position, const LevelPointMap& dataSet,
                          const Values& nodal);
} // namespace detail

/// One-point hierarchization functors; they hold no data.
class SparseGridHierarOnePoint {
public:
    virtual ~SparseGridHierarOnePoint() {}
};

class SparseGridHierarOnePointBound : public SparseGridHierarOnePoint {};
class SparseGridHierarOnePointNoBound : public SparseGridHierarOnePoint {};

/// Surplus of the point (level, position) of a grid of the functor's kind and
/// degree; `Value`/`Values` are double/Eigen::ArrayXd or Eigen::ArrayXd/Eigen::ArrayXXd.
#define MURVEX_ONE_POINT_FUNCTOR(NAME, BASE, BOUND, DEGREE)                                                           \
    template <class Value, class Values>                                                                               \
    class NAME : public BASE {                                                                                         \
    public:                                                                                                            \
        Value operator()(const LevelIndex& level, const PositionIndex& position, const LevelPointMap& dataSet,        \
                         const Values& nodal) const {                                                                  \
            return detail::hierarchizeOnePoint<BOUND, DEGREE, Value, Values>(level, position, dataSet, nodal);        \
        }                                                                                                              \
    };
MURVEX_ONE_POINT_FUNCTOR(SparseGridHierarOnePointLinBound, SparseGridHierarOnePointBound, true, 1)
MURVEX_ONE_POINT_FUNCTOR(SparseGridHierarOnePointQuadBound, SparseGridHierarOnePointBound, true, 2)
MURVEX_ONE_POINT_FUNCTOR(SparseGridHierarOnePointCubicBound, SparseGridHierarOnePointBound, true, 3)
MURVEX_ONE_POINT_FUNCTOR(SparseGridHierarOnePointLinNoBound, SparseGridHierarOnePointNoBound, false, 1)
MURVEX_ONE_POINT_FUNCTOR(SparseGridHierarOnePointQuadNoBound, SparseGridHierarOnePointNoBound, false, 2)
MURVEX_ONE_POINT_FUNCTOR(SparseGridHierarOnePointCubicNoBound, SparseGridHierarOnePointNoBound, false, 3)
#undef MURVEX_ONE_POINT_FUNCTOR

} // namespace Murvex
