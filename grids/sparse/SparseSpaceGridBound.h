#pragma once

#include <cstddef>
#include <memory>

#include <Eigen/Dense>

#include "grids/sparse/SparseSpaceGridOfDetail.h"

namespace Murvex {

/// Sparse grid with points on the boundary of its domain: level 1 holds the
/// positions 0, 1 and 2 (u = 0, 0.5, 1) in every direction. Besides the son
/// table it keeps the boundary-neighbour table: for a level-1 centre in a
/// direction, the points of its level at positions 0 and 2 there.
class SparseSpaceGridBound : public detail::SparseSpaceGridOf<detail::SparseBoundKind> {
public:
    /// Empty grid.
    SparseSpaceGridBound() = default;

    /// Unit cube: every level of weighted sum at most levelMax + d - 1, its
    /// points numbered and the son tables filled. Refusals: `validateSparseGrid`.
    SparseSpaceGridBound(const int& levelMax, const Eigen::ArrayXd& weight, const size_t& degree);

    /// The same on the box from `lowValues` with sides `sizeDomain`.
    SparseSpaceGridBound(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain, const int& levelMax,
                         const Eigen::ArrayXd& weight, const size_t& degree);

    /// Reader form: shares the data set and both tables; nothing is computed.
    SparseSpaceGridBound(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain, const int& levelMax,
                         const Eigen::ArrayXd& weight, const std::shared_ptr<LevelPointMap>& dataSet,
                         const size_t& nbPoints, const size_t& degree, const std::shared_ptr<SonTable>& son,
                         const std::shared_ptr<SonTable>& neighbours, const int& root)
        : SparseSpaceGridOf(lowValues, sizeDomain, levelMax, weight, dataSet, nbPoints, degree, son, root),
          m_neighbours(neighbours) {}

    std::shared_ptr<Interpolator> createInterpolator(const Eigen::ArrayXd& point) const override;
    int recomputeSons() override;

    /// The boundary-neighbour table (shared).
    std::shared_ptr<SonTable> getBoundaryNeighbours() const { return m_neighbours; }
    /// The same table without a copy of the shared pointer; null without.
    const SonTable* boundaryNeighbourTable() const { return m_neighbours.get(); }

private:
    void build();

    std::shared_ptr<SonTable> m_neighbours;
};

} // namespace Murvex
