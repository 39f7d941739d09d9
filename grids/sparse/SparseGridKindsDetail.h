#pragma once

#include "grids/sparse/Hierar1DBound.h"
#include "grids/sparse/Hierar1DNoBound.h"
#include "grids/sparse/SparseGridBoundIterator.h"
#include "grids/sparse/SparseGridHierarOnePoint.h"
#include "grids/sparse/SparseGridNoBoundIterator.h"

namespace Murvex {
namespace detail {

/// What distinguishes the grid with boundary points from the grid without in
/// the operations they share: iterator, line policies of each degree, and
/// one-point functors of each degree, and whether level 1 holds boundary points.
struct SparseBoundKind {
    using Iterator = SparseGridBoundIterator;
    using Lin = Hierar1DLinBound;
    using Quad = Hierar1DQuadBound;
    using Cubic = Hierar1DCubicBound;
    template <class Value, class Values>
    using OnePointLin = SparseGridHierarOnePointLinBound<Value, Values>;
    template <class Value, class Values>
    using OnePointQuad = SparseGridHierarOnePointQuadBound<Value, Values>;
    template <class Value, class Values>
    using OnePointCubic = SparseGridHierarOnePointCubicBound<Value, Values>;
    static constexpr bool kWithBoundary = true;
    static constexpr const char* kName = "SparseSpaceGridBound";
};

struct SparseNoBoundKind {
    using Iterator = SparseGridNoBoundIterator;
    using Lin = Hierar1DLinNoBound;
    using Quad = Hierar1DQuadNoBound;
    using Cubic = Hierar1DCubicNoBound;
    template <class Value, class Values>
    using OnePointLin = SparseGridHierarOnePointLinNoBound<Value, Values>;
    template <class Value, class Values>
    using OnePointQuad = SparseGridHierarOnePointQuadNoBound<Value, Values>;
    template <class Value, class Values>
    using OnePointCubic = SparseGridHierarOnePointCubicNoBound<Value, Values>;
    static constexpr bool kWithBoundary = false;
    static constexpr const char* kName = "SparseSpaceGridNoBound";
};

} // namespace detail
} // namespace Murvex
