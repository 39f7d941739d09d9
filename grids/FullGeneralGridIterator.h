#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "grids/FullGridIterator.h"

namespace Murvex {

/// Walk over a grid of explicit meshes; coordinate j of a point is
/// mesh_j[index_j]. The mesh arrays are shared with the grid, not copied,
/// so the iterator stays usable after the grid is gone.
class FullGeneralGridIterator : public FullGridIterator {
public:
    /// No mesh, valid flag set.
    FullGeneralGridIterator() = default;

    /// `sizes` holds the size of each mesh.
    FullGeneralGridIterator(const std::vector<std::shared_ptr<Eigen::ArrayXd>>& meshPerDimension,
                            const Eigen::ArrayXi& sizes)
        : FullGridIterator(sizes), m_meshPerDimension(meshPerDimension) {}

    /// Moved forward `jump` points after construction.
    FullGeneralGridIterator(const std::vector<std::shared_ptr<Eigen::ArrayXd>>& meshPerDimension,
                            const Eigen::ArrayXi& sizes, const int& jump)
        : FullGridIterator(sizes, jump), m_meshPerDimension(meshPerDimension) {}

    Eigen::ArrayXd getCoordinate() const override {
        Eigen::ArrayXd coordinate(m_meshPerDimension.size());
        for (size_t id = 0; id < m_meshPerDimension.size(); ++id) {
            coordinate(id) = (*m_meshPerDimension[id])(m_multiIndex(id));
        }
        return coordinate;
    }

private:
    std::vector<std::shared_ptr<Eigen::ArrayXd>> m_meshPerDimension;
};

} // namespace Murvex
