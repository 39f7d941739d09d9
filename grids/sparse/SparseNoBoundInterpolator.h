#pragma once

#include <memory>

#include <Eigen/Dense>

#include "grids/Interpolator.h"
#include "grids/sparse/SparseBasisFunctions.h"
#include "grids/sparse/SparseDataSet.h"

namespace Murvex {

/// Interpolator at one point of a sparse grid without boundary points, with
/// the same three instances as `SparseBoundInterpolator`; in the cubic
/// instance the first shape is the one of the sons that fall back to degree 2.
/// The sons next to the ends of their level carry a linear shape that is 2 at
/// the boundary of the domain. Same sharing and thread rules.
template <class Centre, class Left, class Right>
class SparseNoBoundInterpolator : public Interpolator {
public:
    /// No table; `apply` and `applyVec` throw std::runtime_error.
    SparseNoBoundInterpolator() = default;

    /// At `unitPoint` (the point mapped into the unit cube), on the son table of a grid whose root is `root`.
    SparseNoBoundInterpolator(const std::shared_ptr<SonTable>& son, const int& root, const Eigen::ArrayXd& unitPoint)
        : m_son(son), m_root(root), m_unitPoint(unitPoint) {}

    /// Value of the expansion; `surplus` has one entry per grid point, else std::invalid_argument.
    double apply(const Eigen::ArrayXd& surplus) const override;

    /// One value per row of `surplus` (one column per grid point).
    Eigen::ArrayXd applyVec(const Eigen::ArrayXXd& surplus) const override;

private:
    std::shared_ptr<SonTable> m_son;
    int m_root = 0;
    Eigen::ArrayXd m_unitPoint;
};

extern template class SparseNoBoundInterpolator<LinearHatValue, LinearHatValue, LinearHatValue>;
extern template class SparseNoBoundInterpolator<QuadraticValue, QuadraticValue, QuadraticValue>;
extern template class SparseNoBoundInterpolator<QuadraticValue, CubicLeftValue, CubicRightValue>;

} // namespace Murvex
