/*
 * Derives each upper end on demand from lower bound, step and number of steps, so every bounds
 * query follows those three arrays and no separately stored end has to be kept in step.
 */
#include "grids/RegularGrid.h"

#include <algorithm>

#include "grids/FullGridDetail.h"

namespace Murvex {

RegularGrid::RegularGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : m_lowValues(lowValues), m_step(step), m_nbStep(nbStep), m_dimensions(nbStep + 1) {}

std::vector<std::array<double, 2>> RegularGrid::getExtremeValues() const {
    std::vector<std::array<double, 2>> extremes(m_lowValues.size());
    for (int id = 0; id < m_lowValues.size(); ++id) {
        extremes[id] = endsOf(id);
    }
    return extremes;
}

bool RegularGrid::isStrictlyInside(const Eigen::ArrayXd& point) const {
    return detail::isWithinEnds(point, static_cast<int>(m_lowValues.size()), true, [this](int id) { return endsOf(id); });
}

bool RegularGrid::isInside(const Eigen::ArrayXd& point) const {
    return detail::isWithinEnds(point, static_cast<int>(m_lowValues.size()), false, [this](int id) { return endsOf(id); });
}

void RegularGrid::truncatePoint(Eigen::ArrayXd& point) const {
    for (int id = 0; id < m_lowValues.size(); ++id) {
        // The argument order settles NaN: both comparisons are false, so the coordinate becomes
        // the lower bound.
        point(id) = std::max(m_lowValues(id), std::min(point(id), upperEnd(id)));
    }
}

Eigen::ArrayXd RegularGrid::getMeshSize(Eigen::Ref<const Eigen::ArrayXi>) const { return m_step; }

// Counts steps + 1 points per dimension, so 3 and 4 steps match 20 points; a subclass with further
// nodes inside its steps has to override this.
bool RegularGrid::hasNbPoints(const int& nbPoints) const {
    int product = 1;
    for (int id = 0; id < m_nbStep.size(); ++id) {
        product *= m_nbStep(id) + 1;
    }
    return product == nbPoints;
}

} // namespace Murvex
