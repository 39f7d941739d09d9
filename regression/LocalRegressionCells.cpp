#include "regression/LocalRegressionCells.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/HugePages.h"
#include "regression/LocalRegressionBlocksDetail.h"

namespace Murvex {

namespace {

// Index of the mesh holding x: the smallest l with x <= mesh[l + 1], the last
// mesh beyond the last point. The mesh points increase, so l is the number of
// inner points below x; a coordinate that does not compare (NaN) counts none
// and stays in mesh 0.
inline int meshIndex(double x, const double* mesh, int nbMesh) {
    int l = 0;
    for (int j = 1; j < nbMesh; ++j)
        l += x > mesh[j];
    return l;
}

// Cell of a point on the one-dimensional meshes; when `phi` is given it also
// receives the local basis of the point in that cell.
int cellOfPoint(const Eigen::ArrayXd& point, const Mesh1DVector& mesh1D, double* phi) {
    int cell = 0;
    int multiplier = 1;
    if (phi)
        phi[0] = 1.;
    for (size_t id = 0; id < mesh1D.size(); ++id) {
        const Eigen::ArrayXd& mesh = *mesh1D[id];
        const int nbMesh = static_cast<int>(mesh.size()) - 1;
        const int l = meshIndex(point(id), mesh.data(), nbMesh);
        cell += l * multiplier;
        multiplier *= nbMesh;
        if (phi)
            phi[id + 1] = localCoordinate(point(id), mesh(l), mesh(l + 1));
    }
    return cell;
}

inline int basisSize(const Eigen::ArrayXXd& cellMatrices) {
    return static_cast<int>(std::lround(std::sqrt(static_cast<double>(cellMatrices.rows()))));
}

// A marked cell has a zeroed factor; an accepted pivot is above the threshold.
inline bool isMarked(const Eigen::ArrayXXd& factorDiagonal, int cell) { return !(factorDiagonal(0, cell) != 0.); }

// Forward and backward substitution with the factor of one cell; b and x may
// be strided (rows of a table).
void substitute(const double* factor, const double* diag, int p, const double* b, Eigen::Index bStride, double* x,
                Eigen::Index xStride, double* work) {
    for (int i = 0; i < p; ++i) {
        double sum = b[i * bStride];
        for (int k = 0; k < i; ++k)
            sum -= factor[i + k * p] * work[k];
        work[i] = sum / diag[i];
    }
    for (int i = p - 1; i >= 0; --i) {
        double sum = work[i];
        for (int k = i + 1; k < p; ++k)
            sum -= factor[k + i * p] * x[k * xStride];
        x[i * xStride] = sum / diag[i];
    }
}

// Lower bound and inverse width of every cell and dimension, d x C, so that
// the per-particle loops multiply instead of dividing.
struct CellScales {
    explicit CellScales(const CellBounds& bounds)
        : low(bounds.rows(), bounds.cols()), scale(bounds.rows(), bounds.cols()) {
        for (Eigen::Index c = 0; c < bounds.cols(); ++c)
            for (Eigen::Index id = 0; id < bounds.rows(); ++id) {
                low(id, c) = bounds(id, c)[0];
                scale(id, c) = cellInverseWidth(bounds(id, c)[0], bounds(id, c)[1]);
            }
    }
    Eigen::ArrayXXd low;
    Eigen::ArrayXXd scale;
};

// The per-particle kernels are written once over the dimension; Dim > 0 fixes
// it at compile time (1 to 3, the usual cases, fully unrolled), Dim = 0 reads
// it at run time.
template <int Dim>
inline void fillLocalBasis(const double* x, const double* low, const double* scale, int nbDim, double* phi) {
    const int d = Dim > 0 ? Dim : nbDim;
    phi[0] = 1.;
    for (int id = 0; id < d; ++id)
        phi[id + 1] = (x[id] - low[id]) * scale[id];
}

// Calls visit(is, c, phi) for every simulation of [first, last) in order,
// with c its cell and phi its local basis in that cell (d + 1 entries).
template <int Dim, class Visit>
inline void forEachLocalBasis(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                              const CellScales& scales, Eigen::Index first, Eigen::Index last, Visit&& visit) {
    const int d = Dim > 0 ? Dim : static_cast<int>(particles.rows());
    std::vector<double> work(d + 1);
    double* phi = work.data();
    for (Eigen::Index is = first; is < last; ++is) {
        const Eigen::Index c = simToCell(is);
        fillLocalBasis<Dim>(particles.data() + is * d, scales.low.data() + c * d, scales.scale.data() + c * d, d, phi);
        visit(is, c, static_cast<const double*>(phi));
    }
}

// forEachLocalBasis over every simulation.
template <int Dim, class Visit>
inline void forEachLocalBasis(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                              const CellScales& scales, Visit&& visit) {
    forEachLocalBasis<Dim>(particles, simToCell, scales, 0, particles.cols(), std::forward<Visit>(visit));
}

// The simulations first .. last - 1 added into the p^2 x C table `matrices`.
template <int Dim>
void accumulateCellMatrices(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                            const CellScales& scales, Eigen::Index first, Eigen::Index last, double* matrices) {
    const int p = (Dim > 0 ? Dim : static_cast<int>(particles.rows())) + 1;
    forEachLocalBasis<Dim>(particles, simToCell, scales, first, last,
                           [&](Eigen::Index, Eigen::Index c, const double* phi) {
        double* matrix = matrices + c * p * p;
        for (int t = 0; t < p; ++t)
            for (int r = 0; r <= t; ++r)
                matrix[r + t * p] += phi[r] * phi[t];
    });
}

// The simulations first .. last - 1 added into the functions x p C table `secondMembers`.
template <int Dim>
void accumulateSecondMembers(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                             const CellScales& scales, const Eigen::Ref<const Eigen::ArrayXXd>& values,
                             Eigen::Index first, Eigen::Index last, double* secondMembers) {
    const int p = (Dim > 0 ? Dim : static_cast<int>(particles.rows())) + 1;
    const Eigen::Index nbFunction = values.rows();
    forEachLocalBasis<Dim>(particles, simToCell, scales, first, last,
                           [&](Eigen::Index is, Eigen::Index c, const double* phi) {
        const double* value = values.data() + is * values.outerStride();
        double* block = secondMembers + c * p * nbFunction;
        if (nbFunction == 1) {
            for (int k = 0; k < p; ++k)
                block[k] += value[0] * phi[k];
            return;
        }
        for (int k = 0; k < p; ++k) {
            double* column = block + k * nbFunction;
            const double phiK = phi[k];
            for (Eigen::Index j = 0; j < nbFunction; ++j)
                column[j] += value[j] * phiK;
        }
    });
}

// The values of one function are contiguous here: a chunk of simulations has
// its cells and local bases computed once, then every function adds the
// chunk into its own entries. Each entry receives the same products in the
// same order of simulations as in `accumulateSecondMembers`.
template <int Dim>
void accumulateSecondMembersByColumn(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                     const CellScales& scales, const double* values, Eigen::Index nbFunction,
                                     Eigen::Index functionStride, Eigen::Index begin, Eigen::Index end,
                                     double* secondMembers) {
    constexpr Eigen::Index kChunk = 256;
    const int d = Dim > 0 ? Dim : static_cast<int>(particles.rows());
    const int p = d + 1;
    std::vector<double> phi(static_cast<size_t>(kChunk * p));
    std::vector<Eigen::Index> offsets(kChunk);
    for (Eigen::Index first = begin; first < end; first += kChunk) {
        const Eigen::Index nb = std::min(kChunk, end - first);
        for (Eigen::Index i = 0; i < nb; ++i) {
            const Eigen::Index is = first + i;
            const Eigen::Index c = simToCell(is);
            offsets[i] = c * p * nbFunction;
            fillLocalBasis<Dim>(particles.data() + is * d, scales.low.data() + c * d, scales.scale.data() + c * d, d,
                                phi.data() + i * p);
        }
        for (Eigen::Index j = 0; j < nbFunction; ++j) {
            const double* value = values + j * functionStride + first;
            double* table = secondMembers + j;
            for (Eigen::Index i = 0; i < nb; ++i) {
                double* block = table + offsets[i];
                const double* basis = phi.data() + i * p;
                const double v = value[i];
                for (int k = 0; k < p; ++k)
                    block[k * nbFunction] += v * basis[k];
            }
        }
    }
}

// The simulations first .. first + nb - 1 into result, one column of
// nbFunction entries each.
template <int Dim>
void evaluateOnCellsSerial(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                           const CellScales& scales, const Eigen::Ref<const Eigen::ArrayXXd>& coefficients,
                           Eigen::Index first, Eigen::Index nb, double* result) {
    const int p = (Dim > 0 ? Dim : static_cast<int>(particles.rows())) + 1;
    const Eigen::Index nbFunction = coefficients.rows();
    const Eigen::Index stride = coefficients.outerStride();
    forEachLocalBasis<Dim>(particles, simToCell, scales, first, first + nb,
                           [&](Eigen::Index is, Eigen::Index c, const double* phi) {
        const double* block = coefficients.data() + c * p * stride;
        double* out = result + (is - first) * nbFunction;
        for (Eigen::Index j = 0; j < nbFunction; ++j) {
            double sum = block[j];
            for (int k = 1; k < p; ++k)
                sum += block[j + k * stride] * phi[k];
            out[j] = sum;
        }
    });
}

// evaluateOnCellsSerial by blocks of simulations in parallel: every
// simulation has its own result, the same bits on any number of threads.
template <int Dim>
void evaluateOnCells(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell, const CellScales& scales,
                     const Eigen::Ref<const Eigen::ArrayXXd>& coefficients, Eigen::Index first, Eigen::Index nb,
                     double* result) {
    const detail::SimulationBlocks blocks(nb);
    const Eigen::Index nbFunction = coefficients.rows();
    blocks.run([&](Eigen::Index, Eigen::Index begin, Eigen::Index end) {
        evaluateOnCellsSerial<Dim>(particles, simToCell, scales, coefficients, first + begin, end - begin,
                                   result + begin * nbFunction);
    });
}

// Sums over the simulations of every cell, taken cell by cell from the cell
// lists, each cell in increasing simulation order and cut where the blocks
// of simulations end: every sum receives the same terms in the same order,
// and adds the same per-block parts in block order, as the pass by blocks in
// simulation order, so it has the same bits. The sums of a cell are held in
// local accumulators, which breaks the chain of stores and reloads of one
// table entry that bounds the pass in simulation order when a cell comes
// back within a few simulations. The cells run in parallel.
// add(acc, is, phi) adds simulation is, of local basis phi, to the NbSum
// accumulators acc; table receives NbSum sums per cell.
template <int Dim, int NbSum, class Add>
void sumOverCellLists(const Eigen::ArrayXXd& particles, const CellLists& lists, const CellScales& scales,
                      Eigen::Index nbCell, const detail::SimulationBlocks& blocks, Add&& add, double* table) {
    static_assert(Dim > 0, "the dimension is fixed at compile time");
    parallelFor(nbCell, 0, [&](int, Eigen::Index c) {
        double total[NbSum] = {};
        double acc[NbSum] = {};
        double phi[Dim + 1];
        phi[0] = 1.;
        const double* low = scales.low.data() + c * Dim;
        const double* scale = scales.scale.data() + c * Dim;
        Eigen::Index block = 0;
        Eigen::Index blockEnd = blocks.last(0);
        // The part of the current block joins the total and the next block starts.
        const auto closeBlock = [&]() {
            for (int k = 0; k < NbSum; ++k) {
                total[k] = block == 0 ? acc[k] : total[k] + acc[k];
                acc[k] = 0.;
            }
            ++block;
            blockEnd = blocks.last(block);
        };
        for (const int* sim = lists.simulations + lists.start[c]; sim != lists.simulations + lists.start[c + 1];
             ++sim) {
            const Eigen::Index is = *sim;
            while (is >= blockEnd)
                closeBlock();
            const double* x = particles.data() + is * Dim;
            for (int id = 0; id < Dim; ++id)
                phi[id + 1] = (x[id] - low[id]) * scale[id];
            add(acc, is, static_cast<const double*>(phi));
        }
        while (block < blocks.size())
            closeBlock();
        std::copy(total, total + NbSum, table + c * NbSum);
    });
}

// accumulateSecondMembers of one function from the cell lists.
template <int Dim>
void accumulateSecondMemberOfLists(const Eigen::ArrayXXd& particles, const CellLists& lists,
                                   const CellScales& scales, const Eigen::Ref<const Eigen::ArrayXXd>& values,
                                   const detail::SimulationBlocks& blocks, Eigen::ArrayXXd& secondMembers) {
    constexpr int p = Dim + 1;
    const double* value = values.data();
    const Eigen::Index stride = values.outerStride();
    sumOverCellLists<Dim, p>(
        particles, lists, scales, secondMembers.cols() / p, blocks,
        [&](double* acc, Eigen::Index is, const double* phi) {
            const double v = value[is * stride];
            for (int k = 0; k < p; ++k)
                acc[k] += v * phi[k];
        },
        secondMembers.data());
}

// Per-cell sums of every function (rows of `sums`, functions x p C) by blocks
// of simulations: accumulate(j, nb, first, last, table) adds simulations
// first .. last - 1 of functions j .. j + nb - 1 into the nb x p C table. The
// functions run by groups on the blocks of one function
// (SimulationBlocks::rowsPerPass), the tables of the blocks added in block order.
template <class Accumulate>
void sumByFunctionGroups(const detail::SimulationBlocks& blocks, Eigen::ArrayXXd& sums, Accumulate&& accumulate) {
    const Eigen::Index nbFunction = sums.rows();
    const Eigen::Index perFunction = sums.cols();
    const Eigen::Index group = blocks.rowsPerPass(perFunction);
    Eigen::ArrayXXd partial;
    for (Eigen::Index j = 0; j < nbFunction; j += group) {
        const Eigen::Index nb = std::min(group, nbFunction - j);
        partial.setZero(nb * perFunction, blocks.size());
        blocks.run([&](Eigen::Index block, Eigen::Index first, Eigen::Index last) {
            accumulate(j, nb, first, last, partial.col(block).data());
        });
        detail::sumBlocksInOrder(partial);
        sums.middleRows(j, nb) = Eigen::Map<const Eigen::ArrayXXd>(partial.data(), nb, perFunction);
    }
}

// Runs kernel(std::integral_constant<int, Dim>()) with the dimension fixed at
// compile time when it is 1, 2 or 3, Dim = 0 otherwise.
template <class Kernel>
void dispatchOnDimension(Eigen::Index nbDim, Kernel&& kernel) {
    switch (nbDim) {
    case 1:
        kernel(std::integral_constant<int, 1>());
        break;
    case 2:
        kernel(std::integral_constant<int, 2>());
        break;
    case 3:
        kernel(std::integral_constant<int, 3>());
        break;
    default:
        kernel(std::integral_constant<int, 0>());
    }
}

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

// Values held one column per function seen as the functions x N table of the
// row-wise kernels, without a copy: possible when the values of one
// simulation are contiguous (a C-ordered buffer) or there is one function.
Eigen::Map<const Eigen::ArrayXXd, 0, Eigen::OuterStride<>> simulationMajor(const ColumnValues& values) {
    return Eigen::Map<const Eigen::ArrayXXd, 0, Eigen::OuterStride<>>(
        values.data(), values.cols(), values.rows(), Eigen::OuterStride<>(std::max<Eigen::Index>(values.innerStride(), 1)));
}

// The values of every function contiguous: the caller's columns, or a compact
// copy when their simulations are strided.
struct ContiguousColumns {
    explicit ContiguousColumns(const ColumnValues& values) : data(values.data()), stride(values.outerStride()) {
        if (values.innerStride() != 1) {
            copy = values;
            data = copy.data();
            stride = copy.rows();
        }
    }
    Eigen::ArrayXXd copy;
    const double* data;
    Eigen::Index stride;
};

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

Eigen::ArrayXd countSimulationsPerCell(const Eigen::ArrayXi& simToCell, int nbCell) {
    Eigen::ArrayXd share =
        detail::countPerCell(simToCell.size(), nbCell, [&](Eigen::Index is) { return simToCell(is); });
    for (int c = 0; c < nbCell; ++c)
        if (share(c) == 0.)
            share(c) = 1.;
    if (simToCell.size() > 0)
        share /= static_cast<double>(simToCell.size());
    return share;
}

Eigen::ArrayXXd sumValuesPerCell(const Eigen::ArrayXi& simToCell, int nbCell,
                                 const Eigen::Ref<const Eigen::ArrayXXd>& values) {
    Eigen::ArrayXXd sums = Eigen::ArrayXXd::Zero(values.rows(), nbCell);
    for (Eigen::Index is = 0; is < simToCell.size(); ++is)
        sums.col(simToCell(is)) += values.col(is);
    if (simToCell.size() > 0)
        sums /= static_cast<double>(simToCell.size());
    return sums;
}

Eigen::ArrayXXd sumValuesPerCellColumns(const Eigen::ArrayXi& simToCell, int nbCell, const ColumnValues& values) {
    if (values.outerStride() == 1 || values.cols() == 1)
        return sumValuesPerCell(simToCell, nbCell, simulationMajor(values));
    const ContiguousColumns columns(values);
    Eigen::ArrayXXd sums = Eigen::ArrayXXd::Zero(values.cols(), nbCell);
    for (Eigen::Index j = 0; j < values.cols(); ++j) {
        const double* value = columns.data + j * columns.stride;
        for (Eigen::Index is = 0; is < simToCell.size(); ++is)
            sums(j, simToCell(is)) += value[is];
    }
    if (simToCell.size() > 0)
        sums /= static_cast<double>(simToCell.size());
    return sums;
}

Eigen::ArrayXXd cellValuesAtParticles(const Eigen::ArrayXi& simToCell,
                                      const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) {
    return cellValuesAtParticles(simToCell, coefficients, 0, static_cast<int>(simToCell.size()));
}

Eigen::ArrayXXd cellValuesAtParticles(const Eigen::ArrayXi& simToCell,
                                      const Eigen::Ref<const Eigen::ArrayXXd>& coefficients, int first, int nb) {
    Eigen::ArrayXXd result(coefficients.rows(), nb);
    for (int is = 0; is < nb; ++is)
        result.col(is) = coefficients.col(simToCell(first + is));
    return result;
}

Eigen::ArrayXd cellValuesAtPoint(const Eigen::ArrayXd& point, const Mesh1DVector& mesh1D,
                                 const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) {
    return coefficients.col(cellOfPoint(point, mesh1D, nullptr));
}

double applyCellInterpolator(const Eigen::ArrayXd& point, const Eigen::ArrayXd& stockPoint,
                             const InterpolatorVector& interpolators, const Mesh1DVector& mesh1D) {
    return interpolators[cellOfPoint(point, mesh1D, nullptr)]->apply(stockPoint);
}

Eigen::ArrayXXd buildCellMatrices(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                  const CellBounds& cellBounds) {
    const Eigen::Index p = particles.rows() + 1;
    const Eigen::Index nbEntry = p * p * cellBounds.cols();
    const CellScales scales(cellBounds);
    // One table per block of simulations, added in block order.
    const detail::SimulationBlocks blocks(particles.cols(), nbEntry);
    Eigen::ArrayXXd partial = Eigen::ArrayXXd::Zero(nbEntry, blocks.size());
    dispatchOnDimension(particles.rows(), [&](auto dim) {
        blocks.run([&](Eigen::Index block, Eigen::Index first, Eigen::Index last) {
            accumulateCellMatrices<decltype(dim)::value>(particles, simToCell, scales, first, last,
                                                         partial.col(block).data());
        });
    });
    detail::sumBlocksInOrder(partial);
    Eigen::ArrayXXd matrices = Eigen::Map<const Eigen::ArrayXXd>(partial.data(), p * p, cellBounds.cols());
    if (particles.cols() > 0)
        matrices /= static_cast<double>(particles.cols());
    return matrices;
}

void choleskyOfCellMatrices(Eigen::ArrayXXd& cellMatrices, Eigen::ArrayXXd& factorDiagonal,
                            Eigen::Array<bool, Eigen::Dynamic, 1>& singular) {
    const int p = basisSize(cellMatrices);
    const Eigen::Index nbCell = cellMatrices.cols();
    factorDiagonal.resize(p, nbCell);
    singular.resize(nbCell);
    for (Eigen::Index c = 0; c < nbCell; ++c) {
        double* a = cellMatrices.data() + c * p * p;
        double* diag = factorDiagonal.data() + c * p;
        singular(c) = false;
        for (int j = 0; j < p; ++j) {
            double pivot = a[j + j * p];
            for (int k = 0; k < j; ++k)
                pivot -= a[j + k * p] * a[j + k * p];
            if (pivot <= kCellPivotThreshold) {
                singular(c) = true;
                break;
            }
            diag[j] = std::sqrt(pivot);
            for (int m = j + 1; m < p; ++m) {
                double sum = a[j + m * p];
                for (int k = 0; k < j; ++k)
                    sum -= a[m + k * p] * a[j + k * p];
                a[m + j * p] = sum / diag[j];
            }
        }
        if (singular(c)) {
            // A partial factor would be read by the solves; zeroing it marks
            // the cell for the generalized inverse and leaves no stale value.
            for (int j = 0; j < p; ++j) {
                diag[j] = 0.;
                for (int m = j + 1; m < p; ++m)
                    a[m + j * p] = 0.;
            }
        }
    }
}

std::shared_ptr<Eigen::ArrayXXd> generalizedInverseOfCellMatrix(const Eigen::ArrayXXd& cellMatrices, int cell) {
    const int p = basisSize(cellMatrices);
    const double* a = cellMatrices.data() + static_cast<Eigen::Index>(cell) * p * p;
    // Rank-revealing Cholesky: columns whose pivot is at or below the
    // threshold are discarded, the next row rewrites the same column.
    Eigen::MatrixXd factor = Eigen::MatrixXd::Zero(p, p);
    int rank = 0;
    for (int k = 0; k < p; ++k) {
        for (int l = k; l < p; ++l) {
            double sum = a[k + l * p];
            for (int m = 0; m < rank; ++m)
                sum -= factor(l, m) * factor(k, m);
            factor(l, rank) = sum;
        }
        if (factor(k, rank) > kCellPivotThreshold) {
            factor(k, rank) = std::sqrt(factor(k, rank));
            for (int l = k + 1; l < p; ++l)
                factor(l, rank) /= factor(k, rank);
            ++rank;
        }
    }
    if (rank == 0)
        return nullptr;
    // Full-rank Cholesky construction of the Moore-Penrose inverse
    // (Courrieu 2005, "Fast computation of Moore-Penrose inverse matrices").
    const Eigen::MatrixXd lr = factor.leftCols(rank);
    const Eigen::MatrixXd m = (lr.transpose() * lr).partialPivLu().inverse();
    return std::make_shared<Eigen::ArrayXXd>((lr * m * m * lr.transpose()).array());
}

Eigen::ArrayXXd buildCellSecondMembers(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                       const CellBounds& cellBounds, const Eigen::Ref<const Eigen::ArrayXXd>& values,
                                       const CellLists& lists) {
    const Eigen::Index p = particles.rows() + 1;
    const Eigen::Index perFunction = p * cellBounds.cols();
    const Eigen::Index nbFunction = values.rows();
    const CellScales scales(cellBounds);
    // One table per block of simulations, added in block order; the cell
    // lists cut every cell's sums at the same blocks.
    const detail::SimulationBlocks blocks(particles.cols(), perFunction);
    Eigen::ArrayXXd secondMembers(nbFunction, perFunction);
    dispatchOnDimension(particles.rows(), [&](auto dim) {
        constexpr int Dim = decltype(dim)::value;
        if constexpr (Dim > 0) {
            // Gathered by cell, the particles and values are read in random
            // order: that pays only while they stay in the caches.
            constexpr Eigen::Index kGatherBytes = Eigen::Index(4) << 20;
            const Eigen::Index gathered = (particles.rows() + 1) * particles.cols() * Eigen::Index(sizeof(double));
            if (lists.start && nbFunction == 1 && gathered <= kGatherBytes) {
                accumulateSecondMemberOfLists<Dim>(particles, lists, scales, values, blocks, secondMembers);
                return;
            }
        }
        sumByFunctionGroups(blocks, secondMembers,
                            [&](Eigen::Index j, Eigen::Index nb, Eigen::Index first, Eigen::Index last, double* table) {
                                accumulateSecondMembers<Dim>(particles, simToCell, scales, values.middleRows(j, nb),
                                                             first, last, table);
                            });
    });
    if (particles.cols() > 0)
        secondMembers /= static_cast<double>(particles.cols());
    return secondMembers;
}

Eigen::ArrayXXd buildCellSecondMembersColumns(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                              const CellBounds& cellBounds, const ColumnValues& values,
                                              const CellLists& lists) {
    if (values.outerStride() == 1 || values.cols() == 1)
        return buildCellSecondMembers(particles, simToCell, cellBounds, simulationMajor(values), lists);
    const ContiguousColumns columns(values);
    const Eigen::Index p = particles.rows() + 1;
    const Eigen::Index perFunction = p * cellBounds.cols();
    const Eigen::Index nbFunction = values.cols();
    const CellScales scales(cellBounds);
    // The blocks and groups of `buildCellSecondMembers`, so the same bits.
    const detail::SimulationBlocks blocks(particles.cols(), perFunction);
    Eigen::ArrayXXd secondMembers(nbFunction, perFunction);
    dispatchOnDimension(particles.rows(), [&](auto dim) {
        sumByFunctionGroups(blocks, secondMembers,
                            [&](Eigen::Index j, Eigen::Index nb, Eigen::Index first, Eigen::Index last, double* table) {
                                accumulateSecondMembersByColumn<decltype(dim)::value>(
                                    particles, simToCell, scales, columns.data + j * columns.stride, nb,
                                    columns.stride, first, last, table);
                            });
    });
    if (particles.cols() > 0)
        secondMembers /= static_cast<double>(particles.cols());
    return secondMembers;
}

Eigen::ArrayXXd buildOneCellSecondMember(const Eigen::ArrayXXd& particles, const CellSimulations& simulations,
                                         const OneCellBounds& bounds, const Eigen::ArrayXXd& values) {
    const int nbDim = static_cast<int>(particles.rows());
    const int p = nbDim + 1;
    Eigen::ArrayXXd secondMember = Eigen::ArrayXXd::Zero(values.rows(), p);
    Eigen::ArrayXd phi(p);
    phi(0) = 1.;
    for (size_t i = 0; i < simulations.size(); ++i) {
        const Eigen::Index is = simulations[i];
        for (int id = 0; id < nbDim; ++id)
            phi(id + 1) = localCoordinate(particles(id, is), bounds(id)[0], bounds(id)[1]);
        for (int k = 0; k < p; ++k)
            secondMember.col(k) += values.col(i) * phi(k);
    }
    return secondMember;
}

Eigen::ArrayXXd solveCellSystemsMultiple(const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal,
                                         const Eigen::ArrayXXd& secondMembers) {
    const int p = basisSize(cellMatrices);
    const Eigen::Index nbCell = cellMatrices.cols();
    const Eigen::Index nbFunction = secondMembers.rows();
    Eigen::ArrayXXd coefficients(nbFunction, secondMembers.cols());
    std::vector<double> work(p);
    for (Eigen::Index c = 0; c < nbCell; ++c) {
        const Eigen::Index first = c * p;
        if (isMarked(factorDiagonal, static_cast<int>(c))) {
            const std::shared_ptr<Eigen::ArrayXXd> inverse =
                generalizedInverseOfCellMatrix(cellMatrices, static_cast<int>(c));
            if (inverse)
                coefficients.middleCols(first, p) =
                    (secondMembers.middleCols(first, p).matrix() * inverse->matrix().transpose()).array();
            else
                coefficients.middleCols(first, p).setZero();
            continue;
        }
        const double* factor = cellMatrices.data() + c * p * p;
        const double* diag = factorDiagonal.data() + c * p;
        for (Eigen::Index j = 0; j < nbFunction; ++j)
            substitute(factor, diag, p, secondMembers.data() + first * nbFunction + j, nbFunction,
                       coefficients.data() + first * nbFunction + j, nbFunction, work.data());
    }
    return coefficients;
}

Eigen::ArrayXd solveCellSystems(const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal,
                                const Eigen::ArrayXd& secondMember) {
    return solveCellSystemsMultiple(cellMatrices, factorDiagonal, secondMember.transpose()).row(0).transpose();
}

void substituteInCell(const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal, Eigen::Index cell,
                      const double* b, Eigen::Index bStride, double* x, Eigen::Index xStride, double* work) {
    const int p = basisSize(cellMatrices);
    substitute(cellMatrices.data() + cell * p * p, factorDiagonal.data() + cell * p, p, b, bStride, x, xStride, work);
}

Eigen::ArrayXd solveOneCellSystem(int cell, const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal,
                                  const Eigen::ArrayXd& secondMember) {
    const int p = basisSize(cellMatrices);
    if (isMarked(factorDiagonal, cell)) {
        const std::shared_ptr<Eigen::ArrayXXd> inverse = generalizedInverseOfCellMatrix(cellMatrices, cell);
        if (!inverse)
            return Eigen::ArrayXd::Zero(p);
        return (inverse->matrix() * secondMember.matrix()).array();
    }
    Eigen::ArrayXd coefficients(p);
    std::vector<double> work(p);
    substitute(cellMatrices.data() + static_cast<Eigen::Index>(cell) * p * p,
               factorDiagonal.data() + static_cast<Eigen::Index>(cell) * p, p, secondMember.data(), 1,
               coefficients.data(), 1, work.data());
    return coefficients;
}

Eigen::ArrayXXd reconstructOnCells(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                   const CellBounds& cellBounds, const Eigen::ArrayXXd& coefficients) {
    return reconstructOnCells(particles, simToCell, cellBounds, coefficients, 0, static_cast<int>(particles.cols()));
}

Eigen::ArrayXXd reconstructOnCells(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                   const CellBounds& cellBounds, const Eigen::ArrayXXd& coefficients, int first,
                                   int nb) {
    Eigen::ArrayXXd result(coefficients.rows(), nb);
    const CellScales scales(cellBounds);
    dispatchOnDimension(particles.rows(), [&](auto dim) {
        evaluateOnCells<decltype(dim)::value>(particles, simToCell, scales, coefficients, first, nb, result.data());
    });
    return result;
}

Eigen::ArrayXd linearValuesAtSimulations(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                         const CellBounds& cellBounds, const Eigen::ArrayXd& coefficients) {
    Eigen::ArrayXd result(particles.cols());
    const CellScales scales(cellBounds);
    const Eigen::Map<const Eigen::ArrayXXd> row(coefficients.data(), 1, coefficients.size());
    dispatchOnDimension(particles.rows(), [&](auto dim) {
        evaluateOnCells<decltype(dim)::value>(particles, simToCell, scales, row, 0, particles.cols(), result.data());
    });
    return result;
}

double linearValueAtSimulation(int isim, const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                               const CellBounds& cellBounds, const Eigen::ArrayXd& coefficients) {
    const int nbDim = static_cast<int>(particles.rows());
    const int p = nbDim + 1;
    const int c = simToCell(isim);
    const double* x = particles.data() + static_cast<Eigen::Index>(isim) * nbDim;
    const std::array<double, 2>* bounds = cellBounds.data() + static_cast<Eigen::Index>(c) * nbDim;
    double sum = coefficients(c * p);
    for (int id = 0; id < nbDim; ++id)
        sum += coefficients(c * p + id + 1) * localCoordinate(x[id], bounds[id][0], bounds[id][1]);
    return sum;
}

Eigen::ArrayXd linearValuesAtPoint(const Eigen::ArrayXd& point, const Mesh1DVector& mesh1D,
                                   const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) {
    const int p = static_cast<int>(mesh1D.size()) + 1;
    Eigen::ArrayXd phi(p);
    const int c = cellOfPoint(point, mesh1D, phi.data());
    Eigen::ArrayXd result = coefficients.col(c * p);
    for (int k = 1; k < p; ++k)
        result += coefficients.col(c * p + k) * phi(k);
    return result;
}

double applyCellInterpolatorsLinear(const Eigen::ArrayXd& point, const Eigen::ArrayXd& stockPoint,
                                    const InterpolatorVector& interpolators, const Mesh1DVector& mesh1D) {
    const int p = static_cast<int>(mesh1D.size()) + 1;
    Eigen::ArrayXd phi(p);
    const int c = cellOfPoint(point, mesh1D, phi.data());
    double sum = interpolators[c * p]->apply(stockPoint);
    for (int k = 1; k < p; ++k)
        sum += interpolators[c * p + k]->apply(stockPoint) * phi(k);
    return sum;
}

Eigen::ArrayXd linearValuesInCell(const Eigen::ArrayXd& point, const OneCellBounds& bounds,
                                  const Eigen::ArrayXXd& coefficients) {
    const int nbDim = static_cast<int>(bounds.size());
    Eigen::ArrayXd result = coefficients.col(0);
    for (int id = 0; id < nbDim; ++id)
        result += coefficients.col(id + 1) * localCoordinate(point(id), bounds(id)[0], bounds(id)[1]);
    return result;
}

} // namespace Murvex
