#include "regression/LocalRegressionCells.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/HugePages.h"
#include "regression/LocalRegressionBlocksDetail.h"

namespace Murvex {

namespace {

// Puts the order statistics of the given 0-based positions (sorted, in
// [first, last)) at those positions of the range, in the order of `less`:
// select the middle position, then each side recursively, so that every level
// of the recursion runs over the range once.
template <class Less>
void selectPositions(double* values, std::size_t first, std::size_t last, const int* position, int nbPosition,
                     Less less) {
    if (nbPosition == 0)
        return;
    const int middle = nbPosition / 2;
    const std::size_t at = static_cast<std::size_t>(position[middle]);
    std::nth_element(values + first, values + at, values + last, less);
    selectPositions(values, first, at, position, middle, less);
    selectPositions(values, at + 1, last, position + middle + 1, nbPosition - middle - 1, less);
}

// The order of the doubles with -0 just below +0: inside a bin, where both
// zeros may meet, it makes the selected zero the one of that rank.
inline bool lessWithSignedZeros(double a, double b) {
    return a < b || (a == b && std::signbit(a) && !std::signbit(b));
}

// Below this size a selection on a copy is as fast as the bins.
constexpr std::size_t kBinSelectionSize = 1 << 15;
// Simulations per bin on average, and the most bins.
constexpr int kSimulPerBin = 32;
constexpr int kMaxBin = 1 << 16;

// Bins of equal width over [low, high]. The bin of x is monotone in x (a
// rounded difference and product keep the order), so every coordinate of a
// lower bin is below every coordinate of a higher one: the ranks inside a bin
// follow from the counts of the bins below it, and a comparison with a mesh
// point is only needed inside the mesh point's own bin. A range that is empty
// or not finite gives one bin; a coordinate that does not compare (NaN) goes
// to bin 0.
class UniformBins {
public:
    UniformBins(double low, double high, std::size_t nbSimul) : m_low(low) {
        const double width = high - low;
        const std::size_t wanted = std::min<std::size_t>(nbSimul / kSimulPerBin, kMaxBin);
        m_nbBin = std::isfinite(width) && width > 0. && wanted > 1 ? static_cast<int>(wanted) : 1;
        m_scale = m_nbBin > 1 ? m_nbBin / width : 0.;
    }

    int getNbBin() const { return m_nbBin; }

    int operator()(double x) const {
        const double t = (x - m_low) * m_scale;
        return t >= 0. ? (t < m_nbBin ? static_cast<int>(t) : m_nbBin - 1) : 0;
    }

private:
    double m_low;
    double m_scale;
    int m_nbBin;
};

// Once scratch.rankOfBin[b] holds the rank of the first coordinate of bin b
// (and the count of all in its last entry), the bins holding a wanted rank
// (the 0-based positions, sorted) marked: cursor[b] is where bin b starts in
// the selection (-1 for a bin not wanted) and binOfPosition the bin of every
// wanted rank. Returns the number of coordinates the wanted bins hold.
int markWantedBins(int nbBin, const std::vector<int>& positions, MeshScratch& scratch) {
    const std::vector<int>& rankOfBin = scratch.rankOfBin;
    std::vector<int>& cursor = scratch.cursor;
    cursor.assign(nbBin, -1);
    std::vector<int>& binOfPosition = scratch.binOfPosition;
    binOfPosition.resize(positions.size());
    int nbSelected = 0;
    for (std::size_t j = 0; j < positions.size(); ++j) {
        const int bin =
            static_cast<int>(std::upper_bound(rankOfBin.begin(), rankOfBin.end(), positions[j]) - rankOfBin.begin()) -
            1;
        binOfPosition[j] = bin;
        if (cursor[bin] < 0) {
            cursor[bin] = nbSelected;
            nbSelected += rankOfBin[bin + 1] - rankOfBin[bin];
        }
    }
    return nbSelected;
}

// The bins of the coordinates counted in one pass, then marked as
// `markWantedBins` does.
int countAndMarkWantedBins(const double* coordinates, std::size_t nbSimul, const UniformBins& bins,
                           const std::vector<int>& positions, MeshScratch& scratch) {
    const int nbBin = bins.getNbBin();
    std::vector<int>& rankOfBin = scratch.rankOfBin;
    rankOfBin.assign(nbBin + 1, 0);
    for (const double* x = coordinates; x != coordinates + nbSimul; ++x)
        ++rankOfBin[bins(*x) + 1];
    for (int b = 0; b < nbBin; ++b)
        rankOfBin[b + 1] += rankOfBin[b];
    return markWantedBins(nbBin, positions, scratch);
}

// Once the wanted bins are copied bin by bin into the selection (cursor[b]
// then marks the end of bin b's range), the order statistics of the wanted
// positions into `result`: the selection runs inside those bins, with -0
// ranked below +0, so the results are the exact order statistics of that order.
void selectInBins(const std::vector<int>& positions, MeshScratch& scratch, std::vector<double>& result) {
    const std::vector<int>& rankOfBin = scratch.rankOfBin;
    const std::vector<int>& binOfPosition = scratch.binOfPosition;
    std::vector<double>& selection = scratch.selection;
    // Positions of one bin are consecutive: select them together in the bin's
    // range, relative to its start.
    std::vector<int>& inBin = scratch.positionInBin;
    for (std::size_t j = 0; j < positions.size();) {
        const int bin = binOfPosition[j];
        const int count = rankOfBin[bin + 1] - rankOfBin[bin];
        const int start = scratch.cursor[bin] - count;
        inBin.clear();
        std::size_t next = j;
        for (; next < positions.size() && binOfPosition[next] == bin; ++next)
            inBin.push_back(start + positions[next] - rankOfBin[bin]);
        selectPositions(selection.data(), start, start + count, inBin.data(), static_cast<int>(inBin.size()),
                        lessWithSignedZeros);
        for (std::size_t k = j; k < next; ++k)
            result[k] = selection[inBin[k - j]];
        j = next;
    }
}

// Order statistics of the coordinates (left in simulation order) at the given
// 0-based positions (sorted, distinct) into `result`. Small arrays are
// selected on a copy. Otherwise one pass counts the bins, a second copies only
// the bins that hold a wanted position (bin by bin, as a counting sort would),
// and the selection runs inside those bins.
void orderStatistics(const double* coordinates, std::size_t nbSimul, const UniformBins& bins,
                     const std::vector<int>& positions, MeshScratch& scratch, std::vector<double>& result) {
    const double* const end = coordinates + nbSimul;
    result.resize(positions.size());
    if (positions.empty())
        return;
    std::vector<double>& selection = scratch.selection;
    if (nbSimul < kBinSelectionSize) {
        selection.assign(coordinates, end);
        selectPositions(selection.data(), 0, selection.size(), positions.data(), static_cast<int>(positions.size()),
                        std::less<double>());
        for (std::size_t j = 0; j < positions.size(); ++j)
            result[j] = selection[positions[j]];
        return;
    }
    selection.resize(countAndMarkWantedBins(coordinates, nbSimul, bins, positions, scratch));
    std::vector<int>& cursor = scratch.cursor;
    for (const double* x = coordinates; x != end; ++x) {
        const int bin = bins(*x);
        if (cursor[bin] >= 0)
            selection[cursor[bin]++] = *x;
    }
    selectInBins(positions, scratch, result);
}

// scratch.innerBelow[b]: number of inner mesh points in the bins below b;
// forEachInnerBin(add) calls add(bin) with the bin of every inner point. The
// inner points of bin b are then the ones numbered innerBelow[b] ..
// innerBelow[b + 1] - 1 (from 0).
template <class ForEachInnerBin>
void countInnerBelow(int nbBin, ForEachInnerBin&& forEachInnerBin, MeshScratch& scratch) {
    std::vector<int>& innerBelow = scratch.innerBelow;
    innerBelow.assign(nbBin + 1, 0);
    forEachInnerBin([&](int bin) { ++innerBelow[bin + 1]; });
    for (int b = 0; b < nbBin; ++b)
        innerBelow[b + 1] += innerBelow[b];
}

// Mesh index of x in bin `bin`: the smallest l with x <= mesh[l + 1], the
// number of inner mesh points below x, as `meshIndex` counts it. The inner
// points of lower bins are below x and those of higher bins above it, so
// only the points of x's own bin are compared.
inline int meshIndexInBin(double x, int bin, const int* innerBelow, const double* inner) {
    int l = innerBelow[bin];
    for (int j = l; j < innerBelow[bin + 1]; ++j)
        l += x > inner[j];
    return l;
}

// Adds to cell[is] the mesh index of every coordinate times `multiplier`
// (sets it for the first dimension).
void addMeshIndices(const double* coordinates, std::size_t nbSimul, const UniformBins& bins,
                    const Eigen::ArrayXd& mesh, int multiplier, bool first, MeshScratch& scratch, int* cell) {
    const double* inner = mesh.data() + 1;
    const int nbInner = static_cast<int>(mesh.size()) - 2;
    countInnerBelow(
        bins.getNbBin(),
        [&](auto&& add) {
            for (int j = 0; j < nbInner; ++j)
                add(bins(inner[j]));
        },
        scratch);
    const int* innerBelow = scratch.innerBelow.data();
    for (std::size_t is = 0; is < nbSimul; ++is) {
        const double x = coordinates[is];
        cell[is] = (first ? 0 : cell[is]) + meshIndexInBin(x, bins(x), innerBelow, inner) * multiplier;
    }
}

// The inner points of a mesh (points 1 .. nbMesh - 1) from the order
// statistics of the distinct positions; point j is at rank j floor(N / nbMesh),
// clamped to [1, N].
int innerPointPosition(int j, int share, int nbSimul) { return std::min(std::max(j * share, 1), nbSimul) - 1; }

// Which of the distinct sorted positions every inner point takes, k(j) for j = 1 .. nbMesh - 1.
template <class Visit>
void forEachInnerPoint(int nbMesh, int share, int nbSimul, const std::vector<int>& positions, Visit&& visit) {
    for (int j = 1, k = 0; j < nbMesh; ++j) {
        const int position = innerPointPosition(j, share, nbSimul);
        while (positions[k] < position)
            ++k;
        visit(j, k);
    }
}

// The mesh cut from the order statistics and the mesh index of every
// coordinate added to cell[is] times `multiplier` (set for the first
// dimension), as `orderStatistics` then `addMeshIndices` give them, in fewer
// passes. The inner mesh points lie in the bins holding their ranks, known
// once the bins are counted: a coordinate of another bin has its mesh index
// from the counts alone and is assigned while the wanted bins are copied;
// only the coordinates of those bins wait for the mesh points. Both passes
// run by blocks of simulations: every block counts its bins, so that it
// copies its coordinates of a wanted bin after those of the blocks before,
// as one pass in simulation order would. Needs the binned selection
// (nbSimul at least kBinSelectionSize), some position and coordinates that
// all compare (no NaN).
void cutAndAssignInBins(const double* coordinates, std::size_t nbSimul, const UniformBins& bins,
                        const std::vector<int>& positions, int share, Eigen::ArrayXd& mesh, int multiplier,
                        bool first, MeshScratch& scratch, int* cell) {
    const int nbBin = bins.getNbBin();
    const int nbMesh = static_cast<int>(mesh.size()) - 1;
    const detail::SimulationBlocks blocks(static_cast<Eigen::Index>(nbSimul), nbBin);
    resizeScratch(scratch.blockBins, static_cast<std::size_t>(blocks.size()) * nbBin);
    int* blockBins = scratch.blockBins.data();
    blocks.run([&](Eigen::Index block, Eigen::Index begin, Eigen::Index end) {
        int* count = blockBins + block * nbBin;
        std::fill(count, count + nbBin, 0);
        for (Eigen::Index is = begin; is < end; ++is)
            ++count[bins(coordinates[is])];
    });
    std::vector<int>& rankOfBin = scratch.rankOfBin;
    rankOfBin.assign(nbBin + 1, 0);
    for (Eigen::Index block = 0; block < blocks.size(); ++block) {
        const int* count = blockBins + block * nbBin;
        for (int b = 0; b < nbBin; ++b)
            rankOfBin[b + 1] += count[b];
    }
    for (int b = 0; b < nbBin; ++b)
        rankOfBin[b + 1] += rankOfBin[b];
    const int nbSelected = markWantedBins(nbBin, positions, scratch);
    countInnerBelow(
        nbBin,
        [&](auto&& add) {
            forEachInnerPoint(nbMesh, share, static_cast<int>(nbSimul), positions,
                              [&](int, int k) { add(scratch.binOfPosition[k]); });
        },
        scratch);
    int* cursor = scratch.cursor.data();
    const std::vector<int>& binOfPosition = scratch.binOfPosition;
    // Each wanted bin once (the positions of one bin are consecutive): the
    // count of every block becomes the place of the block's first coordinate.
    const auto forEachWantedBin = [&](auto&& visit) {
        for (std::size_t j = 0; j < binOfPosition.size(); ++j)
            if (j == 0 || binOfPosition[j - 1] != binOfPosition[j])
                visit(binOfPosition[j]);
    };
    forEachWantedBin([&](int bin) {
        int at = cursor[bin];
        for (Eigen::Index block = 0; block < blocks.size(); ++block) {
            int& count = blockBins[block * nbBin + bin];
            const int nb = count;
            count = at;
            at += nb;
        }
    });
    std::vector<double>& selection = scratch.selection;
    std::vector<int>& selectedSimul = scratch.selectedSimul;
    selection.resize(nbSelected);
    selectedSimul.resize(nbSelected);
    const int* innerBelow = scratch.innerBelow.data();
    blocks.run([&](Eigen::Index block, Eigen::Index begin, Eigen::Index end) {
        int* place = blockBins + block * nbBin;
        for (Eigen::Index is = begin; is < end; ++is) {
            const double x = coordinates[is];
            const int bin = bins(x);
            if (cursor[bin] >= 0) {
                const int at = place[bin]++;
                selection[at] = x;
                selectedSimul[at] = static_cast<int>(is);
            } else {
                cell[is] = (first ? 0 : cell[is]) + innerBelow[bin] * multiplier;
            }
        }
    });
    // cursor[b] now marks the end of bin b's range.
    forEachWantedBin([&](int bin) { cursor[bin] += rankOfBin[bin + 1] - rankOfBin[bin]; });
    std::vector<double>& statistics = scratch.statistics;
    statistics.resize(positions.size());
    selectInBins(positions, scratch, statistics);
    forEachInnerPoint(nbMesh, share, static_cast<int>(nbSimul), positions,
                      [&](int j, int k) { mesh(j) = statistics[k]; });
    // The wanted bins' coordinates, bin by bin.
    const double* inner = mesh.data() + 1;
    forEachWantedBin([&](int bin) {
        const int count = rankOfBin[bin + 1] - rankOfBin[bin];
        for (int at = cursor[bin] - count; at < cursor[bin]; ++at) {
            const int is = selectedSimul[at];
            cell[is] = (first ? 0 : cell[is]) + meshIndexInBin(coordinates[is], bin, innerBelow, inner) * multiplier;
        }
    });
}

// Smallest and largest of nb > 0 values and whether they all compare (no NaN).
struct Extremes {
    double low;
    double high;
    bool comparable;
};

// The first smallest and the last largest of the nb > 0 values, as
// std::minmax_element gives them. Four running extremes (two pairs of lanes)
// break the chain of dependent comparisons; equal values other than zeros
// have the same bits, so only a zero extreme is looked up again for its first
// or last occurrence. A NaN first value stays the extreme, as there.
Extremes extremes(const double* values, std::size_t nb) {
    double low = values[0];
    double high = values[0];
    bool comparable = true;
    std::size_t i = 0;
#if defined(__SSE2__)
    // min_pd(v, m) is v < m ? v : m lane by lane, max_pd(v, m) is v > m ? v : m.
    __m128d low0 = _mm_set1_pd(values[0]), low1 = low0, high0 = low0, high1 = low0;
    __m128d unordered = _mm_setzero_pd();
    for (; i + 4 <= nb; i += 4) {
        const __m128d v0 = _mm_loadu_pd(values + i);
        const __m128d v1 = _mm_loadu_pd(values + i + 2);
        low0 = _mm_min_pd(v0, low0);
        low1 = _mm_min_pd(v1, low1);
        high0 = _mm_max_pd(v0, high0);
        high1 = _mm_max_pd(v1, high1);
        unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(v0, v1));
    }
    double lanes[4];
    _mm_storeu_pd(lanes, _mm_min_pd(low1, low0));
    low = lanes[1] < lanes[0] ? lanes[1] : lanes[0];
    _mm_storeu_pd(lanes, _mm_max_pd(high1, high0));
    high = lanes[1] > lanes[0] ? lanes[1] : lanes[0];
    comparable = _mm_movemask_pd(unordered) == 0;
#endif
    for (; i < nb; ++i) {
        low = values[i] < low ? values[i] : low;
        high = values[i] > high ? values[i] : high;
        comparable = comparable && values[i] == values[i];
    }
    if (low == 0.)
        low = *std::find(values, values + nb, 0.);
    if (high == 0.)
        high = *std::find(std::reverse_iterator<const double*>(values + nb),
                          std::reverse_iterator<const double*>(values), 0.);
    return {low, high, comparable};
}

// `extremes` by blocks of simulations, the same result: the blocks' extremes
// are combined in block order, keeping the first of equal smallest and the
// last of equal largest; a zero extreme is looked up again over all values,
// and values that do not all compare go to the single pass.
Extremes blockExtremes(const double* values, std::size_t nb) {
    const detail::SimulationBlocks blocks(static_cast<Eigen::Index>(nb));
    if (blocks.size() == 1)
        return extremes(values, nb);
    std::vector<Extremes> part(static_cast<std::size_t>(blocks.size()));
    blocks.run([&](Eigen::Index block, Eigen::Index first, Eigen::Index last) {
        part[block] = extremes(values + first, static_cast<std::size_t>(last - first));
    });
    Extremes all = part[0];
    for (const Extremes& block : part) {
        if (!block.comparable)
            return extremes(values, nb);
        all.low = block.low < all.low ? block.low : all.low;
        all.high = block.high >= all.high ? block.high : all.high;
    }
    if (all.low == 0.)
        all.low = *std::find(values, values + nb, 0.);
    if (all.high == 0.)
        all.high = *std::find(std::reverse_iterator<const double*>(values + nb),
                              std::reverse_iterator<const double*>(values), 0.);
    return all;
}

} // namespace

void buildMeshAndSimToCell(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& nbMesh, Eigen::ArrayXi& simToCell,
                           CellBounds& cellBounds, Mesh1DVector& mesh1D) {
    MeshScratch scratch;
    buildMeshAndSimToCell(particles, nbMesh, simToCell, cellBounds, mesh1D, scratch);
}

void buildMeshAndSimToCell(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& nbMesh, Eigen::ArrayXi& simToCell,
                           CellBounds& cellBounds, Mesh1DVector& mesh1D, MeshScratch& scratch) {
    const int nbDim = static_cast<int>(nbMesh.size());
    const int nbSimul = static_cast<int>(particles.cols());
    const int nbCell = nbMesh.prod();
    cellBounds.resize(nbDim, nbCell);
    mesh1D.resize(nbDim);
    if (simToCell.size() != nbSimul) {
        simToCell.resize(nbSimul);
        adviseHugePagesOf(simToCell);
    }
    const detail::SimulationBlocks blocks(nbSimul);
    if (nbDim == 0)
        simToCell.setZero();
    std::vector<double>& copy = scratch.coordinates;
    std::vector<int>& positions = scratch.positions;
    std::vector<double>& statistics = scratch.statistics;
    int multiplier = 1;
    for (int id = 0; id < nbDim; ++id) {
        const int nbMeshDim = nbMesh(id);
        auto mesh = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Zero(nbMeshDim + 1));
        if (nbSimul > 0) {
            // The coordinates of one dimension, contiguous: the particles
            // themselves in one dimension, a copy otherwise.
            const double* coordinates = particles.data();
            if (nbDim > 1) {
                resizeScratch(copy, static_cast<std::size_t>(nbSimul));
                const double* x = particles.data() + id;
                double* to = copy.data();
                blocks.run([&](Eigen::Index, Eigen::Index first, Eigen::Index last) {
                    for (Eigen::Index is = first; is < last; ++is)
                        to[is] = x[is * nbDim];
                });
                coordinates = copy.data();
            }
            const Extremes range = blockExtremes(coordinates, nbSimul);
            (*mesh)(0) = range.low;
            (*mesh)(nbMeshDim) = range.high;
            const int share = nbSimul / nbMeshDim;
            // The rank is clamped so that fewer particles than meshes select
            // nothing outside the coordinates.
            positions.clear();
            for (int j = 1; j < nbMeshDim; ++j) {
                const int position = innerPointPosition(j, share, nbSimul);
                if (positions.empty() || position > positions.back())
                    positions.push_back(position);
            }
            const UniformBins bins(range.low, range.high, nbSimul);
            if (range.comparable && !positions.empty() && static_cast<std::size_t>(nbSimul) >= kBinSelectionSize &&
                bins.getNbBin() > 1) {
                cutAndAssignInBins(coordinates, nbSimul, bins, positions, share, *mesh, multiplier, id == 0, scratch,
                                   simToCell.data());
            } else {
                orderStatistics(coordinates, nbSimul, bins, positions, scratch, statistics);
                forEachInnerPoint(nbMeshDim, share, nbSimul, positions,
                                  [&](int j, int k) { (*mesh)(j) = statistics[k]; });
                addMeshIndices(coordinates, nbSimul, bins, *mesh, multiplier, id == 0, scratch, simToCell.data());
            }
        }
        multiplier *= nbMeshDim;
        mesh1D[id] = mesh;
    }
    const int divisor = nbDim > 1 ? nbMesh.head(nbDim - 1).prod() : 1;
    for (int c = 0; c < nbCell; ++c) {
        const Eigen::ArrayXi indices = meshIndicesOfCell(nbMesh, divisor, c);
        for (int id = 0; id < nbDim; ++id)
            cellBounds(id, c) = {(*mesh1D[id])(indices(id)), (*mesh1D[id])(indices(id) + 1)};
    }
}

Eigen::ArrayXi meshIndicesOfCell(const Eigen::ArrayXi& nbMesh, int divisor, int cell) {
    const int nbDim = static_cast<int>(nbMesh.size());
    Eigen::ArrayXi indices(nbDim);
    if (nbDim == 0)
        return indices;
    int rest = cell;
    int q = divisor;
    for (int id = nbDim - 1; id >= 1; --id) {
        indices(id) = rest / q;
        rest -= q * indices(id);
        q /= nbMesh(id - 1);
    }
    indices(0) = rest / q;
    return indices;
}

} // namespace Murvex
