/*
 * Implements evaluation at a fixed point for grids without boundary points by forwarding to the
 * shared descent functions. Those check the son table and the surplus count.
 */
#include "grids/sparse/SparseNoBoundInterpolator.h"

#include "grids/sparse/SparseInterpolationDetail.h"

namespace Murvex {

template <class Centre, class Left, class Right>
double SparseNoBoundInterpolator<Centre, Left, Right>::apply(const Eigen::ArrayXd& surplus) const {
    // The null neighbour table is accepted because the first template argument is false.
    return detail::applySparse<false, Centre, Left, Right>("SparseNoBoundInterpolator::apply", m_son.get(), nullptr,
                                                           m_root, m_unitPoint, surplus);
}

template <class Centre, class Left, class Right>
Eigen::ArrayXd SparseNoBoundInterpolator<Centre, Left, Right>::applyVec(const Eigen::ArrayXXd& surplus) const {
    return detail::applyVecSparse<false, Centre, Left, Right>("SparseNoBoundInterpolator::applyVec", m_son.get(),
                                                              nullptr, m_root, m_unitPoint, surplus);
}

// The member bodies live in this source file, so another combination of shapes needs an
// instantiation here and its extern declaration in the header.
template class SparseNoBoundInterpolator<LinearHatValue, LinearHatValue, LinearHatValue>;
template class SparseNoBoundInterpolator<QuadraticValue, QuadraticValue, QuadraticValue>;
template class SparseNoBoundInterpolator<QuadraticValue, CubicLeftValue, CubicRightValue>;

} // namespace Murvex
