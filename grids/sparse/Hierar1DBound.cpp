/*
 * Turns the nodal values along one line of a grid with boundary points into surpluses by walking
 * down the binary tree of the line's points. hierarchizeLine first puts the two boundary values
 * into workspace slots; stepBound then treats a point before its sons and hands each son slot
 * numbers instead of values. A father's input value and linear surplus thus stay readable in the
 * slots of its level after its output entry has been written, which is what lets input and output
 * be one array.
 */
#include "grids/sparse/Hierar1DBound.h"

namespace Murvex {

namespace {

using detail::HierarSlots;
using detail::HierarWorkspace;

/// Writes the surplus of the point of `entry` at `position` and recurses into
/// its two sons along d. The slots name the input values of its two
/// hierarchical neighbours and the linear surpluses of its father and grandfather.
template <int Degree, class Values>
void stepBound(LevelIndex& level, PositionIndex& position, LevelPointMap::const_iterator entry, unsigned int d,
               const LevelPointMap& dataSet, const Values& in, Values& out, HierarWorkspace<Values>& work, int left,
               int right, int fatherLinear, int grandFatherLinear) {
    // The sons' level entry arrives here without a test against end(), so this lookup has to come
    // before any other use of the entry; a negative number ends the branch.
    const int n = detail::findLinePoint(entry, dataSet, position);
    if (n < 0) {
        return;
    }
    const int l = level(d);
    const unsigned int i = position(d);
    const int value = HierarSlots::value(l);
    const int linear = HierarSlots::linear(l);
    detail::loadLinear(work, in, n, l, left, right);
    // Degree 3 still takes the quadratic rule at level 2: the father there is the centre, whose
    // shape is quadratic in the cubic basis too, and there is no grandfather yet.
    if (Degree == 1 || l == 1) {
        HierarWorkspace<Values>::out(out, n) = work.slot(linear);
    } else if (Degree == 2 || l == 2) {
        detail::storeQuadratic(work, out, n, l, fatherLinear);
    } else {
        detail::storeCubic(work, out, n, l, i, fatherLinear, grandFatherLinear);
    }

    ++level(d);
    const LevelPointMap::const_iterator sons = dataSet.find(level);
    // The centre has position 1 but its sons are 0 and 1 at level 2, so doubling starts only below
    // that: position 1 of level 2 has sons 2 and 3 at level 3.
    const unsigned int firstSon = (l == 1) ? 0U : 2 * i;
    position(d) = firstSon;
    stepBound<Degree>(level, position, sons, d, dataSet, in, out, work, left, value, linear, fatherLinear);
    position(d) = firstSon + 1;
    stepBound<Degree>(level, position, sons, d, dataSet, in, out, work, value, right, linear, fatherLinear);
    position(d) = i;
    --level(d);
}

/// Slot `slot` gets the input value of the point of the node's level at position `boundary` along d.
template <class Values>
bool loadBoundary(PositionIndex& position, const LevelPointMap::const_iterator& entry, unsigned int d,
                  unsigned int boundary, const Values& in, HierarWorkspace<Values>& work, int slot) {
    position(d) = boundary;
    const PositionPointMap::const_iterator point = entry->second.find(position);
    if (point == entry->second.end()) {
        return false;
    }
    work.slot(slot) = HierarWorkspace<Values>::in(in, static_cast<int>(point->second));
    return true;
}

} // namespace

template <int Degree>
template <class Values>
void Hierar1DBound<Degree>::hierarchizeLine(LevelIndex& level, PositionIndex& position,
                                            const LevelPointMap::const_iterator& entry, const unsigned int& d,
                                            const LevelPointMap& dataSet, const Values& in, Values& out,
                                            HierarWorkspace<Values>& work) const {
    const unsigned int node = position(d);
    const bool hasBoundaries = loadBoundary(position, entry, d, 0U, in, work, HierarSlots::kLeftBoundary) &&
                               loadBoundary(position, entry, d, 2U, in, work, HierarSlots::kRightBoundary);
    // Both lookups move position(d), so the centre's position is put back before the descent and
    // also when a boundary point is missing.
    position(d) = node;
    if (hasBoundaries) {
        stepBound<Degree>(level, position, entry, d, dataSet, in, out, work, HierarSlots::kLeftBoundary,
                          HierarSlots::kRightBoundary, HierarSlots::kZero, HierarSlots::kZero);
    }
}

#define MURVEX_HIERAR1D_BOUND(DEGREE, VALUES)                                                                          \
    template void Hierar1DBound<DEGREE>::hierarchizeLine<VALUES>(                                                      \
        LevelIndex&, PositionIndex&, const LevelPointMap::const_iterator&, const unsigned int&, const LevelPointMap&,  \
        const VALUES&, VALUES&, HierarWorkspace<VALUES>&) const;
MURVEX_HIERAR1D_BOUND(1, Eigen::ArrayXd)
MURVEX_HIERAR1D_BOUND(2, Eigen::ArrayXd)
MURVEX_HIERAR1D_BOUND(3, Eigen::ArrayXd)
MURVEX_HIERAR1D_BOUND(1, Eigen::ArrayXXd)
MURVEX_HIERAR1D_BOUND(2, Eigen::ArrayXXd)
MURVEX_HIERAR1D_BOUND(3, Eigen::ArrayXXd)
#undef MURVEX_HIERAR1D_BOUND

} // namespace Murvex
