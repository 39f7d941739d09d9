#include "grids/sparse/SparseInterpolatorSpectral.h"

#include <stdexcept>

#include "grids/sparse/SparseSpaceGrid.h"

namespace Murvex {

SparseInterpolatorSpectral::SparseInterpolatorSpectral(const SparseSpaceGrid* grid, const Eigen::ArrayXd& values)
    : m_grid(grid), m_surplus(values) {
    if (m_grid == nullptr) {
        throw std::invalid_argument("In SparseInterpolatorSpectral::SparseInterpolatorSpectral: the grid is null");
    }
    m_grid->toHierarchize(m_surplus);
}

double SparseInterpolatorSpectral::apply(const Eigen::ArrayXd& point) const {
    if (m_grid == nullptr) {
        throw std::runtime_error("In SparseInterpolatorSpectral::apply: no sparse grid attached, setGrid must come first");
    }
    return m_grid->createInterpolator(point)->apply(m_surplus);
}

void SparseInterpolatorSpectral::setGrid(const SpaceGrid* grid) { m_grid = dynamic_cast<const SparseSpaceGrid*>(grid); }

} // namespace Murvex
