#pragma once

#include <vector>

#include <Eigen/Dense>

#include "grids/FullGridIterator.h"

namespace Murvex {

/// Walk over a Legendre grid (dimension 0 fastest). Keeps copies of the
/// bounds, steps, Gauss-Lobatto nodes and first and last node indices, so it
/// stays usable after the grid is gone.
class FullLegendreGridIterator : public FullGridIterator {
public:
    /// Empty arrays, valid flag set.
    FullLegendreGridIterator() = default;

    /// Walk over the grid these members describe (those of RegularLegendreGrid),
    /// standing on point 0.
    FullLegendreGridIterator(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep,
                             const Eigen::ArrayXi& poly, const std::vector<Eigen::ArrayXd>& points,
                             const Eigen::ArrayXi& first, const Eigen::ArrayXi& last);

    /// The same, moved forward `jump` points after construction.
    FullLegendreGridIterator(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep,
                             const Eigen::ArrayXi& poly, const std::vector<Eigen::ArrayXd>& points,
                             const Eigen::ArrayXi& first, const Eigen::ArrayXi& last, const int& jump);

    Eigen::ArrayXd getCoordinate() const override;

    /// Points per dimension of the grid these members describe, as the walk
    /// takes them (a grid without dimension has no point).
    static Eigen::ArrayXi sizesOf(const Eigen::ArrayXi& nbStep, const Eigen::ArrayXi& poly,
                                  const Eigen::ArrayXi& first, const Eigen::ArrayXi& last);

private:
    Eigen::ArrayXd m_lowValues;
    Eigen::ArrayXd m_step;
    std::vector<Eigen::ArrayXd> m_points;
    Eigen::ArrayXi m_first;
    Eigen::ArrayXi m_last;
};

} // namespace Murvex
