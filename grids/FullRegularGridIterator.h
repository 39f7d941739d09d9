#pragma once

#include <Eigen/Dense>

#include "grids/FullGridIterator.h"

namespace Murvex {

/// Walk over a regular grid; the coordinates of a point are
/// index_j x step_j + lower bound_j. Keeps copies of the bounds and steps.
class FullRegularGridIterator : public FullGridIterator {
public:
    /// Empty arrays, valid flag set.
    FullRegularGridIterator() = default;

    FullRegularGridIterator(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& sizes)
        : FullGridIterator(sizes), m_lowValues(lowValues), m_step(step) {}

    /// Moved forward `jump` points after construction.
    FullRegularGridIterator(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& sizes,
                            const int& jump)
        : FullGridIterator(sizes, jump), m_lowValues(lowValues), m_step(step) {}

    Eigen::ArrayXd getCoordinate() const override {
        Eigen::ArrayXd coordinate(m_step.size());
        for (int id = 0; id < m_step.size(); ++id) {
            coordinate(id) = m_multiIndex(id) * m_step(id) + m_lowValues(id);
        }
        return coordinate;
    }

private:
    Eigen::ArrayXd m_lowValues;
    Eigen::ArrayXd m_step;
};

} // namespace Murvex
