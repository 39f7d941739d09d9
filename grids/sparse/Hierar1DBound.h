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

    /// Transforms the line along direction `d` through the node (level 1 and
    /// position 1 in d) given by `level` and `position`, whose level is
    /// `entry`: nodal values of `in` become surpluses in `out` (the same array
    /// may be passed twice). The two boundary points keep their values; a line
    /// missing its node or a boundary point is left unchanged. `level` and
    /// `position` are restored on return.
    template <class Values>
    void hierarchizeLine(LevelIndex& level, PositionIndex& position, const LevelPointMap::const_iterator& entry,
                         const unsigned int& d, const LevelPointMap& dataSet, const Values& in, Values& out,
                         detail::HierarWorkspace<Values>& work) const;
};

using Hierar1DLinBound = Hierar1DBound<1>;
using Hierar1DQuadBound = Hierar1DBound<2>;
using Hierar1DCubicBound = Hierar1DBound<3>;

} // namespace Murvex
