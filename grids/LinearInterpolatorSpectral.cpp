/*
 * Evaluates stored nodal values by building a new interpolator from the attached grid for each
 * point and applying it once.
 */
#include "grids/LinearInterpolatorSpectral.h"

#include <stdexcept>

namespace Murvex {

double LinearInterpolatorSpectral::apply(const Eigen::ArrayXd& point) const {
    if (m_grid == nullptr) {
        throw std::runtime_error("In LinearInterpolatorSpectral::apply: no full grid attached, setGrid must come first");
    }
    return m_grid->createInterpolator(point)->apply(m_values);
}

} // namespace Murvex
