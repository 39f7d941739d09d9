/*
 * Walks the points of a Legendre tensor grid and turns the multi-index held by the base class into
 * coordinates. Both constructors first reduce the grid description to points per dimension through
 * sizesOf, which is static because the base needs the sizes before the members exist.
 * getCoordinate then combines the copied bounds, steps, nodes and first indices with the current
 * multi-index.
 */
#include "grids/FullLegendreGridIterator.h"

#include "grids/LegendreGridDetail.h"

namespace Murvex {

Eigen::ArrayXi FullLegendreGridIterator::sizesOf(const Eigen::ArrayXi& nbStep, const Eigen::ArrayXi& poly,
                                                 const Eigen::ArrayXi& first, const Eigen::ArrayXi& last) {
    Eigen::ArrayXi sizes(nbStep.size());
    for (Eigen::Index id = 0; id < nbStep.size(); ++id) {
        // Nodes shared by neighbouring meshes count once: 3 steps of degree 2 with first 0 and
        // last 2 give 1 + 6 - 0 - 0 = 7 points. The long long count must fit an int here.
        sizes(id) = static_cast<int>(detail::legendreNbPoints(nbStep(id), poly(id), first(id), last(id)));
    }
    return sizesOfGrid(sizes);
}

FullLegendreGridIterator::FullLegendreGridIterator(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                                   const Eigen::ArrayXi& nbStep, const Eigen::ArrayXi& poly,
                                                   const std::vector<Eigen::ArrayXd>& points,
                                                   const Eigen::ArrayXi& first, const Eigen::ArrayXi& last)
    : FullGridIterator(sizesOf(nbStep, poly, first, last)),
      m_lowValues(lowValues),
      m_step(step),
      m_points(points),
      m_first(first),
      m_last(last) {}

FullLegendreGridIterator::FullLegendreGridIterator(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                                   const Eigen::ArrayXi& nbStep, const Eigen::ArrayXi& poly,
                                                   const std::vector<Eigen::ArrayXd>& points,
                                                   const Eigen::ArrayXi& first, const Eigen::ArrayXi& last,
                                                   const int& jump)
    : FullGridIterator(sizesOf(nbStep, poly, first, last), jump),
      m_lowValues(lowValues),
      m_step(step),
      m_points(points),
      m_first(first),
      m_last(last) {}

Eigen::ArrayXd FullLegendreGridIterator::getCoordinate() const {
    Eigen::ArrayXd coordinate(m_step.size());
    for (Eigen::Index id = 0; id < m_step.size(); ++id) {
        // With nodes -1, 0, 1 and first 0, index 3 is node 1 of mesh 1, hence 1.5 steps above the
        // lower bound.
        coordinate(id) = detail::legendreCoordinate(m_multiIndex(id), m_first(id), m_points[id], m_lowValues(id),
                                                     m_step(id));
    }
    return coordinate;
}

} // namespace Murvex
