#pragma once

#include <memory>

#include <Eigen/Dense>

#include "grids/Interpolator.h"
#include "grids/sparse/SparseBasisFunctions.h"
#include "grids/sparse/SparseDataSet.h"

namespace Murvex {

/// Interpolator at one point of a sparse grid with boundary points: evaluates
/// the hierarchical expansion given by the surpluses, descending the grid's son
/// table from the root. The shapes are those of the level-1 centre, of left
/// sons and of right sons: (LinearHatValue x3) for degree 1, (QuadraticValue
/// x3) for degree 2, (QuadraticValue, CubicLeftValue, CubicRightValue) for
/// degree 3. Shares the grid's tables and stays usable after the grid is gone,
/// but not after the grid has been refined or coarsened. Safe to share between
/// threads.
template <class Centre, class Left, class Right>
class SparseBoundInterpolator : public Interpolator {
public:
    /// No tables; `apply` and `applyVec` throw std::runtime_error.
    SparseBoundInterpolator() = default;

    /// At `unitPoint` (the point mapped into the unit cube), on the tables of a grid whose root is `root`.
    SparseBoundInterpolator(const std::shared_ptr<SonTable>& son, const std::shared_ptr<SonTable>& neighbours,
                            const int& root, const Eigen::ArrayXd& unitPoint)
        : m_son(son), m_neighbours(neighbours), m_root(root), m_unitPoint(unitPoint) {}

    /// Value of the expansion; `surplus` has one entry per grid point, else std::invalid_argument.
    double apply(const Eigen::ArrayXd& surplus) const override;

    /// One value per row of `surplus` (one column per grid point).
    Eigen::ArrayXd applyVec(const Eigen::ArrayXXd& surplus) const override;

private:
    std::shared_ptr<SonTable> m_son;
    std::shared_ptr<SonTable> m_neighbours;
    int m_root = 0;
    Eigen::ArrayXd m_unitPoint;
};

extern template class SparseBoundInterpolator<LinearHatValue, LinearHatValue, LinearHatValue>;
extern template class SparseBoundInterpolator<QuadraticValue, QuadraticValue, QuadraticValue>;
extern template class SparseBoundInterpolator<QuadraticValue, CubicLeftValue, CubicRightValue>;

} // namespace Murvex
