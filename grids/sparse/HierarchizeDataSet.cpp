#include "grids/sparse/HierarchizeDataSet.h"

#include <atomic>
#include <vector>

#include "common/ParallelFor.h"
#include "grids/sparse/Hierar1DBound.h"
#include "grids/sparse/Hierar1DNoBound.h"
#include "grids/sparse/SparseSons.h"

namespace Murvex {

namespace {

using detail::HierarLines;

/// Appends to `roots`, depth first, the point n and every point of level 1
/// and the root's position in direction d below it, found by refining the
/// first `nbRefinable` directions of `others` through the tables; each is
/// reached once. `level` and `position` hold n's indices in the other
/// directions and are restored on return.
template <bool WithBoundary>
void collectLineRoots(int n, LevelIndex& level, PositionIndex& position, const Eigen::ArrayXi& others,
                      unsigned int nbRefinable, const HierarLines& lines, std::vector<int>& roots,
                      long long& count) {
    if (n < 0) {
        return;
    }
    lines.visit(level.maxCoeff(), count);
    roots.push_back(n);
    for (unsigned int i = 0; i < nbRefinable; ++i) {
        const int e = others(i);
        const unsigned int kept = position(e);
        if (WithBoundary && level(e) == 1) {
            if (kept != 1) {
                continue; // boundary points have no sons
            }
            // The boundary points of e refine only the directions before it.
            const std::array<int, 2> boundaries = (*lines.neighbours)(n, e);
            for (int side = 0; side < 2; ++side) {
                position(e) = 2U * static_cast<unsigned int>(side);
                collectLineRoots<WithBoundary>(boundaries[side], level, position, others, i, lines, roots, count);
            }
        }
        ++level(e);
        const std::array<int, 2> sons = lines.son(n, e);
        const unsigned int firstSon = (WithBoundary && level(e) == 2) ? 0U : 2 * kept;
        for (int side = 0; side < 2; ++side) {
            position(e) = firstSon + static_cast<unsigned int>(side);
            collectLineRoots<WithBoundary>(sons[side], level, position, others, i + 1, lines, roots, count);
        }
        --level(e);
        position(e) = kept;
    }
}

/// Whether the tables have one row per point and one column per direction.
bool fits(const SonTable* table, Eigen::Index nbPoints, int nbDim) {
    return table != nullptr && table->rows() == nbPoints && table->cols() == nbDim;
}

} // namespace

template <class Policy, class Values>
void hierarchizeDataSet(const LevelPointMap& dataSet, const int& nbDim, const SonTable* son,
                        const SonTable* neighbours, int root, Values& values) {
    using Work = detail::HierarWorkspace<Values>;
    const Eigen::Index nbPoints = Work::nbPointsOf(values);
    if (nbDim <= 0 || dataSet.empty() || nbPoints == 0) {
        return;
    }
    SonTable ownSon, ownNeighbours;
    if (!fits(son, nbPoints, nbDim) || (Policy::kWithBoundary && !fits(neighbours, nbPoints, nbDim))) {
        const int nbValues = static_cast<int>(nbPoints);
        root = Policy::kWithBoundary ? computeSonsBound(dataSet, nbDim, nbValues, ownSon, ownNeighbours)
                                     : computeSonsNoBound(dataSet, nbDim, nbValues, ownSon);
        son = &ownSon;
        neighbours = &ownNeighbours;
    }
    if (root < 0 || root >= nbPoints) {
        return;
    }
    const int nbSlots = detail::HierarSlots::count(dataSet);
    const HierarLines lines{*son, Policy::kWithBoundary ? neighbours : nullptr, (nbSlots - 3) / 3, nbPoints};
    LevelIndex level(nbDim);
    PositionIndex position(nbDim);
    Policy().getRoot(level, position);
    std::vector<Work> works(static_cast<std::size_t>(teamSize()), Work(values, nbSlots));
    std::vector<int> roots;
    Eigen::ArrayXi others(nbDim - 1);
    for (int d = 0; d < nbDim; ++d) {
        for (int id = 0, k = 0; id < nbDim; ++id) {
            if (id != d) {
                others(k++) = id;
            }
        }
        roots.clear();
        long long nbRoots = 0;
        collectLineRoots<Policy::kWithBoundary>(root, level, position, others, static_cast<unsigned int>(nbDim - 1),
                                                lines, roots, nbRoots);
        // Every point lies on one line of the direction: more points reached
        // than the grid has means tables that do not describe it.
        std::atomic<long long> nbReached{0};
        const auto dimension = static_cast<unsigned int>(d);
        parallelFor(static_cast<Eigen::Index>(roots.size()), 0, [&](int it, Eigen::Index ir) {
            if (nbReached.load(std::memory_order_relaxed) > nbPoints) {
                HierarLines::refuse();
            }
            long long count = 0;
            Policy().hierarchizeLine(roots[static_cast<std::size_t>(ir)], dimension, lines, values, values,
                                     works[static_cast<std::size_t>(it)], count);
            if (nbReached.fetch_add(count, std::memory_order_relaxed) + count > nbPoints) {
                HierarLines::refuse();
            }
        });
    }
}

#define MURVEX_HIERARCHIZE_DATA_SET(POLICY)                                                                            \
    template void hierarchizeDataSet<POLICY, Eigen::ArrayXd>(const LevelPointMap&, const int&, const SonTable*,        \
                                                             const SonTable*, int, Eigen::ArrayXd&);                   \
    template void hierarchizeDataSet<POLICY, Eigen::ArrayXXd>(const LevelPointMap&, const int&, const SonTable*,       \
                                                              const SonTable*, int, Eigen::ArrayXXd&);
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DLinBound)
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DQuadBound)
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DCubicBound)
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DLinNoBound)
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DQuadNoBound)
MURVEX_HIERARCHIZE_DATA_SET(Hierar1DCubicNoBound)
#undef MURVEX_HIERARCHIZE_DATA_SET

} // namespace Murvex
