/*
 * Keeps a mesh checked once at construction and locates values by scanning it downwards.
 */
#include "grids/OneDimSpaceGrid.h"

#include "grids/GridChecks.h"
#include "grids/MeshToleranceDetail.h"

namespace Murvex {

OneDimSpaceGrid::OneDimSpaceGrid(const Eigen::ArrayXd& mesh) : m_mesh(mesh) {
    requireIncreasingMesh(m_mesh, 0, "OneDimSpaceGrid::OneDimSpaceGrid");
}

int OneDimSpaceGrid::getMesh(const double& x) const {
    int index = static_cast<int>(m_mesh.size()) - 1;
    // With mesh 0, 1, 3 and x = 2, index 2 fails and 1 is returned.
    while (index >= 0 && m_mesh(index) - detail::kMeshTolerance > x) {
        --index;
    }
    return index;
}

} // namespace Murvex
