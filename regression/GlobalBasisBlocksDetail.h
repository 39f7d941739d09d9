#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "common/HugePages.h"
#include "common/ParallelFor.h"
#include "regression/MultiVariateBasis.h"
#include "regression/Polynomials.h"

namespace Murvex {
namespace detail {

/// Simulations per block of the basis evaluation: the table of one block
/// stays in the first-level caches for the usual bases.
constexpr int kBlock = 128;

/// Polynomial of degree `degree` of the family at the nb points x, into out.
/// Degrees up to 7 are fixed at compile time so that the loop vectorises;
/// both paths give the bits of `Family::value`.
template <class Family>
void familyValues(const Family& family, int degree, const double* x, int nb, double* out) {
    if (std::is_same<Family, Canonical>::value && degree == 3) {
        // The cubes decided in a loop that vectorises, the others by the
        // power function: the bits of std::pow either way.
        bool decided[kBlock];
        for (int s = 0; s < nb; ++s)
            decided[s] = detail::nearestCube(x[s], out[s]);
        for (int s = 0; s < nb; ++s)
            if (!decided[s])
                out[s] = family.value(x[s], degree);
        return;
    }
    const bool fixed = detail::withFixedDegree(degree, [&](auto fixedDegree) {
        constexpr int n = decltype(fixedDegree)::value;
        for (int s = 0; s < nb; ++s)
            out[s] = Family::template valueOf<n>(x[s]);
    });
    if (!fixed)
        for (int s = 0; s < nb; ++s)
            out[s] = family.value(x[s], degree);
}

/// Whether the regressor keeps the family's polynomial of this degree at its
/// particles rather than computing it at each call: the canonical powers from
/// degree 3 on go through the standard power function, which costs tens of
/// nanoseconds a call, far more than a read.
template <class Family>
bool isTabulated(int degree) {
    return std::is_same<Family, Canonical>::value && degree >= 3;
}

/// Numbers of coordinates and largest degree of a basis summed in one pass
/// (see `BasisBlocks::addUp`): its one-dimensional values fit in registers.
/// A single coordinate is read in place by the blocks, which leaves one pass
/// less to save than its per-chunk work costs.
constexpr int kOnePassMinDimension = 2;
constexpr int kOnePassDimension = 3;
constexpr int kOnePassDegree = 3;

/// Bound on the kept values: at most this many columns per row of the
/// particles, so that they take at most twice the memory of the particles.
constexpr Eigen::Index kMaxTableColumnsPerRow = 2;

/// Evaluates the basis on blocks of simulations from the distinct
/// one-dimensional values it needs (one row of nb values per distinct
/// (coordinate, degree) pair), so that a coordinate's polynomial of a given
/// degree is computed once per simulation, or read from the regressor's table.
/// Each product takes the same factors in the same order as
/// `MultiVariateBasis::getFunctionValue`, and each sum the same terms in the
/// same order as `MultiVariateBasis::getValue`, so all give the same bits.
template <class Family>
class BasisBlocks {
public:
    /// `table` (null for none) holds, one column per pair of `getTabulated`
    /// (in that order) and one row per simulation, the pairs' values at the
    /// particles.
    BasisBlocks(const MultiVariateBasis<Family>& basis, const Eigen::ArrayXXd* table, const char* where)
        : m_basis(basis), m_table(table) {
        using SparseExponents = typename MultiVariateBasis<Family>::SparseExponents;
        const SparseExponents& sparse = basis.getSparseExponents();
        m_nbFunctions = basis.getNumberOfFunction();
        if (sparse.rows() != m_nbFunctions)
            throw std::invalid_argument(std::string("In ") + where + ": the basis has " +
                                        std::to_string(m_nbFunctions) + " functions and " +
                                        std::to_string(sparse.rows()) + " rows of exponents");
        for (int k = 0; k < m_nbFunctions; ++k)
            for (typename SparseExponents::InnerIterator it(sparse, k); it; ++it)
                m_pairs.emplace_back(static_cast<int>(it.index()), it.value());
        std::sort(m_pairs.begin(), m_pairs.end());
        m_pairs.erase(std::unique(m_pairs.begin(), m_pairs.end()), m_pairs.end());
        m_rowStart.reserve(m_nbFunctions + 1);
        m_rowStart.push_back(0);
        for (int k = 0; k < m_nbFunctions; ++k) {
            for (typename SparseExponents::InnerIterator it(sparse, k); it; ++it) {
                const std::pair<int, int> pair(static_cast<int>(it.index()), it.value());
                m_factor.push_back(
                    static_cast<int>(std::lower_bound(m_pairs.begin(), m_pairs.end(), pair) - m_pairs.begin()));
            }
            m_rowStart.push_back(static_cast<int>(m_factor.size()));
        }
        m_column.assign(m_pairs.size(), -1);
        if (m_table != nullptr) {
            const std::vector<int> tabulated = getTabulated(m_table->cols());
            for (std::size_t ic = 0; ic < tabulated.size(); ++ic)
                m_column[tabulated[ic]] = static_cast<int>(ic);
        }
        // One pass needs every pair within the bounds and computed from x: a
        // table read in it streams one more array at the same time, which
        // costs more than the blocks' rows save.
        m_nbCoordinates = static_cast<int>(sparse.cols());
        m_onePass = m_nbCoordinates >= kOnePassMinDimension && m_nbCoordinates <= kOnePassDimension;
        m_slotUsed.fill(false);
        for (std::size_t ip = 0; ip < m_pairs.size() && m_onePass; ++ip) {
            const int degree = m_pairs[ip].second;
            m_onePass = degree >= 0 && degree <= kOnePassDegree && !isTabulated<Family>(degree);
            if (m_onePass)
                m_slotUsed[slotOf(m_pairs[ip])] = true;
        }
        if (m_onePass)
            for (const int ip : m_factor)
                m_slot.push_back(slotOf(m_pairs[ip]));
    }

    /// Whether `addUp` sums the basis on particles of that many rows in one
    /// pass, from the particles alone, without `factors`.
    bool isOnePass(Eigen::Index dimension) const { return m_onePass && dimension == m_nbCoordinates; }

    Eigen::Index getNbPairs() const { return static_cast<Eigen::Index>(m_pairs.size()); }

    /// Row pointers `factors` fills: one per pair, then one per factor of every function.
    Eigen::Index getNbRows() const { return getNbPairs() + static_cast<Eigen::Index>(m_factor.size()); }

    /// Scratch entries `factors` needs.
    Eigen::Index getScratchSize() const { return (getNbPairs() + 1) * kBlock; }

    /// Indices of the pairs a table holds, in column order: the first
    /// `maxColumns` pairs whose degree `isTabulated`.
    std::vector<int> getTabulated(Eigen::Index maxColumns) const {
        std::vector<int> tabulated;
        for (std::size_t ip = 0; ip < m_pairs.size(); ++ip)
            if (static_cast<Eigen::Index>(tabulated.size()) < maxColumns && isTabulated<Family>(m_pairs[ip].second))
                tabulated.push_back(static_cast<int>(ip));
        return tabulated;
    }

    /// Points rows[ip] to the values of pair ip at the nb <= kBlock
    /// simulations first .. first + nb - 1 of the particles (dimension rows,
    /// column-major): into the table, or into scratch where they are computed;
    /// then rows[getNbPairs() + j] to those of the j-th factor of the functions.
    void factors(const double* particles, Eigen::Index dimension, Eigen::Index first, int nb, double* scratch,
                 const double** rows) const {
        const Eigen::ArrayXd& centre = m_basis.getCentre();
        const Eigen::ArrayXd& scale = m_basis.getScale();
        const double* coordinate = nullptr;
        int loaded = -1;
        for (std::size_t ip = 0; ip < m_pairs.size(); ++ip) {
            if (m_column[ip] >= 0) {
                rows[ip] = m_table->data() + m_column[ip] * m_table->rows() + first;
                continue;
            }
            const int id = m_pairs[ip].first;
            const int degree = m_pairs[ip].second;
            double* row = scratch + (ip + 1) * kBlock;
            if (id != loaded) {
                // The pairs are sorted: each coordinate is gathered once, into
                // the row of its degree 1 (the first, if there is one) or the
                // spare row. A single coordinate neither moved nor scaled is
                // read in place: (x - 0) * 1 is x.
                const double* x = particles + first * dimension + id;
                if (dimension == 1 && centre(id) == 0. && scale(id) == 1.) {
                    coordinate = x;
                } else {
                    double* target = degree == 1 ? row : scratch;
                    for (int s = 0; s < nb; ++s)
                        target[s] = (x[s * dimension] - centre(id)) * scale(id);
                    coordinate = target;
                }
                loaded = id;
            }
            // Degree 1 is x itself in every family.
            if (degree == 1) {
                rows[ip] = coordinate;
            } else {
                familyValues(m_basis.getFamily(), degree, coordinate, nb, row);
                rows[ip] = row;
            }
        }
        // The factors of the functions in order, so that the sums find them at once.
        const double** factorRows = rows + m_pairs.size();
        for (std::size_t j = 0; j < m_factor.size(); ++j)
            factorRows[j] = rows[m_factor[j]];
    }

    /// Every basis function at the nb simulations whose factors are `rows`:
    /// function k of the s-th simulation goes to phi[k * kBlock + s].
    void compute(const double* const* rows, int nb, double* phi) const {
        for (int k = 0; k < m_nbFunctions; ++k) {
            double* out = phi + static_cast<std::ptrdiff_t>(k) * kBlock;
            for (int s = 0; s < nb; ++s)
                out[s] = 1.;
            for (int j = m_rowStart[k]; j < m_rowStart[k + 1]; ++j) {
                const double* factor = rows[m_pairs.size() + j];
                for (int s = 0; s < nb; ++s)
                    out[s] *= factor[s];
            }
        }
    }

    /// sum[s] = the sum over k < nbCoefficients of coefficients[k * stride]
    /// times function k at the s-th of the nb simulations from `first` of the
    /// particles (dimension rows, column-major), in increasing k from 0.
    /// `rows` are their factors (see `factors`), unused when `isOnePass`:
    /// the one-dimensional values are then formed in registers as the sums go.
    void addUp(const double* particles, Eigen::Index dimension, Eigen::Index first, const double* const* rows,
               const double* coefficients, Eigen::Index stride, Eigen::Index nbCoefficients, int nb,
               double* sum) const {
        switch (isOnePass(dimension) ? dimension : 0) {
        case 2:
            addUpBlock<2>(particles, first, rows, coefficients, stride, nbCoefficients, nb, sum);
            break;
        case 3:
            addUpBlock<3>(particles, first, rows, coefficients, stride, nbCoefficients, nb, sum);
            break;
        default:
            addUpBlock<0>(particles, first, rows, coefficients, stride, nbCoefficients, nb, sum);
        }
    }

private:
    /// Simulations whose sums stay in registers while the functions are added.
    static constexpr int kChunk = 8;

    /// Degrees 0 .. kOnePassDegree of each coordinate in one pass.
    static constexpr int kNbSlotDegrees = kOnePassDegree + 1;
    static constexpr int kNbSlots = kOnePassDimension * kNbSlotDegrees;

    static int slotOf(const std::pair<int, int>& pair) { return pair.first * kNbSlotDegrees + pair.second; }

    /// `addUp` chunk by chunk: in one pass on Dimension coordinates, or from
    /// the rows for Dimension 0.
    template <int Dimension>
    void addUpBlock(const double* particles, Eigen::Index first, const double* const* rows,
                    const double* coefficients, Eigen::Index stride, Eigen::Index nbCoefficients, int nb,
                    double* sum) const {
        int s = 0;
        for (; s + kChunk <= nb; s += kChunk)
            addUpChunk<Dimension, kChunk>(particles, first, rows, coefficients, stride, nbCoefficients, s, sum);
        for (; s < nb; ++s)
            addUpChunk<Dimension, 1>(particles, first, rows, coefficients, stride, nbCoefficients, s, sum);
    }

    /// `addUpBlock` for the Width simulations from s.
    template <int Dimension, int Width>
    void addUpChunk(const double* particles, Eigen::Index first, const double* const* rows,
                    const double* coefficients, Eigen::Index stride, Eigen::Index nbCoefficients, int s,
                    double* sum) const {
        using Chunk = Eigen::Array<double, Width, 1>;
        if constexpr (Dimension == 0) {
            const double* const* factor = rows + m_pairs.size();
            sumFunctions<Chunk>(coefficients, stride, nbCoefficients, sum + s,
                                [&](int j) { return Eigen::Map<const Chunk>(factor[j] + s); });
        } else {
            Chunk value[kNbSlots];
            const Eigen::ArrayXd& centre = m_basis.getCentre();
            const Eigen::ArrayXd& scale = m_basis.getScale();
            const double* x = particles + (first + s) * Dimension;
            for (int id = 0; id < Dimension; ++id) {
                Chunk* slot = value + id * kNbSlotDegrees;
                for (int w = 0; w < Width; ++w)
                    slot[1](w) = (x[w * Dimension + id] - centre(id)) * scale(id);
                slot[0] = Chunk::Ones();
                slotValue<Chunk, 2>(id, slot);
                slotValue<Chunk, 3>(id, slot);
            }
            sumFunctions<Chunk>(coefficients, stride, nbCoefficients, sum + s,
                                [&](int j) -> const Chunk& { return value[m_slot[j]]; });
        }
    }

    /// Degree N of coordinate id into slot[N], from slot[1], when a function uses it.
    template <class Chunk, int N>
    void slotValue(int id, Chunk* slot) const {
        static_assert(N <= kOnePassDegree, "beyond the slots");
        if (m_slotUsed[id * kNbSlotDegrees + N]) {
            for (int w = 0; w < Chunk::SizeAtCompileTime; ++w)
                slot[N](w) = Family::template valueOf<N>(slot[1](w));
        }
    }

    /// out[0 .. Width) = the sum over k < nbCoefficients of
    /// coefficients[k * stride] times function k, in increasing k from 0,
    /// where factor(j) gives the values of the j-th factor of the functions.
    /// Each product takes its factors in order from the first (1. * f is f).
    template <class Chunk, class Factor>
    void sumFunctions(const double* coefficients, Eigen::Index stride, Eigen::Index nbCoefficients, double* out,
                      Factor&& factor) const {
        Chunk total = Chunk::Zero();
        for (Eigen::Index k = 0; k < nbCoefficients; ++k) {
            const double c = coefficients[k * stride];
            const int begin = m_rowStart[k];
            const int end = m_rowStart[k + 1];
            if (begin == end) {
                total += c * 1.;
            } else {
                Chunk product = factor(begin);
                for (int j = begin + 1; j < end; ++j)
                    product *= factor(j);
                total += c * product;
            }
        }
        Eigen::Map<Chunk> target(out);
        target = total;
    }

    const MultiVariateBasis<Family>& m_basis;
    const Eigen::ArrayXXd* m_table;
    int m_nbFunctions;
    std::vector<std::pair<int, int>> m_pairs; // distinct (coordinate, degree), sorted
    std::vector<int> m_column;                // column of each pair in the table, -1 when computed
    std::vector<int> m_rowStart;              // first factor of each function
    std::vector<int> m_factor;                // index in m_pairs of each stored exponent
    int m_nbCoordinates;
    bool m_onePass;
    std::array<bool, kNbSlots> m_slotUsed;    // whether a function uses that (coordinate, degree)
    std::vector<int> m_slot;                  // slot of each factor of the functions, in one pass
};

/// Number of blocks of kBlock simulations covering nbSimul.
inline int nbBlocksOf(Eigen::Index nbSimul) { return static_cast<int>((nbSimul + kBlock - 1) / kBlock); }

/// One parallel loop (`parallelFor`, static schedule) over the blocks of the
/// particles firstSimul .. firstSimul + nbSimul - 1: each thread t runs
/// prepare(t) once, then, for each of its blocks, block(t, first, nb, rows)
/// with first the block's first simulation and rows the factors of its nb
/// simulations (see `BasisBlocks::factors`; not filled without `withRows`).
/// Returns the team size: thread numbers stay below it. Scratch is per
/// thread, made before its first block. Whatever a call throws is rethrown
/// after the loop.
template <class Family, class Prepare, class Block>
int forEachBasisBlock(const BasisBlocks<Family>& basis, const Eigen::ArrayXXd& particles, Eigen::Index firstSimul,
                      Eigen::Index nbSimul, Prepare&& prepare, Block&& block, bool withRows = true) {
    const int nbBlocks = nbBlocksOf(nbSimul);
    const double* data = particles.data();
    const Eigen::Index dimension = particles.rows();
    const int nbThreads = teamSize();
    std::vector<std::vector<double>> scratch(nbThreads);
    std::vector<std::vector<const double*>> rows(nbThreads);
    parallelFor(
        nbBlocks, nbThreads,
        [&](int it) {
            scratch[it].resize(basis.getScratchSize());
            rows[it].resize(basis.getNbRows());
            prepare(it);
        },
        [&](int it, int ib) {
            const Eigen::Index offset = static_cast<Eigen::Index>(ib) * kBlock;
            const Eigen::Index first = firstSimul + offset;
            const int nb = static_cast<int>(std::min<Eigen::Index>(kBlock, nbSimul - offset));
            if (withRows)
                basis.factors(data, dimension, first, nb, scratch[it].data(), rows[it].data());
            block(it, first, nb, static_cast<const double* const*>(rows[it].data()));
        });
    return nbThreads;
}

/// The values of the pairs of `BasisBlocks::getTabulated` at every particle,
/// one column per pair, within the bound of kMaxTableColumnsPerRow; null when
/// no pair is tabulated or the particles do not fit the basis (the calls that
/// use them then report it). A previous table of the same shape that nothing
/// else holds is written over rather than allocated again.
template <class Family>
std::shared_ptr<const Eigen::ArrayXXd> tabulate(const MultiVariateBasis<Family>& basis,
                                                const Eigen::ArrayXXd& particles,
                                                std::shared_ptr<const Eigen::ArrayXXd> previous) {
    const Eigen::Index needed = std::max<Eigen::Index>(basis.getDimension(), basis.getSparseExponents().cols());
    if (particles.cols() == 0 || particles.rows() < needed ||
        basis.getSparseExponents().rows() != basis.getNumberOfFunction())
        return nullptr;
    const BasisBlocks<Family> blocks(basis, nullptr, "GlobalRegression::GlobalRegression");
    const std::vector<int> tabulated = blocks.getTabulated(kMaxTableColumnsPerRow * particles.rows());
    if (tabulated.empty())
        return nullptr;
    const Eigen::Index nbColumns = static_cast<Eigen::Index>(tabulated.size());
    std::shared_ptr<Eigen::ArrayXXd> table;
    if (previous && previous.use_count() == 1 && previous->rows() == particles.cols() && previous->cols() == nbColumns)
        table = std::const_pointer_cast<Eigen::ArrayXXd>(previous);
    previous.reset();
    if (!table) {
        table = std::make_shared<Eigen::ArrayXXd>(particles.cols(), nbColumns);
        adviseHugePages(table->data(), sizeof(double) * static_cast<std::size_t>(table->size()));
    }
    forEachBasisBlock(
        blocks, particles, 0, particles.cols(), [](int) {},
        [&](int, Eigen::Index first, int nb, const double* const* rows) {
            for (std::size_t ic = 0; ic < tabulated.size(); ++ic)
                std::copy(rows[tabulated[ic]], rows[tabulated[ic]] + nb, &(*table)(first, static_cast<Eigen::Index>(ic)));
        });
    return table;
}

} // namespace detail
} // namespace Murvex
