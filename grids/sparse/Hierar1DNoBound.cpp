/*
 * Turns the nodal values along one line of a grid without boundary points into surpluses, starting
 * at the single level-1 point and treating each father before its sons. Every call loads its point
 * into the slots of its level before writing the output, so the sons work from slots and both
 * arrays may be the same. The call also picks the neighbour slots, the father surplus and the rule
 * its sons will use, and these choices make up for the missing ends.
 */
#include "grids/sparse/Hierar1DNoBound.h"

#include "grids/sparse/SparseGeometry.h"

namespace Murvex {

namespace {

using detail::HierarSlots;
using detail::HierarWorkspace;

/// Writes the surplus of the point of `entry` at `position` and recurses into
/// its sons along d. `cubic` is set once an ancestor lies two positions or more
/// away from both ends of its level: from there on the cubic rule applies.
template <int Degree, class Values>
void stepNoBound(LevelIndex& level, PositionIndex& position, LevelPointMap::const_iterator entry, unsigned int d,
                 const LevelPointMap& dataSet, const Values& in, Values& out, HierarWorkspace<Values>& work, int left,
                 int right, int fatherLinear, int grandFatherLinear, bool cubic) {
    const int n = detail::findLinePoint(entry, dataSet, position);
    if (n < 0) {
        return;
    }
    const int l = level(d);
    const unsigned int i = position(d);
    const unsigned int last = sparseLastPosition(l);
    const int value = HierarSlots::value(l);
    const int linear = HierarSlots::linear(l);
    const int extrapolated = HierarSlots::extrapolated(l);
    detail::loadLinear(work, in, n, l, left, right);
    // The root stores its plain value, because its shape is the constant 1 in a descent without
    // boundary points.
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
    // The sons of the root have no other neighbour than the root, so it stands on both sides of
    // each.
    if (l == 1) {
        firstLeft = value;
        secondRight = value;
    } else if (i == 0) {
        // The straight line through this point and its right neighbour is continued to the end of
        // the domain: 3 here and 5 on the right give 2 * 3 - 5 = 1.
        work.slot(extrapolated) = 2. * work.slot(value) - work.slot(right);
        firstLeft = extrapolated;
    } else if (i == last) {
        work.slot(extrapolated) = 2. * work.slot(value) - work.slot(left);
        secondRight = extrapolated;
    }
    // End points have linear shapes and the root a constant one, so their sons get kZero in place
    // of a father surplus.
    const int sonsFather = atEnd ? HierarSlots::kZero : linear;
    // The rule for a son depends on the shape of its father. At level 3 the last position is 3 and
    // no position qualifies; at level 4 it is 7, so positions 2 to 5 qualify and their sons at
    // level 5 are the first to reach storeCubic.
    const bool sonsCubic = cubic || (Degree == 3 && l >= 3 && i != 1 && i + 1 != last && !atEnd);

    ++level(d);
    const LevelPointMap::const_iterator sons = dataSet.find(level);
    position(d) = 2 * i;
    stepNoBound<Degree>(level, position, sons, d, dataSet, in, out, work, firstLeft, firstRight, sonsFather,
                        fatherLinear, sonsCubic);
    position(d) = 2 * i + 1;
    stepNoBound<Degree>(level, position, sons, d, dataSet, in, out, work, secondLeft, secondRight, sonsFather,
                        fatherLinear, sonsCubic);
    position(d) = i;
    --level(d);
}

} // namespace

template <int Degree>
template <class Values>
void Hierar1DNoBound<Degree>::hierarchizeLine(LevelIndex& level, PositionIndex& position,
                                              const LevelPointMap::const_iterator& entry, const unsigned int& d,
                                              const LevelPointMap& dataSet, const Values& in, Values& out,
                                              HierarWorkspace<Values>& work) const {
    stepNoBound<Degree>(level, position, entry, d, dataSet, in, out, work, HierarSlots::kZero, HierarSlots::kZero,
                        HierarSlots::kZero, HierarSlots::kZero, false);
}

#define MURVEX_HIERAR1D_NOBOUND(DEGREE, VALUES)                                                                        \
    template void Hierar1DNoBound<DEGREE>::hierarchizeLine<VALUES>(                                                    \
        LevelIndex&, PositionIndex&, const LevelPointMap::const_iterator&, const unsigned int&, const LevelPointMap&,  \
        const VALUES&, VALUES&, HierarWorkspace<VALUES>&) const;
MURVEX_HIERAR1D_NOBOUND(1, Eigen::ArrayXd)
MURVEX_HIERAR1D_NOBOUND(2, Eigen::ArrayXd)
MURVEX_HIERAR1D_NOBOUND(3, Eigen::ArrayXd)
MURVEX_HIERAR1D_NOBOUND(1, Eigen::ArrayXXd)
MURVEX_HIERAR1D_NOBOUND(2, Eigen::ArrayXXd)
MURVEX_HIERAR1D_NOBOUND(3, Eigen::ArrayXXd)
#undef MURVEX_HIERAR1D_NOBOUND

} // namespace Murvex
