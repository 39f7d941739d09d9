#include "python/MurvexGrids/OneDimSpaceGrid.h"

#include <limits>

namespace Murvex {

namespace {
// 1000 times the spacing of doubles at 1.
constexpr double kEps = 1000. * std::numeric_limits<double>::epsilon();
} // namespace

int OneDimSpaceGrid::getMesh(const double& x) const {
    int index = static_cast<int>(m_mesh.size()) - 1;
    while (index >= 0 && m_mesh(index) - kEps > x) {
        --index;
    }
    return index;
}

} // namespace Murvex
