/*
 * Computes hierarchical surpluses along a line that has no boundary points, in one depth-first
 * walk from the root. Each step of stepNoBound loads its point, writes a surplus by a rule that
 * depends on level and position, then chooses the neighbour slots, father slot and cubic flag its
 * two sons will use. Where a son would need a boundary value, the step supplies a substitute from
 * values already in the workspace.
 */
#include "grids/sparse/Hierar1DNoBound.h"

#include "grids/sparse/SparseGeometry.h"

namespace Murvex {

namespace {

using detail::HierarLines;
using detail::HierarSlots;
using detail::HierarWorkspace;

/// Writes the surplus of point n (level l and position i along d) and
/// recurses into its sons along d. `cubic` is set once an ancestor lies two positions or more
/// away from both ends of its level: from there on the cubic rule applies.
template <int Degree, class Values>
void stepNoBound(int n, int l, unsigned int i, unsigned int d, const HierarLines& lines, const Values& in,
                 Values& out, HierarWorkspace<Values>& work, long long& count, int left, int right, int fatherLinear,
                 int grandFatherLinear, bool cubic) {
    if (n < 0) {
        return;
    }
    lines.visit(l, count);
    const unsigned int last = sparseLastPosition(l);
    const int value = HierarSlots::value(l);
    const int linear = HierarSlots::linear(l);
    const int extrapolated = HierarSlots::extrapolated(l);
    detail::loadLinear(work, in, n, l, left, right);
    // The root keeps its nodal value as surplus: it has no neighbours to subtract.
    if (l == 1) {
        HierarWorkspace<Values>::out(out, n) = work.slot(value);
    } else if (Degree == 1) {
        HierarWorkspace<Values>::out(out, n) = work.slot(linear);
    } else if (Degree == 2 || !cubic) {
        detail::storeQuadratic(work, out, n, l, fatherLinear);
    } else {
        detail::storeCubic(work, out, n, l, i, fatherLinear, grandFatherLinear);
    }

    const bool atEnd = (l == 1) || i == 0 || i == last;
    int firstLeft = left;
    int firstRight = value;
    int secondLeft = value;
    int secondRight = right;
    // Tested before i == 0, which the root also satisfies: its right slot is only the zero slot,
    // so nothing can be extrapolated from it. Both sons get the root's value on both sides, a
    // constant continuation.
    if (l == 1) {
        firstLeft = value;
        secondRight = value;
    } else if (i == 0) {
        // Continues the straight line through this point and its right neighbour to the left end:
        // values 3 and 5 give 2 * 3 - 5 = 1. It reads slots because the input may already be
        // overwritten by surpluses.
        work.slot(extrapolated) = 2. * work.slot(value) - work.slot(right);
        firstLeft = extrapolated;
    } else if (i == last) {
        work.slot(extrapolated) = 2. * work.slot(value) - work.slot(left);
        secondRight = extrapolated;
    }
    // Sons of an end point receive the zero slot as father, so this point's linear surplus does
    // not enter their higher-degree correction; it also reaches their own sons as grandfather.
    const int sonsFather = atEnd ? HierarSlots::kZero : linear;
    // Applies to the sons, not to this point, and stays set for the whole subtree. If last is 7 at
    // level 4, positions 2 to 5 switch it on. Writing i + 1 != last avoids the unsigned wrap of
    // last - 1 at 0.
    const bool sonsCubic = cubic || (Degree == 3 && l >= 3 && i != 1 && i + 1 != last && !atEnd);

    const std::array<int, 2> sons = lines.son(n, d);
    stepNoBound<Degree>(sons[0], l + 1, 2 * i, d, lines, in, out, work, count, firstLeft, firstRight, sonsFather,
                        fatherLinear, sonsCubic);
    stepNoBound<Degree>(sons[1], l + 1, 2 * i + 1, d, lines, in, out, work, count, secondLeft, secondRight,
                        sonsFather, fatherLinear, sonsCubic);
}

} // namespace

template <int Degree>
template <class Values>
void Hierar1DNoBound<Degree>::hierarchizeLine(int node, unsigned int d, const HierarLines& lines, const Values& in,
                                              Values& out, HierarWorkspace<Values>& work, long long& count) const {
    // Reads no neighbour table, as hierarchizeDataSet passes a null one for this policy.
    stepNoBound<Degree>(node, 1, 0U, d, lines, in, out, work, count, HierarSlots::kZero, HierarSlots::kZero,
                        HierarSlots::kZero, HierarSlots::kZero, false);
}

#define MURVEX_HIERAR1D_NOBOUND(DEGREE, VALUES)                                                                        \
    template void Hierar1DNoBound<DEGREE>::hierarchizeLine<VALUES>(int, unsigned int, const HierarLines&,             \
                                                                   const VALUES&, VALUES&, HierarWorkspace<VALUES>&, \
                                                                   long long&) const;
MURVEX_HIERAR1D_NOBOUND(1, Eigen::ArrayXd)
MURVEX_HIERAR1D_NOBOUND(2, Eigen::ArrayXd)
MURVEX_HIERAR1D_NOBOUND(3, Eigen::ArrayXd)
MURVEX_HIERAR1D_NOBOUND(1, Eigen::ArrayXXd)
MURVEX_HIERAR1D_NOBOUND(2, Eigen::ArrayXXd)
MURVEX_HIERAR1D_NOBOUND(3, Eigen::ArrayXXd)
#undef MURVEX_HIERAR1D_NOBOUND

} // namespace Murvex
