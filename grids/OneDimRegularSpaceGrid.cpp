#include "grids/OneDimRegularSpaceGrid.h"

#include <limits>

#include "grids/GridChecks.h"
#include "grids/MeshToleranceDetail.h"

namespace Murvex {

namespace {
constexpr double kStretch = 1. + detail::kMeshTolerance;
} // namespace

OneDimRegularSpaceGrid::OneDimRegularSpaceGrid(const double& lowValue, const double& step, const int& nbStep)
    : m_lowValue(lowValue), m_step(step), m_nbStep(nbStep) {
    requireRegularDimension(lowValue, step, nbStep, 0, "OneDimRegularSpaceGrid::OneDimRegularSpaceGrid");
}

int OneDimRegularSpaceGrid::getMesh(const double& x) const {
    const double scaled = (x - m_lowValue) / m_step * kStretch + detail::kMeshTolerance;
    // Compared before the conversion: a quotient outside the int range (or
    // NaN) has no int value.
    if (!(scaled < m_nbStep)) {
        return m_nbStep;
    }
    if (scaled <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(scaled);
}

} // namespace Murvex
