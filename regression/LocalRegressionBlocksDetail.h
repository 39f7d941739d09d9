#pragma once

#include <algorithm>

#include <Eigen/Dense>

#include "common/ParallelFor.h"

namespace Murvex {
namespace detail {

/// The simulations cut into consecutive blocks for the parallel passes of the
/// local regressors. The cut depends on the number of simulations and on the
/// size of a per-block table only, never on the number of threads: sums made
/// per block and added in block order give the same bits on every number of
/// threads, and one block (up to `kSimulPerBlock` simulations) gives the bits
/// of a single pass in simulation order.
class SimulationBlocks {
public:
    /// Simulations of a block, unless the per-block tables would exceed the budget.
    static constexpr Eigen::Index kSimulPerBlock = Eigen::Index(1) << 16;
    /// Entries that the per-block tables of one pass hold together at most.
    static constexpr Eigen::Index kTableBudget = Eigen::Index(1) << 21;

    /// Blocks of `nbSimul` simulations, each with a table of `entriesPerBlock` entries.
    explicit SimulationBlocks(Eigen::Index nbSimul, Eigen::Index entriesPerBlock = 0) : m_nbSimul(nbSimul) {
        Eigen::Index nb = (nbSimul + kSimulPerBlock - 1) / kSimulPerBlock;
        if (entriesPerBlock > 0)
            nb = std::min(nb, std::max<Eigen::Index>(1, kTableBudget / entriesPerBlock));
        m_nbBlock = std::max<Eigen::Index>(nb, 1);
        m_size = (nbSimul + m_nbBlock - 1) / m_nbBlock;
    }

    Eigen::Index size() const { return m_nbBlock; }

    /// Rows of per-block tables of `entriesPerRow` entries that one pass
    /// holds within the budget (at least 1): sums of several functions run by
    /// groups of that many, on the blocks of one function, so that each
    /// function has the same bits however many are summed with it.
    Eigen::Index rowsPerPass(Eigen::Index entriesPerRow) const {
        return std::max<Eigen::Index>(1, kTableBudget / (m_nbBlock * std::max<Eigen::Index>(entriesPerRow, 1)));
    }
    Eigen::Index first(Eigen::Index block) const { return std::min(block * m_size, m_nbSimul); }
    Eigen::Index last(Eigen::Index block) const { return std::min((block + 1) * m_size, m_nbSimul); }

    /// body(block, first, last) for every block, in parallel; a single block
    /// runs on the calling thread, without opening a parallel region.
    template <class Body>
    void run(Body&& body) const {
        if (m_nbBlock == 1) {
            body(Eigen::Index(0), Eigen::Index(0), m_nbSimul);
            return;
        }
        parallelFor(m_nbBlock, 0, [&](int, Eigen::Index block) { body(block, first(block), last(block)); });
    }

private:
    Eigen::Index m_nbSimul;
    Eigen::Index m_nbBlock;
    Eigen::Index m_size;
};

/// Column 0 of `partial` receives the sum of its columns (one per block),
/// added in block order entry by entry; the other columns are left as they were.
inline void sumBlocksInOrder(Eigen::ArrayXXd& partial) {
    const Eigen::Index nbEntry = partial.rows();
    const Eigen::Index nbBlock = partial.cols();
    if (nbBlock <= 1)
        return;
    constexpr Eigen::Index kChunk = 4096;
    const auto addChunk = [&](Eigen::Index chunk) {
        const Eigen::Index first = chunk * kChunk;
        const Eigen::Index nb = std::min(kChunk, nbEntry - first);
        double* sum = partial.data() + first;
        for (Eigen::Index b = 1; b < nbBlock; ++b) {
            const double* part = partial.data() + b * nbEntry + first;
            for (Eigen::Index e = 0; e < nb; ++e)
                sum[e] += part[e];
        }
    };
    const Eigen::Index nbChunk = (nbEntry + kChunk - 1) / kChunk;
    // A small table is added on the calling thread, without opening a parallel region.
    if (nbChunk <= 1) {
        if (nbChunk == 1)
            addChunk(0);
        return;
    }
    parallelFor(nbChunk, 0, [&](int, Eigen::Index chunk) { addChunk(chunk); });
}

/// Number of entries of every cell (as doubles, exact), cellOf(i) in
/// [0, nbCell) the cell of entry i of [0, nb), counted by blocks in parallel.
template <class CellOf>
Eigen::ArrayXd countPerCell(Eigen::Index nb, Eigen::Index nbCell, CellOf&& cellOf) {
    const SimulationBlocks blocks(nb, nbCell);
    Eigen::ArrayXXd counts = Eigen::ArrayXXd::Zero(nbCell, blocks.size());
    blocks.run([&](Eigen::Index block, Eigen::Index first, Eigen::Index last) {
        double* count = counts.col(block).data();
        for (Eigen::Index i = first; i < last; ++i)
            count[cellOf(i)] += 1.;
    });
    // Whole counts: their sums are exact in any order.
    sumBlocksInOrder(counts);
    return counts.col(0);
}

} // namespace detail
} // namespace Murvex
