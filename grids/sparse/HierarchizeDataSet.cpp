#include "grids/sparse/HierarchizeDataSet.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "common/ParallelFor.h"
#include "grids/sparse/Hierar1DBound.h"
#include "grids/sparse/Hierar1DNoBound.h"
#include "grids/sparse/SparseSons.h"

namespace Murvex {

namespace {

using detail::HierarLines;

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
    // A data set without the root level has no line to walk.
    if (root < 0 || root >= nbPoints) {
        return;
    }
    const int nbSlots = detail::HierarSlots::count(dataSet);
    const HierarLines lines{*son, Policy::kWithBoundary ? neighbours : nullptr, (nbSlots - 3) / 3, nbPoints};
    // Each thread makes its own workspace (in its own heap arena): work
    // values of two threads never share a cache line.
    std::vector<std::optional<Work>> works(static_cast<std::size_t>(teamSize()));
    // A thread reaching more points than the grid has, on the lines of one
    // direction (every point lies on one), means tables that do not describe
    // it. The counts are the threads' own, a cache line apart.
    constexpr std::size_t kApart = 64 / sizeof(long long);
    std::vector<long long> reached(works.size() * kApart);
    // The lines of direction d start at the points that are neither a son nor
    // a boundary neighbour of a point along d: level 1 and the root's
    // position in d. Marks are stored atomically (tables read from a file
    // may name a point twice).
    std::vector<char> inside(static_cast<std::size_t>(nbPoints));
    const auto mark = [&](int point) {
        if (point >= 0) {
            __atomic_store_n(&inside[static_cast<std::size_t>(point)], char(1), __ATOMIC_RELAXED);
        }
    };
    for (int d = 0; d < nbDim; ++d) {
        std::fill(inside.begin(), inside.end(), char(0));
        parallelFor(nbPoints, 0, [&](int, Eigen::Index ip) {
            const std::array<int, 2> sons = lines.son(ip, d);
            mark(sons[0]);
            mark(sons[1]);
            if (Policy::kWithBoundary) {
                const std::array<int, 2> boundaries = (*lines.neighbours)(ip, d);
                mark(boundaries[0]);
                mark(boundaries[1]);
            }
        });
        std::fill(reached.begin(), reached.end(), 0LL);
        const auto dimension = static_cast<unsigned int>(d);
        const auto prepare = [&](int it) {
            if (!works[static_cast<std::size_t>(it)]) {
                works[static_cast<std::size_t>(it)].emplace(values, nbSlots);
            }
        };
        parallelFor(nbPoints, 0, prepare, [&](int it, Eigen::Index ip) {
            if (__atomic_load_n(&inside[static_cast<std::size_t>(ip)], __ATOMIC_RELAXED) == 0) {
                Policy().hierarchizeLine(static_cast<int>(ip), dimension, lines, values, values,
                                         *works[static_cast<std::size_t>(it)],
                                         reached[static_cast<std::size_t>(it) * kApart]);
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
