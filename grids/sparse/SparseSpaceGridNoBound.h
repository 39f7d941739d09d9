#pragma once

#include <cstddef>
#include <memory>

#include <Eigen/Dense>

#include "grids/sparse/SparseSpaceGridOfDetail.h"

namespace Murvex {

/// Sparse grid without points on the boundary of its domain: level 1 holds the
/// single position 0 (u = 0.5) in every direction; the basis extrapolates
/// towards the boundary. The inside tests and truncation use the domain as the
/// grid with boundary points does.
class SparseSpaceGridNoBound : public detail::SparseSpaceGridOf<detail::SparseNoBoundKind> {
public:
    /// Empty grid.
    SparseSpaceGridNoBound() = default;

    /// Unit cube: every level of weighted sum at most levelMax + d - 1, its
    /// points numbered (the root gets 0) and the son table filled. Refusals:
    /// `validateSparseGrid`.
    SparseSpaceGridNoBound(const int& levelMax, const Eigen::ArrayXd& weight, const size_t& degree);

    /// The same on the box from `lowValues` with sides `sizeDomain`.
    SparseSpaceGridNoBound(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain, const int& levelMax,
                           const Eigen::ArrayXd& weight, const size_t& degree);

    /// Reader form: shares the data set and son table; nothing is computed.
    SparseSpaceGridNoBound(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain, const int& levelMax,
                           const Eigen::ArrayXd& weight, const std::shared_ptr<LevelPointMap>& dataSet,
                           const size_t& nbPoints, const size_t& degree, const std::shared_ptr<SonTable>& son,
                           const int& root)
        : SparseSpaceGridOf(lowValues, sizeDomain, levelMax, weight, dataSet, nbPoints, degree, son, root) {}

    std::shared_ptr<Interpolator> createInterpolator(const Eigen::ArrayXd& point) const override;
    int recomputeSons() override;

private:
    void build();
};

} // namespace Murvex
