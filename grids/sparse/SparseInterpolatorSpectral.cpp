/*
 * Turns nodal values into hierarchical surpluses once, at construction, and evaluates them at
 * arbitrary points afterwards. Evaluation tries a direct weighted sum for the two known grid
 * classes and falls back on an interpolator created by the grid.
 */
#include "grids/sparse/SparseInterpolatorSpectral.h"

#include <stdexcept>

#include "grids/sparse/SparseInterpolationDetail.h"
#include "grids/sparse/SparseSpaceGrid.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"

namespace Murvex {

SparseInterpolatorSpectral::SparseInterpolatorSpectral(const SparseSpaceGrid* grid, const Eigen::ArrayXd& values)
    : m_grid(grid), m_surplus(values) {
    if (m_grid == nullptr) {
        throw std::invalid_argument("In SparseInterpolatorSpectral::SparseInterpolatorSpectral: the grid is null");
    }
    // Works in place: m_surplus holds nodal values until this call and surpluses after it.
    m_grid->toHierarchize(m_surplus);
}

double SparseInterpolatorSpectral::apply(const Eigen::ArrayXd& point) const {
    if (m_grid == nullptr) {
        throw std::runtime_error("In SparseInterpolatorSpectral::apply: no sparse grid attached, setGrid must come first");
    }
    // On the library's grids one descent on the stack, without an interpolator.
    double value = 0.;
    // A refused fast path never calls this, so value is returned only after a complete sum.
    auto add = [&](int n, double weight) { value += weight * m_surplus(n); };
    if (const auto* bound = dynamic_cast<const SparseSpaceGridBound*>(m_grid)) {
        if (detail::forEachSparseWeight<true>(*bound, bound->boundaryNeighbourTable(), point, m_surplus.size(), add))
            return value;
    } else if (dynamic_cast<const SparseSpaceGridNoBound*>(m_grid)) {
        if (detail::forEachSparseWeight<false>(*m_grid, nullptr, point, m_surplus.size(), add))
            return value;
    }
    // What the fast way refuses, with the grid's own messages.
    return m_grid->createInterpolator(point)->apply(m_surplus);
}

// The cast yields null for a null pointer or another kind of grid, which also detaches the
// previous grid; apply then throws.
void SparseInterpolatorSpectral::setGrid(const SpaceGrid* grid) { m_grid = dynamic_cast<const SparseSpaceGrid*>(grid); }

} // namespace Murvex
