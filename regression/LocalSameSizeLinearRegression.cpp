/*
 * Fits an affine function per cell by least squares on the basis (1, local coordinates). Each
 * update sums the products of the basis over the particles of each cell, factorises the resulting
 * normal matrices and stores generalized inverses for the singular ones. A fit then needs just the
 * second members and one solve per cell, so many fits can reuse the same factors. Reconstruction
 * at the particles and evaluation at a point form the local coordinates with the same arithmetic
 * as the fit. Matrices, factors, marks and inverses belong to one set of pairs and must be rebuilt
 * together.
 */
#include "regression/LocalSameSizeLinearRegression.h"

#include <utility>
#include <vector>

#include "regression/LocalRegressionBlocksDetail.h"

namespace Murvex {

namespace {

using SimAndCell = std::array<int, 2>;

// Lower corners of the cells (d x C) and inverse steps (d) of a fit: the local
// coordinate is (x - corner) times the inverse step in every path, so that
// fits, reconstructions and point evaluations give the same bits.
struct CellFrame {
    // Column c is the lower corner of cell c, so a pair's cell index leads straight to its corner.
    Eigen::ArrayXXd corners;
    Eigen::ArrayXd inverseStep;
};

// Calls visit(pair, phi) for every pair of [first, last) in order with phi
// the local basis of its particle (d + 1 entries). Dim > 0 fixes the
// dimension at compile time (1 to 3, unrolled), Dim = 0 reads it at run time.
template <int Dim, class Visit>
void forEachPairBasis(const Eigen::ArrayXXd& particles, const SimAndCell* first, const SimAndCell* last,
                      const CellFrame& frame, Visit&& visit) {
    // With Dim > 0 the particles must have exactly Dim rows, because d is also the distance
    // between particles in memory.
    const int d = Dim > 0 ? Dim : static_cast<int>(particles.rows());
    const double* inverseStep = frame.inverseStep.data();
    const auto fill = [&](const SimAndCell& pair, double* phi) {
        const double* x = particles.data() + static_cast<Eigen::Index>(pair[0]) * d;
        const double* corner = frame.corners.data() + static_cast<Eigen::Index>(pair[1]) * d;
        // With corner 2, step 0.5 and x = 2.125, the basis is (1, 0.25): a coordinate runs from 0
        // at the lower corner to 1 at the upper one.
        phi[0] = 1.;
        for (int id = 0; id < d; ++id)
            phi[id + 1] = (x[id] - corner[id]) * inverseStep[id];
    };
    if constexpr (Dim > 0) {
        // A basis local to each particle, which the compiler holds in registers.
        for (const SimAndCell* pair = first; pair != last; ++pair) {
            double phi[Dim + 1];
            fill(*pair, phi);
            visit(*pair, static_cast<const double*>(phi));
        }
    } else {
        // One buffer serves all pairs and is overwritten by the next, so visit must not keep the
        // pointer.
        std::vector<double> phi(d + 1);
        for (const SimAndCell* pair = first; pair != last; ++pair) {
            fill(*pair, phi.data());
            visit(*pair, static_cast<const double*>(phi.data()));
        }
    }
}

// forEachPairBasis over every pair.
template <int Dim, class Visit>
void forEachPairBasis(const Eigen::ArrayXXd& particles, const std::vector<SimAndCell>& pairs, const CellFrame& frame,
                      Visit&& visit) {
    forEachPairBasis<Dim>(particles, pairs.data(), pairs.data() + pairs.size(), frame, std::forward<Visit>(visit));
}

} // namespace

LocalSameSizeLinearRegression::LocalSameSizeLinearRegression(const Eigen::ArrayXd& lowValues,
                                                             const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(false, lowValues, step, nbStep, nbEntriesPerCell(lowValues.size())) {}

LocalSameSizeLinearRegression::LocalSameSizeLinearRegression(const bool& meanOnly, const Eigen::ArrayXd& lowValues,
                                                             const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(meanOnly, lowValues, step, nbStep, nbEntriesPerCell(lowValues.size())) {}

LocalSameSizeLinearRegression::LocalSameSizeLinearRegression(const bool& meanOnly,
                                                             const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                                             const Eigen::ArrayXd& lowValues,
                                                             const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(meanOnly, particles, lowValues, step, nbStep, nbEntriesPerCell(lowValues.size())) {
    // The base constructor has made the pairs but cannot call this class's override, so the
    // matrices are built here.
    if (!m_meanOnly)
        buildAndFactorizeCellMatrices();
}

LocalSameSizeLinearRegression::LocalSameSizeLinearRegression(const LocalSameSizeLinearRegression& other)
    : LocalSameSizeRegression(other),
      m_cellMatrices(other.m_cellMatrices),
      m_factorDiagonal(other.m_factorDiagonal),
      m_singular(other.m_singular) {
    // The vector holds shared pointers, and copying it directly would leave both objects with the
    // same arrays. Null entries stay null, so that indices still match the cells.
    m_inverses.reserve(other.m_inverses.size());
    for (const auto& inverse : other.m_inverses)
        m_inverses.push_back(inverse ? std::make_shared<Eigen::ArrayXXd>(*inverse) : nullptr);
}

std::shared_ptr<BaseRegression> LocalSameSizeLinearRegression::clone() const {
    return std::make_shared<LocalSameSizeLinearRegression>(*this);
}

void LocalSameSizeLinearRegression::updateCellData() { buildAndFactorizeCellMatrices(); }

void LocalSameSizeLinearRegression::buildAndFactorizeCellMatrices() {
    // The basis has the constant and one coordinate per dimension.
    const Eigen::Index p = m_lowValues.size() + 1;
    // The sums are made on the packed upper triangles (entry (r, t), r <= t,
    // at t (t + 1) / 2 + r), contiguous per cell, then spread into the
    // p x p layout of the cell matrices.
    const Eigen::Index nbEntry = p * (p + 1) / 2;
    const CellFrame frame{cellCorners(), m_step.inverse()};
    // One table per block of pairs, added in block order.
    const detail::SimulationBlocks blocks(static_cast<Eigen::Index>(m_simAndCell.size()), nbEntry * m_nbCell);
    // Each block adds to its own column, so no two blocks write the same sum. The cost is a full
    // set of packed triangles per block.
    Eigen::ArrayXXd partial = Eigen::ArrayXXd::Zero(nbEntry * m_nbCell, blocks.size());
    detail::withDimension(p - 1, [&](auto dim) {
        // Constant sizes when the dimension is fixed at compile time.
        const Eigen::Index size = decltype(dim)::value > 0 ? decltype(dim)::value + 1 : p;
        const Eigen::Index entries = size * (size + 1) / 2;
        blocks.run([&](Eigen::Index block, Eigen::Index first, Eigen::Index last) {
            double* packed = partial.col(block).data();
            // The products of a pair are formed apart, then added to its cell
            // entry by entry: loads and stores of the same width, so that the
            // next pair of the same cell reads the sums straight from the stores.
            constexpr Eigen::Index kFixedEntries = 10;
            // Stays empty when the dimension is fixed, which avoids a heap allocation for each
            // block.
            std::vector<double> products(decltype(dim)::value > 0 ? 0 : entries);
            // Dimension 3 has 4 basis functions and 4 * 5 / 2 = 10 products, the largest fixed
            // case; fixing a higher dimension would need a larger buffer.
            double fixed[kFixedEntries];
            double* product = decltype(dim)::value > 0 ? fixed : products.data();
            forEachPairBasis<decltype(dim)::value>(
                *m_particles, m_simAndCell.data() + first, m_simAndCell.data() + last, frame,
                [&](const SimAndCell& pair, const double* phi) {
                    // phi[0] is 1: its products are the other factor.
                    for (Eigen::Index t = 0; t < size; ++t) {
                        // Column t starts after the t (t + 1) / 2 entries of the columns before
                        // it: for t = 2 it starts at 3 and holds rows 0, 1 and 2 at 3, 4 and 5.
                        double* column = product + t * (t + 1) / 2;
                        column[0] = phi[t];
                        for (Eigen::Index r = 1; r <= t; ++r)
                            column[r] = phi[r] * phi[t];
                    }
                    // The triangles of the cells follow one another, so cell c starts at c times
                    // the entries of one triangle.
                    double* sum = packed + pair[1] * entries;
                    for (Eigen::Index e = 0; e < entries; ++e)
                        sum[e] += product[e];
                });
        });
    });
    detail::sumBlocksInOrder(partial);
    // The map covers just the first column of partial, so the block sums must have been gathered
    // there before it is read.
    const Eigen::Map<const Eigen::ArrayXXd> packed(partial.data(), nbEntry, m_nbCell);
    // The strict lower triangle starts at zero and is filled by the factorisation; the sums go to
    // the upper one, which both the Cholesky and the generalized inverse read.
    m_cellMatrices = Eigen::ArrayXXd::Zero(p * p, m_nbCell);
    for (int c = 0; c < m_nbCell; ++c)
        for (Eigen::Index t = 0; t < p; ++t)
            for (Eigen::Index r = 0; r <= t; ++r)
                m_cellMatrices(r + t * p, c) = packed(t * (t + 1) / 2 + r, c);
    // Must come before the inverses, since it decides which cells are marked. It does not alter
    // the upper triangle they are computed from.
    choleskyOfCellMatrices(m_cellMatrices, m_factorDiagonal, m_singular);
    // Only a cell with a particle has a generalized inverse: an empty cell has
    // rank 0 and keeps none.
    m_inverses.assign(static_cast<size_t>(m_nbCell), nullptr);
    // Computed once here, the inverses cost later fits no more than a matrix product per marked
    // cell.
    for (int c = 0; c < m_nbCell; ++c)
        if (m_singular(c))
            m_inverses[c] = generalizedInverseOfCellMatrix(m_cellMatrices, c);
}

Eigen::ArrayXXd LocalSameSizeLinearRegression::buildSecondMembers(
    const Eigen::Ref<const Eigen::ArrayXXd>& values) const {
    const Eigen::Index p = m_lowValues.size() + 1;
    const Eigen::Index nbFunction = values.rows();
    // The sums start from zero, so a cell without particles keeps a zero second member.
    Eigen::ArrayXXd secondMembers = Eigen::ArrayXXd::Zero(nbFunction, p * m_nbCell);
    const CellFrame frame{cellCorners(), m_step.inverse()};
    detail::withDimension(p - 1, [&](auto dim) {
        const Eigen::Index size = decltype(dim)::value > 0 ? decltype(dim)::value + 1 : p;
        forEachPairBasis<decltype(dim)::value>(
            *m_particles, m_simAndCell, frame, [&](const SimAndCell& pair, const double* phi) {
                // Columns of values are particles and are found by the outer stride, as the Ref
                // may view part of a wider table; the second members are contiguous.
                const double* value = values.data() + pair[0] * values.outerStride();
                double* block = secondMembers.data() + pair[1] * size * nbFunction;
                // For one function the p sums of a cell are adjacent. A value 8 with basis (1,
                // 0.25) adds 8 to the first and 2 to the second.
                if (nbFunction == 1) {
                    // phi[0] is 1: its product is the value itself.
                    block[0] += value[0];
                    for (Eigen::Index k = 1; k < size; ++k)
                        block[k] += value[0] * phi[k];
                    return;
                }
                // The functions run in the inner loop because the entries of one basis function
                // are contiguous over them.
                for (Eigen::Index k = 0; k < size; ++k) {
                    double* column = block + k * nbFunction;
                    for (Eigen::Index j = 0; j < nbFunction; ++j)
                        column[j] += value[j] * phi[k];
                }
            });
    });
    return secondMembers;
}

Eigen::ArrayXXd LocalSameSizeLinearRegression::coefficientsFromSecondMembers(
    const Eigen::ArrayXXd& secondMembers) const {
    const Eigen::Index p = m_lowValues.size() + 1;
    const Eigen::Index nbFunction = secondMembers.rows();
    Eigen::ArrayXXd coefficients(nbFunction, secondMembers.cols());
    // Scratch space for the forward substitution, reused by each cell and function.
    std::vector<double> work(p);
    for (int c = 0; c < m_nbCell; ++c) {
        const Eigen::Index first = c * p;
        // substituteInCell does not check for zero diagonals, so marked cells must leave the loop
        // before it.
        if (m_singular(c)) {
            // The inverse is on the right and transposed because each second member is a row.
            // noalias skips a temporary, which is valid as coefficients shares no storage with the
            // operands.
            if (m_inverses[c])
                coefficients.matrix().middleCols(first, p).noalias() =
                    secondMembers.matrix().middleCols(first, p) * m_inverses[c]->matrix().transpose();
            else
                coefficients.middleCols(first, p).setZero();
            continue;
        }
        // Row j of the cell's block starts at column first, and its p entries lie nbFunction
        // apart, hence the stride for both b and x.
        for (Eigen::Index j = 0; j < nbFunction; ++j)
            substituteInCell(m_cellMatrices, m_factorDiagonal, c, secondMembers.data() + first * nbFunction + j,
                             nbFunction, coefficients.data() + first * nbFunction + j, nbFunction, work.data());
    }
    return coefficients;
}

Eigen::ArrayXXd LocalSameSizeLinearRegression::fitCells(const Eigen::Ref<const Eigen::ArrayXXd>& values) const {
    return coefficientsFromSecondMembers(buildSecondMembers(values));
}

void LocalSameSizeLinearRegression::valuesAtSimulations(const Eigen::Ref<const Eigen::ArrayXXd>& coefficients,
                                                        double* out) const {
    const Eigen::Index p = m_lowValues.size() + 1;
    const Eigen::Index nbFunction = coefficients.rows();
    const Eigen::Index stride = coefficients.outerStride();
    // Entries are written at the indices of the paired particles; the closing finish gets the
    // number of all particles, paired or not.
    OutsideZeros result(out, nbFunction);
    const CellFrame frame{cellCorners(), m_step.inverse()};
    detail::withDimension(p - 1, [&](auto dim) {
        const Eigen::Index size = decltype(dim)::value > 0 ? decltype(dim)::value + 1 : p;
        forEachPairBasis<decltype(dim)::value>(
            *m_particles, m_simAndCell, frame, [&](const SimAndCell& pair, const double* phi) {
                // The block of a cell starts size columns after the previous one, and a column is
                // stride entries long, which can be more than nbFunction.
                const double* block = coefficients.data() + pair[1] * size * stride;
                double* entries = result.at(pair[0]);
                if (nbFunction == 1) {
                    // The sum starts from the constant, as phi[0] is 1. Coefficients (3, 2) with
                    // local coordinate 0.25 give 3 + 0.5 = 3.5.
                    double sum = block[0];
                    for (Eigen::Index k = 1; k < size; ++k)
                        sum += block[k * stride] * phi[k];
                    entries[0] = sum;
                    return;
                }
                for (Eigen::Index j = 0; j < nbFunction; ++j) {
                    double sum = block[j];
                    for (Eigen::Index k = 1; k < size; ++k)
                        sum += block[j + k * stride] * phi[k];
                    entries[j] = sum;
                }
            });
    });
    result.finish(m_particles->cols());
}

template <class Coefficient>
double LocalSameSizeLinearRegression::affineInCell(const double* point, int cell, Coefficient&& coefficient) const {
    // Terms are added in the same order as in valuesAtSimulations, the constant first, because
    // floating-point sums depend on the order.
    double sum = coefficient(0);
    int rest = cell;
    for (Eigen::Index id = 0; id < m_lowValues.size(); ++id) {
        // Dimension 0 varies fastest in the cell index. With 3 and 4 steps, cell 7 gives 7 % 3 = 1
        // and leaves 2, then 2 % 4 = 2, so its indices are (1, 2).
        const int index = rest % m_nbStep(id);
        rest /= m_nbStep(id);
        // The corner and the inverse step as `cellCorners` and the fits compute them.
        const double corner = m_lowValues(id) + index * m_step(id);
        // Multiplying by the inverse is deliberate: dividing by the step can round differently in
        // the last bit and no longer match the fit.
        sum += coefficient(id + 1) * ((point[id] - corner) * (1. / m_step(id)));
    }
    return sum;
}

double LocalSameSizeLinearRegression::valueInCell(const double* point, int cell, const double* coefficients,
                                                  Eigen::Index stride) const {
    // coefficients points to the first entry of the function's row, and stride is the distance
    // between its entries: 1 for a plain vector, the column length for a row of a table.
    const double* block = coefficients + cell * (m_lowValues.size() + 1) * stride;
    return affineInCell(point, cell, [&](Eigen::Index k) { return block[k * stride]; });
}

double LocalSameSizeLinearRegression::valueAtPoint(const double* point, int cell,
                                                   const Eigen::ArrayXd& coefficients) const {
    return valueInCell(point, cell, coefficients.data(), 1);
}

double LocalSameSizeLinearRegression::valueFromInterpolators(const double* point, int cell,
                                                             const Eigen::ArrayXd& stockPoint,
                                                             const InterpolatorVector& interpolators) const {
    // Interpolators are laid out like the coefficients, d + 1 per cell. Each needed one is applied
    // once at the stock point, and the affine function is then evaluated with the results.
    const Eigen::Index first = cell * (m_lowValues.size() + 1);
    return affineInCell(point, cell,
                        [&](Eigen::Index k) { return interpolatorAt(interpolators, first + k).apply(stockPoint); });
}

} // namespace Murvex
