/*
 * Turns the nodal values of one line into hierarchical surpluses by walking its tree of sons depth
 * first. hierarchizeLine loads the two boundary values into work slots and starts stepBound at
 * level 1; each step loads its point, writes the surplus, then hands slot numbers down to its
 * sons. Ancestors are read back from the workspace, not from the arrays, which is why in and out
 * may be the same array.
 */
#include "grids/sparse/Hierar1DBound.h"

namespace Murvex {

namespace {

using detail::HierarLines;
using detail::HierarSlots;
using detail::HierarWorkspace;

/// Writes the surplus of point n (level l and position i along d) and
/// recurses into its two sons along d. The slots name the input values of its
/// two hierarchical neighbours and the linear surpluses of its father and grandfather.
template <int Degree, class Values>
void stepBound(int n, int l, unsigned int i, unsigned int d, const HierarLines& lines, const Values& in, Values& out,
               HierarWorkspace<Values>& work, long long& count, int left, int right, int fatherLinear,
               int grandFatherLinear) {
    if (n < 0) {
        return;
    }
    lines.visit(l, count);
    const int value = HierarSlots::value(l);
    const int linear = HierarSlots::linear(l);
    detail::loadLinear(work, in, n, l, left, right);
    // The rule rises with the level up to Degree, because level 1 has no father and level 2 no
    // grandfather: with Degree 3, levels 1, 2 and 3 use the linear, quadratic and cubic rule.
    if (Degree == 1 || l == 1) {
        HierarWorkspace<Values>::out(out, n) = work.slot(linear);
    } else if (Degree == 2 || l == 2) {
        detail::storeQuadratic(work, out, n, l, fatherLinear);
    } else {
        detail::storeCubic(work, out, n, l, i, fatherLinear, grandFatherLinear);
    }
    const std::array<int, 2> sons = lines.son(n, d);
    // Position 1 of level 1 has sons 0 and 1; deeper, position i has sons 2i and 2i + 1, so 1
    // leads to 2 and 3.
    const unsigned int firstSon = (l == 1) ? 0U : 2 * i;
    // This point is the right neighbour of its first son and the left neighbour of its second. Its
    // slots outlast the first subtree, since deeper steps use those of their own levels.
    stepBound<Degree>(sons[0], l + 1, firstSon, d, lines, in, out, work, count, left, value, linear, fatherLinear);
    stepBound<Degree>(sons[1], l + 1, firstSon + 1, d, lines, in, out, work, count, value, right, linear,
                      fatherLinear);
}

} // namespace

template <int Degree>
template <class Values>
void Hierar1DBound<Degree>::hierarchizeLine(int node, unsigned int d, const HierarLines& lines, const Values& in,
                                            Values& out, HierarWorkspace<Values>& work, long long& count) const {
    const std::array<int, 2> boundaries = (*lines.neighbours)(node, d);
    if (boundaries[0] < 0 || boundaries[1] < 0) {
        return;
    }
    work.slot(HierarSlots::kLeftBoundary) = HierarWorkspace<Values>::in(in, boundaries[0]);
    work.slot(HierarSlots::kRightBoundary) = HierarWorkspace<Values>::in(in, boundaries[1]);
    stepBound<Degree>(node, 1, 1U, d, lines, in, out, work, count, HierarSlots::kLeftBoundary,
                      HierarSlots::kRightBoundary, HierarSlots::kZero, HierarSlots::kZero);
}

#define MURVEX_HIERAR1D_BOUND(DEGREE, VALUES)                                                                          \
    template void Hierar1DBound<DEGREE>::hierarchizeLine<VALUES>(int, unsigned int, const HierarLines&, const VALUES&, \
                                                                 VALUES&, HierarWorkspace<VALUES>&, long long&) const;
// The template bodies are visible only here, so a degree or array type missing from this list
// fails to link.
MURVEX_HIERAR1D_BOUND(1, Eigen::ArrayXd)
MURVEX_HIERAR1D_BOUND(2, Eigen::ArrayXd)
MURVEX_HIERAR1D_BOUND(3, Eigen::ArrayXd)
MURVEX_HIERAR1D_BOUND(1, Eigen::ArrayXXd)
MURVEX_HIERAR1D_BOUND(2, Eigen::ArrayXXd)
MURVEX_HIERAR1D_BOUND(3, Eigen::ArrayXXd)
#undef MURVEX_HIERAR1D_BOUND

} // namespace Murvex
