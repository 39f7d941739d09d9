#include "grids/OneDimSpaceGrid.h"

#include "grids/MeshToleranceDetail.h"

namespace Murvex {

int OneDimSpaceGrid::getMesh(const double& x) const {
    int index = static_cast<int>(m_mesh.size()) - 1;
    while (index >= 0 && m_mesh(index) - detail::kMeshTolerance > x) {
        --index;
    }
    return index;
}

} // namespace Murvex
