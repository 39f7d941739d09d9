#include "regression/LocalRegressionCells.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/ParallelFor.h"
#include "regression/LocalRegressionBlocksDetail.h"
#include "regression/LocalRegressionCellsDetail.h"

namespace Murvex {

using detail::CellScales;
using detail::dispatchOnDimension;
using detail::fillLocalBasis;
using detail::forEachLocalBasis;

namespace {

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

} // namespace Murvex
