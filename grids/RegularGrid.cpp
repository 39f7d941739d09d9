#include "grids/RegularGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Murvex {

namespace {
constexpr double kRelativeTolerance = std::numeric_limits<double>::epsilon();
} // namespace

RegularGrid::RegularGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : m_lowValues(lowValues), m_step(step), m_nbStep(nbStep), m_dimensions(nbStep + 1) {}

std::vector<std::array<double, 2>> RegularGrid::getExtremeValues() const {
    std::vector<std::array<double, 2>> extremes(m_lowValues.size());
    for (int id = 0; id < m_lowValues.size(); ++id) {
        extremes[id] = {m_lowValues(id), upperEnd(id)};
    }
    return extremes;
}

bool RegularGrid::isStrictlyInside(const Eigen::ArrayXd& point) const {
    if (m_lowValues.size() == 0) {
        return false;
    }
    for (int id = 0; id < m_lowValues.size(); ++id) {
        const double low = m_lowValues(id);
        const double up = upperEnd(id);
        if (point(id) <= low + std::fabs(low) * kRelativeTolerance || point(id) >= up - std::fabs(up) * kRelativeTolerance) {
            return false;
        }
    }
    return true;
}

bool RegularGrid::isInside(const Eigen::ArrayXd& point) const {
    if (m_lowValues.size() == 0) {
        return false;
    }
    for (int id = 0; id < m_lowValues.size(); ++id) {
        const double low = m_lowValues(id);
        const double up = upperEnd(id);
        if (point(id) < low - std::fabs(low) * kRelativeTolerance || point(id) > up + std::fabs(up) * kRelativeTolerance) {
            return false;
        }
    }
    return true;
}

void RegularGrid::truncatePoint(Eigen::ArrayXd& point) const {
    for (int id = 0; id < m_lowValues.size(); ++id) {
        point(id) = std::max(m_lowValues(id), std::min(point(id), upperEnd(id)));
    }
}

Eigen::ArrayXd RegularGrid::getMeshSize(Eigen::Ref<const Eigen::ArrayXi>) const { return m_step; }

bool RegularGrid::hasNbPoints(const int& nbPoints) const {
    int product = 1;
    for (int id = 0; id < m_nbStep.size(); ++id) {
        product *= m_nbStep(id) + 1;
    }
    return product == nbPoints;
}

} // namespace Murvex
