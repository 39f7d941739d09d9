#include "grids/RegularGrid.h"

#include <algorithm>
#include <limits>

#include "grids/FullGridDetail.h"

namespace Murvex {

namespace {
// The quotient is scaled by 1 + 1000 eps and shifted by 1000 eps so that a
// coordinate lying on a grid line up to rounding (0.7 / 0.1 = 6.999...) falls
// into the cell that starts at that line.
constexpr double kCellScale = 1. + 1000. * std::numeric_limits<double>::epsilon();
constexpr double kCellShift = 1000. * std::numeric_limits<double>::epsilon();
} // namespace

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

int RegularGrid::scaledCell(int id, double x) const {
    double quotient = (x - m_lowValues(id)) / m_step(id) * kCellScale + kCellShift;
    // Clamped before the conversion: a double outside the int range, or NaN,
    // has no defined conversion. The clamp keeps every in-range result.
    const double top = m_nbStep(id);
    if (!(quotient > -1.)) {
        quotient = -1.;
    } else if (quotient > top) {
        quotient = top;
    }
    return static_cast<int>(quotient);
}

} // namespace Murvex
