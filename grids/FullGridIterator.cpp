/*
 * Keeps a point number and a multi-index in step while walking a full grid, ending when the number
 * reaches the end of the current share. Construction and reset cover the whole grid; jumpToAndInc
 * narrows the walk to one process's contiguous block.
 */
#include "grids/FullGridIterator.h"

#include <algorithm>

namespace Murvex {

namespace {
int productOfSizes(const Eigen::ArrayXi& sizes) {
    int product = 1;
    for (int id = 0; id < sizes.size(); ++id) {
        product *= sizes(id);
    }
    return product;
}
} // namespace

FullGridIterator::FullGridIterator(const Eigen::ArrayXi& sizes) : m_sizes(sizes) { restart(0); }

FullGridIterator::FullGridIterator(const Eigen::ArrayXi& sizes, const int& jump) : m_sizes(sizes), m_jump(jump) {
    restart(jump);
}

void FullGridIterator::restart(int jump) {
    m_multiIndex = Eigen::ArrayXi::Zero(m_sizes.size());
    m_count = 0;
    m_first = 0;
    m_last = productOfSizes(m_sizes);
    m_valid = m_last > 0;
    for (int i = 0; i < jump && m_valid; ++i) {
        // Not `next`: constructors run this too, when a subclass override cannot be dispatched
        // yet.
        advance();
    }
}

void FullGridIterator::advance() {
    ++m_count;
    if (m_count >= m_last) {
        m_valid = false;
        return;
    }
    for (int id = 0; id < m_sizes.size(); ++id) {
        if (m_multiIndex(id) < m_sizes(id) - 1) {
            ++m_multiIndex(id);
            return;
        }
        m_multiIndex(id) = 0;
    }
    // Every dimension wrapped: the walk is over.
    m_valid = false;
}

void FullGridIterator::nextInc(const int& nb) {
    // Dispatches to `next` so that a subclass overriding it is stepped as well,
    // but reads the own flag: an overridden `isValid` does not steer the walk.
    for (int i = 0; i < nb && m_valid; ++i) {
        next();
    }
}

void FullGridIterator::jumpToAndInc(const int& rank, const int& nbProcesses, const int& jump) {
    const int nbPoints = productOfSizes(m_sizes);
    const int quotient = nbPoints / nbProcesses;
    const int remainder = nbPoints % nbProcesses;
    // The first `remainder` ranks take one extra point: 10 points over 3 processes give [0, 4),
    // [4, 7) and [7, 10).
    m_first = rank * quotient + std::min(rank, remainder);
    m_last = m_first + quotient + (rank < remainder ? 1 : 0);
    m_count = m_first + jump;
    // With a non-negative jump, an empty grid also leaves here, before its zero size could divide
    // below.
    if (m_count >= m_last) {
        m_valid = false;
        return;
    }
    int rest = m_count;
    int factor = nbPoints;
    // Slowest dimension first: sizes (3, 4) and number 7 give index 7 / 3 = 2, then rest 1, so (1,
    // 2).
    for (int id = static_cast<int>(m_sizes.size()) - 1; id >= 0; --id) {
        factor /= m_sizes(id);
        m_multiIndex(id) = rest / factor;
        rest %= factor;
    }
}

void FullGridIterator::reset() { restart(m_jump); }

} // namespace Murvex
