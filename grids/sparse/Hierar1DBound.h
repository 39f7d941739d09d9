#pragma once

#include <Eigen/Dense>

#include "grids/sparse/HierarDehierar.h"
#include "grids/sparse/SparseDataSet.h"
#include "grids/sparse/SparseHierarWorkspaceDetail.h"

namespace Murvex {

/// One-dimensional hierarchization of degree `Degree` (1 linear, 2 quadratic,
/// 3 cubic) along the lines of a grid with boundary points. Holds no data.
template <int Degree>
class Hierar1DBound : public HierarDehierarBound {
public:
    static constexpr bool kWithBoundary = true;

    /// Transforms the line along direction `d` through the point `node`
    /// (level 1 and position 1 in d), walked by the tables: nodal values of
    /// `in` become surpluses in `out` (the same array may be passed twice).
    /// The two boundary points keep their values; a line missing a boundary
    /// point is left unchanged. Adds the points reached to `count`
    /// (`HierarLines::visit` refuses tables that do not match the data set).
    template <class Values>
    void hierarchizeLine(int node, unsigned int d, const detail::HierarLines& lines, const Values& in, Values& out,
                         detail::HierarWorkspace<Values>& work, long long& count) const;
};

using Hierar1DLinBound = Hierar1DBound<1>;
using Hierar1DQuadBound = Hierar1DBound<2>;
using Hierar1DCubicBound = Hierar1DBound<3>;

} // namespace Murvex
