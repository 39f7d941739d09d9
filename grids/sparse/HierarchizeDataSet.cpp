/*
 * Converts the values of a whole sparse grid in place by applying a one-dimensional policy to the
 * lines of each direction in turn. hierarchizeDataSet finds the root, builds one workspace for all
 * sweeps and lists the directions other than the current one; hierarchizeLines refines those from
 * the root and runs the policy on the line through each node it reaches. A sweep reads what the
 * sweeps before it wrote. The recursion shares a single level and position, so every call must
 * hand them back unchanged.
 */
#include "grids/sparse/HierarchizeDataSet.h"

#include "grids/sparse/Hierar1DBound.h"
#include "grids/sparse/Hierar1DNoBound.h"

namespace Murvex {

template <class Policy, class Values>
void hierarchizeLines(LevelIndex& level, PositionIndex& position, const LevelPointMap::const_iterator& entry,
                      const unsigned int& d, const LevelPointMap& dataSet, const Eigen::ArrayXi& others,
                      const unsigned int& nbRefinable, const Values& in, Values& out,
                      detail::HierarWorkspace<Values>& work) {
    // Levels are closed downwards, so stopping at a missing level skips no existing node; the
    // policy with boundary points also dereferences the entry without a test.
    if (entry == dataSet.end()) {
        return;
    }
    Policy().hierarchizeLine(level, position, entry, d, dataSet, in, out, work);
    for (unsigned int i = 0; i < nbRefinable; ++i) {
        const int e = others(i);
        const unsigned int kept = position(e);
        if (Policy::kWithBoundary && level(e) == 1) {
            if (kept != 1) {
                continue; // boundary points have no sons
            }
            // The boundary points of e refine only the directions before it.
            for (unsigned int boundary : {0U, 2U}) {
                // Boundary points belong to the same level as the centre, hence the unchanged
                // entry.
                position(e) = boundary;
                hierarchizeLines<Policy>(level, position, entry, d, dataSet, others, i, in, out, work);
            }
        }
        ++level(e);
        const LevelPointMap::const_iterator sons = dataSet.find(level);
        const unsigned int firstSon = (Policy::kWithBoundary && level(e) == 2) ? 0U : 2 * kept;
        for (unsigned int son = firstSon; son <= firstSon + 1; ++son) {
            position(e) = son;
            // Passing i + 1 limits further refinement to others(0) to others(i), which gives each
            // node one path: with two other directions, a node refined in both is reached through
            // others(1) first, then others(0), and not the other way round.
            hierarchizeLines<Policy>(level, position, sons, d, dataSet, others, i + 1, in, out, work);
        }
        --level(e);
        position(e) = kept;
    }
}

template <class Policy, class Values>
void hierarchizeDataSet(const LevelPointMap& dataSet, const int& nbDim, Values& values) {
    if (nbDim <= 0) {
        return;
    }
    LevelIndex level(nbDim);
    PositionIndex position(nbDim);
    Policy().getRoot(level, position);
    const LevelPointMap::const_iterator root = dataSet.find(level);
    if (root == dataSet.end()) {
        return;
    }
    detail::HierarWorkspace<Values> work(values, detail::HierarSlots::count(dataSet));
    Eigen::ArrayXi others(nbDim - 1);
    for (int d = 0; d < nbDim; ++d) {
        // With three directions and d = 1, others holds 0 and 2; with one direction it is empty
        // and the sweep is a single line.
        for (int id = 0, k = 0; id < nbDim; ++id) {
            if (id != d) {
                others(k++) = id;
            }
        }
        hierarchizeLines<Policy>(level, position, root, static_cast<unsigned int>(d), dataSet, others,
                                 static_cast<unsigned int>(nbDim - 1), values, values, work);
    }
}

#define MURVEX_HIERARCHIZE_DATA_SET(POLICY)                                                                            \
    template void hierarchizeDataSet<POLICY, Eigen::ArrayXd>(const LevelPointMap&, const int&, Eigen::ArrayXd&);       \
    template void hierarchizeDataSet<POLICY, Eigen::ArrayXXd>(const LevelPointMap&, const int&, Eigen::ArrayXXd&);
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DLinBound)
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DQuadBound)
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DCubicBound)
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DLinNoBound)
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DQuadNoBound)
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DCubicNoBound)
#undef MURVEX_HIERARCHIZE_DATA_SET

} // namespace Murvex
