#pragma once

#include <Eigen/Dense>

#include "grids/sparse/HierarDehierar.h"
#include "grids/sparse/SparseDataSet.h"
#include "grids/sparse/SparseHierarWorkspaceDetail.h"

namespace Murvex {

/// One-dimensional hierarchization of degree `Degree` along the lines of a
/// grid without boundary points: the missing boundary neighbours are
/// extrapolated from the line, and the degree is lowered next to the ends of
/// each level. Holds no data.
template <int Degree>
class Hierar1DNoBound : public HierarDehierarNoBound {
public:
    static constexpr bool kWithBoundary = false;

    /// Transforms the line along direction `d` through the point `node`
    /// (level 1 and position 0 in d), as `Hierar1DBound::hierarchizeLine` does.
    template <class Values>
    void hierarchizeLine(int node, unsigned int d, const detail::HierarLines& lines, const Values& in, Values& out,
                         detail::HierarWorkspace<Values>& work, long long& count) const;
};

using Hierar1DLinNoBound = Hierar1DNoBound<1>;
using Hierar1DQuadNoBound = Hierar1DNoBound<2>;
using Hierar1DCubicNoBound = Hierar1DNoBound<3>;

} // namespace Murvex
