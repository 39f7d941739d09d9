#include "regression/GlobalRegression.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>


#include "common/HugePages.h"
#include "common/ParallelFor.h"

namespace Murvex {

namespace {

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

/// Rows of the padded per-thread blocks come in fours: the accumulation
/// works on tiles of 4 rows.
constexpr int kTile = 4;

int padded(int size) { return (size + kTile - 1) / kTile * kTile; }

/// Adds to the 4 x Width tile C(i, j), i < 4, j < Width, the products
/// A(i, s) * W(j, s) for s = 0 .. nbSimul - 1 in increasing s, where
/// A(i, s) = a[i + s * lda], W(j, s) = w[j + s * ldw] and C(i, j) = c[i + j * ldc].
/// Every entry gets its additions in simulation order, exactly as from one
/// rank-one update per simulation, while the sums stay in registers.
template <int Width>
void addTile(const double* a, Eigen::Index lda, const double* w, Eigen::Index ldw, int nbSimul, double* c,
             Eigen::Index ldc) {
    using Packet = Eigen::Array<double, kTile, 1>;
    Packet sum[Width];
    for (int j = 0; j < Width; ++j)
        sum[j] = Eigen::Map<const Packet>(c + j * ldc);
    for (int is = 0; is < nbSimul; ++is) {
        const Packet column = Eigen::Map<const Packet>(a + is * lda);
        const double* weights = w + is * ldw;
        for (int j = 0; j < Width; ++j)
            sum[j] += column * weights[j];
    }
    for (int j = 0; j < Width; ++j)
        Packet::Map(c + j * ldc) = sum[j];
}

/// `addTile` with the width (1 to 4) chosen at run time.
void addTileOfWidth(int width, const double* a, Eigen::Index lda, const double* w, Eigen::Index ldw, int nbSimul,
                    double* c, Eigen::Index ldc) {
    switch (width) {
    case 1:
        addTile<1>(a, lda, w, ldw, nbSimul, c, ldc);
        break;
    case 2:
        addTile<2>(a, lda, w, ldw, nbSimul, c, ldc);
        break;
    case 3:
        addTile<3>(a, lda, w, ldw, nbSimul, c, ldc);
        break;
    default:
        addTile<kTile>(a, lda, w, ldw, nbSimul, c, ldc);
    }
}

/// One thread's share of the normal equations: the normal matrix (its lower
/// triangle is what counts) and the second members of every fitted function.
/// A block of simulations is added at a time, tile by tile. The basis
/// buffer is padded to whole tiles with zeros; padded rows are never read
/// back. The second members have exactly one column per fitted function.
class NormalEquations {
public:
    NormalEquations(int nbFunctions, int nbFit)
        : m_nbFunctions(nbFunctions),
          m_nbFit(nbFit),
          m_normal(Eigen::MatrixXd::Zero(padded(nbFunctions), padded(nbFunctions))),
          m_secondMember(Eigen::MatrixXd::Zero(padded(nbFunctions), nbFit)),
          m_functions(Eigen::MatrixXd::Zero(padded(nbFunctions), kBlock)) {}

    /// Adds nb simulations whose basis values are phi[k * kBlock + s] and
    /// whose fitted values are values[f + s * nbFit].
    void add(const double* phi, int nb, const double* values) {
        const Eigen::Index nbRows = m_normal.rows();
        for (int s = 0; s < nb; ++s)
            for (int k = 0; k < m_nbFunctions; ++k)
                m_functions(k, s) = phi[k * kBlock + s];
        const double* functions = m_functions.data();
        for (Eigen::Index jc = 0; jc < nbRows; jc += kTile)
            for (Eigen::Index ir = jc; ir < nbRows; ir += kTile)
                addTile<kTile>(functions + ir, nbRows, functions + jc, nbRows, nb,
                               m_normal.data() + ir + jc * nbRows, nbRows);
        for (int jc = 0; jc < m_nbFit; jc += kTile)
            for (Eigen::Index ir = 0; ir < nbRows; ir += kTile)
                addTileOfWidth(std::min(kTile, m_nbFit - jc), functions + ir, nbRows, values + jc, m_nbFit, nb,
                               m_secondMember.data() + ir + static_cast<Eigen::Index>(jc) * nbRows, nbRows);
    }

    /// Lower triangle of the normal matrix (the rest is not maintained).
    Eigen::MatrixXd getNormal() const { return m_normal.topLeftCorner(m_nbFunctions, m_nbFunctions); }
    Eigen::MatrixXd getSecondMember() const { return m_secondMember.topRows(m_nbFunctions); }

private:
    int m_nbFunctions;
    int m_nbFit;
    Eigen::MatrixXd m_normal;
    Eigen::MatrixXd m_secondMember; // one column per fitted function
    Eigen::MatrixXd m_functions;    // basis values, one column per simulation of the block
};

/// Number of blocks of kBlock simulations covering nbSimul.
int nbBlocksOf(Eigen::Index nbSimul) { return static_cast<int>((nbSimul + kBlock - 1) / kBlock); }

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

/// Largest basis built at all: its normal matrix alone takes 80 GB, far
/// beyond any fit that can run.
constexpr Eigen::Index kMaxNbFunctions = 100000;

/// Largest basis fitted on fewer simulations than functions: such a small
/// rank-deficient fit is solved by the QR, while a larger basis than the
/// simulations is the mark of particles given as nbSimul x dimension.
constexpr Eigen::Index kMaxNbFunctionsBeyondSimulations = 1000;

/// Largest functions x dimension^2: the exponent table is built one dimension
/// at a time, each step copying the table so far (a few seconds at the bound).
constexpr double kMaxExponentTableWork = 2e9;

/// Refuses a negative degree, and a basis whose number of functions exceeds
/// both `nbSimul` (when the particles are given, -1 otherwise) and 1000, or
/// exceeds the fixed bound, before the table is built; returns the degree.
/// Dimensions the generator refuses are left to it.
int checkedDegree(int dimension, int degree, Eigen::Index nbSimul) {
    // Degree -1 would give a basis without even the constant, fitting nothing.
    if (degree < 0)
        throw std::invalid_argument("In GlobalRegression::GlobalRegression: degree is " + std::to_string(degree) +
                                    ", expected at least 0");
    if (dimension < 1)
        return degree;
    const Eigen::Index countLimit = std::numeric_limits<int>::max() - 1;
    const Eigen::Index nbFunctions = nbTotalDegreeFunctions(dimension, degree, countLimit);
    const std::string count = nbFunctions > countLimit ? "more than " + std::to_string(countLimit)
                                                       : std::to_string(nbFunctions);
    const std::string basis = "In GlobalRegression::GlobalRegression: the basis of total degree " +
                              std::to_string(degree) + " in " + std::to_string(dimension) + " dimensions has " +
                              count + " functions";
    if (nbSimul >= 0 && nbFunctions > nbSimul && nbFunctions > kMaxNbFunctionsBeyondSimulations)
        throw std::invalid_argument(basis + ", more than the " + std::to_string(nbSimul) +
                                    " simulations; particles are dimension x nbSimul: are they transposed?");
    if (nbFunctions > kMaxNbFunctions)
        throw std::invalid_argument(basis + ", more than " + std::to_string(kMaxNbFunctions));
    if (static_cast<double>(nbFunctions) * dimension * dimension > kMaxExponentTableWork)
        throw std::invalid_argument(basis + "; its exponent table takes functions x dimensions^2 steps to "
                                            "build, more than 2e9");
    return degree;
}

} // namespace

template <class Family>
GlobalRegression<Family>::GlobalRegression() : BaseRegression() {}

template <class Family>
GlobalRegression<Family>::GlobalRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                           const int& degree)
    : BaseRegression(meanOnly, particles),
      m_basis(ComputeDegreeSum(), static_cast<int>(m_particles->rows()),
              checkedDegree(static_cast<int>(m_particles->rows()), degree, m_particles->cols())) {
    makeTable();
}

template <class Family>
GlobalRegression<Family>::GlobalRegression(const int& degree, const int& dimension)
    : BaseRegression(), m_basis(ComputeDegreeSum(), dimension, checkedDegree(dimension, degree, -1)) {}

template <class Family>
GlobalRegression<Family>::GlobalRegression(const bool& meanOnly, const MultiVariateBasis<Family>& basis)
    : BaseRegression(meanOnly), m_basis(basis) {}

template <class Family>
GlobalRegression<Family>::GlobalRegression(const GlobalRegression& other)
    : BaseRegression(other), m_basis(other.m_basis), m_table(other.m_table) {}

template <class Family>
GlobalRegression<Family>::~GlobalRegression() {}

template <class Family>
int GlobalRegression<Family>::getDimension() const {
    return m_particles->size() == 0 ? m_basis.getDimension() : BaseRegression::getDimension();
}

template <class Family>
int GlobalRegression<Family>::getNumberOfFunction() const {
    return m_basis.getNumberOfFunction();
}

template <class Family>
void GlobalRegression<Family>::updateSimulations(const bool& meanOnly,
                                                 const std::shared_ptr<Eigen::ArrayXXd>& particles) {
    setFlagAndParticles(meanOnly, particles);
    makeTable();
}

template <class Family>
void GlobalRegression<Family>::makeTable() {
    std::shared_ptr<const Eigen::ArrayXXd> previous = std::move(m_table);
    m_table.reset();
    if (!m_meanOnly)
        m_table = tabulate(m_basis, *m_particles, std::move(previous));
}

template <class Family>
void GlobalRegression<Family>::checkCoefficients(Eigen::Index nbCoefficients, const char* where) const {
    requireCoefficientsPerFunction(nbCoefficients, m_meanOnly, where);
}

template <class Family>
void GlobalRegression<Family>::checkCoordinates(Eigen::Index nbCoordinates, const char* where) const {
    const Eigen::Index needed = std::max<Eigen::Index>(m_basis.getDimension(), m_basis.getSparseExponents().cols());
    if (nbCoordinates < needed)
        throw std::invalid_argument(std::string("In ") + where + ": points have " + std::to_string(nbCoordinates) +
                                    " coordinates, the basis has " + std::to_string(needed) + " dimensions");
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::fit(const double* values, int nbFit, int nbValues, std::ptrdiff_t fitStride,
                                              std::ptrdiff_t simulStride, const char* where) const {
    requireValuesPerSimulation(nbValues, where);
    if (nbValues > 0)
        checkCoordinates(m_particles->rows(), where);
    const BasisBlocks<Family> basis(m_basis, table(), where);
    const int nbFunctions = m_basis.getNumberOfFunction();
    if (nbFunctions == 0)
        return Eigen::ArrayXXd(nbFit, 0);

    // Sized from the thread count read here: a fit entered from a worker
    // thread runs its loop as a nested region, maybe with a single thread,
    // and thread numbers stay below this count.
    const int nbThreads = teamSize();
    std::vector<Eigen::MatrixXd> secondMember(nbThreads, Eigen::MatrixXd::Zero(nbFunctions, nbFit));
    std::vector<Eigen::MatrixXd> normal(nbThreads, Eigen::MatrixXd::Zero(nbFunctions, nbFunctions));
    // Every thread accumulates in buffers of its own, so that no two threads
    // write into one cache line, and hands its sums over once its share is done.
    std::vector<std::unique_ptr<NormalEquations>> equations(nbThreads);
    // Values laid out otherwise than simulation by simulation are gathered a
    // block at a time into that layout: the same numbers reach the sums.
    const bool bySimulation = fitStride == 1 && simulStride == nbFit;
    std::vector<std::vector<double>> gathered(nbThreads);
    std::vector<std::vector<double>> phi(nbThreads);
    forEachBasisBlock(
        basis, *m_particles, 0, nbValues,
        [&](int it) {
            equations[it] = std::make_unique<NormalEquations>(nbFunctions, nbFit);
            phi[it].resize(static_cast<std::size_t>(nbFunctions) * kBlock);
            if (!bySimulation)
                gathered[it].resize(static_cast<std::size_t>(kBlock) * nbFit);
        },
        [&](int it, Eigen::Index first, int nb, const double* const* rows) {
            basis.compute(rows, nb, phi[it].data());
            const double* block = values + first * simulStride;
            if (!bySimulation) {
                double* target = gathered[it].data();
                for (int s = 0; s < nb; ++s)
                    for (int ir = 0; ir < nbFit; ++ir)
                        target[ir + static_cast<std::ptrdiff_t>(s) * nbFit] = block[ir * fitStride + s * simulStride];
                block = target;
            }
            equations[it]->add(phi[it].data(), nb, block);
        });
    // A thread that ran no block left its sums at zero.
    for (int it = 0; it < nbThreads; ++it) {
        if (equations[it]) {
            normal[it] = equations[it]->getNormal();
            secondMember[it] = equations[it]->getSecondMember();
        }
    }

    for (int it = 1; it < nbThreads; ++it) {
        normal[0] += normal[it];
        secondMember[0] += secondMember[it];
    }
    const Eigen::MatrixXd fullNormal = normal[0].selfadjointView<Eigen::Lower>();
    // Finite particles give a non-finite sum only when the basis overflows on
    // them: the solve would return NaN coefficients.
    if (!fullNormal.allFinite())
        throw std::invalid_argument(std::string("In ") + where + ": the basis of total degree " +
                                    std::to_string(m_basis.getExponents().rowwise().sum().maxCoeff()) +
                                    " gives sums of squares that are not finite on these particles; lower the "
                                    "degree, or centre and scale the particles");

    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(fullNormal);
    Eigen::ArrayXXd coefficients(nbFit, nbFunctions);
    Eigen::VectorXd rightHandSide(nbFunctions);
    for (int ir = 0; ir < nbFit; ++ir) {
        // One column at a time, so that every row takes the path of a single fit.
        rightHandSide = secondMember[0].col(ir);
        coefficients.row(ir) = qr.solve(rightHandSide).transpose().array();
    }
    return coefficients;
}

template <class Family>
const Eigen::ArrayXXd* GlobalRegression<Family>::table() const {
    // The table follows the particles it was made from; particles resized in
    // place since are evaluated without it.
    return m_table && m_table->rows() == m_particles->cols() ? m_table.get() : nullptr;
}

template <class Family>
void GlobalRegression<Family>::evaluateOnParticles(const Eigen::ArrayXXd& coefficients, int firstSimul, int nbSimul,
                                                   double* result, const char* where) const {
    checkCoefficients(coefficients.cols(), where);
    if (firstSimul + nbSimul > m_particles->cols())
        throw std::invalid_argument(std::string("In ") + where + ": " + std::to_string(nbSimul) +
                                    " values, the regressor has " + std::to_string(m_particles->cols()) +
                                    " simulations");
    if (nbSimul == 0 || coefficients.rows() == 0)
        return;
    checkCoordinates(m_particles->rows(), where);
    const BasisBlocks<Family> basis(m_basis, table(), where);
    const Eigen::Index nbRows = coefficients.rows();
    const double* particles = m_particles->data();
    const Eigen::Index dimension = m_particles->rows();
    const int nbThreads = teamSize();
    std::vector<Eigen::ArrayXd> sums(nbThreads);
    forEachBasisBlock(
        basis, *m_particles, firstSimul, nbSimul,
        [&](int it) {
            if (nbRows > 1)
                sums[it].resize(kBlock);
        },
        [&](int it, Eigen::Index first, int nb, const double* const* rows) {
            double* out = result + (first - firstSimul) * nbRows;
            for (Eigen::Index ir = 0; ir < nbRows; ++ir) {
                // A single row is summed where it goes.
                double* sum = nbRows == 1 ? out : sums[it].data();
                basis.addUp(particles, dimension, first, rows, coefficients.data() + ir, nbRows, coefficients.cols(), nb,
                            sum);
                if (nbRows > 1)
                    for (int s = 0; s < nb; ++s)
                        out[ir + s * nbRows] = sum[s];
            }
        },
        !basis.isOnePass(dimension));
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::evaluateOnParticles(const Eigen::ArrayXXd& coefficients, int firstSimul,
                                                              int nbSimul, const char* where) const {
    Eigen::ArrayXXd result(coefficients.rows(), nbSimul);
    evaluateOnParticles(coefficients, firstSimul, nbSimul, result.data(), where);
    return result;
}

template <class Family>
Eigen::ArrayXd GlobalRegression<Family>::getCoordBasisFunction(const Eigen::ArrayXd& values) const {
    if (m_meanOnly)
        return meanCoordBasisFunction(values);
    return fit(values.data(), 1, static_cast<int>(values.size()), 1, 1, "GlobalRegression::getCoordBasisFunction")
        .row(0)
        .transpose();
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const {
    if (m_meanOnly)
        return meanCoordBasisFunctionMultiple(values);
    return fit(values.data(), static_cast<int>(values.rows()), static_cast<int>(values.cols()), 1, values.rows(),
               "GlobalRegression::getCoordBasisFunctionMultiple");
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::fitColumns(const ColumnValues& values) const {
    if (m_meanOnly)
        return fitTransposedCopy(values);
    return fit(values.data(), static_cast<int>(values.cols()), static_cast<int>(values.rows()), values.outerStride(),
               values.innerStride(), "GlobalRegression::getCoordBasisFunctionMultipleColumns")
        .transpose();
}

template <class Family>
Eigen::ArrayXd GlobalRegression<Family>::getAllSimulations(const Eigen::ArrayXd& values) const {
    if (m_meanOnly)
        return meanAllSimulations(values);
    const char* where = "GlobalRegression::getAllSimulations";
    const int nbValues = static_cast<int>(values.size());
    const Eigen::ArrayXXd coefficients = fit(values.data(), 1, nbValues, 1, 1, where);
    Eigen::ArrayXd result(nbValues);
    evaluateOnParticles(coefficients, 0, nbValues, result.data(), where);
    return result;
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const {
    if (m_meanOnly)
        return meanAllSimulationsMultiple(values);
    const char* where = "GlobalRegression::getAllSimulationsMultiple";
    const int nbValues = static_cast<int>(values.cols());
    return evaluateOnParticles(fit(values.data(), static_cast<int>(values.rows()), nbValues, 1, values.rows(), where), 0,
                               nbValues,
                               where);
}

template <class Family>
Eigen::ArrayXd GlobalRegression<Family>::reconstruction(const Eigen::ArrayXd& coefficients) const {
    const char* where = "GlobalRegression::reconstruction";
    checkCoefficients(coefficients.size(), where);
    if (m_meanOnly)
        return meanReconstruction(coefficients, getNbSimul());
    Eigen::ArrayXd result(getNbSimul());
    evaluateOnParticles(coefficients.transpose(), 0, getNbSimul(), result.data(), where);
    return result;
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const {
    const char* where = "GlobalRegression::reconstructionMultiple";
    checkCoefficients(coefficients.cols(), where);
    if (m_meanOnly)
        return meanReconstructionMultiple(coefficients, getNbSimul());
    return evaluateOnParticles(coefficients, 0, getNbSimul(), where);
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::reconstructionMultipleRange(const Eigen::ArrayXXd& coefficients,
                                                                      const int& firstSimul, const int& nbSimul) const {
    const char* where = "GlobalRegression::reconstructionMultipleRange";
    checkCoefficients(coefficients.cols(), where);
    checkSimulationRange(firstSimul, nbSimul, getNbSimul(), where);
    if (m_meanOnly)
        return meanReconstructionMultiple(coefficients, nbSimul);
    return evaluateOnParticles(coefficients, firstSimul, nbSimul, where);
}

template <class Family>
double GlobalRegression<Family>::reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const {
    const char* where = "GlobalRegression::reconstructionASim";
    checkCoefficients(coefficients.size(), where);
    if (m_meanOnly)
        return meanValue(coefficients);
    if (isim < 0 || isim >= m_particles->cols())
        throw std::out_of_range(std::string("In ") + where + ": simulation " + std::to_string(isim) +
                                " is outside [0, " + std::to_string(m_particles->cols()) + ")");
    checkCoordinates(m_particles->rows(), where);
    return m_basis.getValue(m_particles->col(isim), coefficients);
}

template <class Family>
double GlobalRegression<Family>::getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const {
    const char* where = "GlobalRegression::getValue";
    checkCoefficients(coefficients.size(), where);
    if (m_meanOnly)
        return meanValue(coefficients);
    requireCoordinatesPerDimension(coordinates.size(), m_basis.getDimension(), where);
    checkCoordinates(coordinates.size(), where);
    return m_basis.getValue(coordinates, coefficients);
}

template <class Family>
double GlobalRegression<Family>::getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                                           const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators) const {
    // The mean path has a single coefficient, so a continuation value built
    // in mean-only mode holds a single interpolator.
    const int nbCoefficients = m_meanOnly ? 1 : m_basis.getNumberOfFunction();
    if (static_cast<int>(interpolators.size()) < nbCoefficients)
        throw std::invalid_argument("In GlobalRegression::getAValue: " + std::to_string(interpolators.size()) +
                                    " interpolators, " + std::to_string(nbCoefficients) + " coefficients expected");
    Eigen::ArrayXd coefficients(nbCoefficients);
    for (int k = 0; k < nbCoefficients; ++k) {
        if (!interpolators[k])
            throw std::invalid_argument("In GlobalRegression::getAValue: interpolator " + std::to_string(k) +
                                        " is null");
        coefficients(k) = interpolators[k]->apply(stockPoint);
    }
    return getValue(coordinates, coefficients);
}

template <class Family>
std::shared_ptr<BaseRegression> GlobalRegression<Family>::clone() const {
    return std::make_shared<GlobalRegression<Family>>(*this);
}

template class GlobalRegression<Canonical>;
template class GlobalRegression<Hermite>;
template class GlobalRegression<Tchebychev>;

} // namespace Murvex
