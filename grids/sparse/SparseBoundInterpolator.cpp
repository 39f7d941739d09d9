/*
 * Passes the stored tables, root and unit point to the shared sparse helpers with the boundary
 * flag set to true, and compiles the class for three shape triples.
 */
#include "grids/sparse/SparseBoundInterpolator.h"

#include "grids/sparse/SparseInterpolationDetail.h"

namespace Murvex {

template <class Centre, class Left, class Right>
double SparseBoundInterpolator<Centre, Left, Right>::apply(const Eigen::ArrayXd& surplus) const {
    return detail::applySparse<true, Centre, Left, Right>("SparseBoundInterpolator::apply", m_son.get(),
                                                          m_neighbours.get(), m_root, m_unitPoint, surplus);
}

template <class Centre, class Left, class Right>
Eigen::ArrayXd SparseBoundInterpolator<Centre, Left, Right>::applyVec(const Eigen::ArrayXXd& surplus) const {
    return detail::applyVecSparse<true, Centre, Left, Right>("SparseBoundInterpolator::applyVec", m_son.get(),
                                                             m_neighbours.get(), m_root, m_unitPoint, surplus);
}

// These triples match the extern template declarations in the header. The member bodies are
// defined only here, so using another triple elsewhere would compile but fail to link.
template class SparseBoundInterpolator<LinearHatValue, LinearHatValue, LinearHatValue>;
template class SparseBoundInterpolator<QuadraticValue, QuadraticValue, QuadraticValue>;
template class SparseBoundInterpolator<QuadraticValue, CubicLeftValue, CubicRightValue>;

} // namespace Murvex
