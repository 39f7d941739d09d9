#pragma once

#include <array>
#include <vector>

#include <Eigen/Dense>

#include "grids/FullGrid.h"
#include "grids/MeshToleranceDetail.h"

namespace Murvex {

/// Abstract base of the tensor grids built on a constant step per dimension:
/// dimension j has the points lower bound_j + i x step_j, i = 0 .. number of
/// steps_j. It holds the bounds and implements the operations that depend on
/// them only; numbering, cell search and interpolation belong to the subclasses.
/// The three constructor arrays have the same length d; bounds and steps are
/// finite, steps positive (the subclasses check them).
class RegularGrid : public FullGrid {
public:
    /// Grid without dimension.
    RegularGrid() = default;

    /// Copies the arrays; points per dimension = number of steps + 1.
    RegularGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep);

    int getDimension() const override { return static_cast<int>(m_lowValues.size()); }
    std::vector<std::array<double, 2>> getExtremeValues() const override;

    /// Relative tolerance of 2^-52 on each end of each dimension.
    bool isStrictlyInside(const Eigen::ArrayXd& point) const override;
    bool isInside(const Eigen::ArrayXd& point) const override;
    void truncatePoint(Eigen::ArrayXd& point) const override;

    /// The step array, whatever the cell.
    Eigen::ArrayXd getMeshSize(Eigen::Ref<const Eigen::ArrayXi> cell) const override;
    const Eigen::ArrayXi& getDimensions() const override { return m_dimensions; }
    bool hasNbPoints(const int& nbPoints) const override;

    const Eigen::ArrayXd& getLowValues() const { return m_lowValues; }
    const Eigen::ArrayXd& getStep() const { return m_step; }
    const Eigen::ArrayXi& getNbStep() const { return m_nbStep; }

protected:
    /// Upper end of dimension id: lower bound + number of steps x step.
    double upperEnd(int id) const { return m_lowValues(id) + m_nbStep(id) * m_step(id); }
    /// Lower and upper end of dimension id.
    std::array<double, 2> endsOf(int id) const { return {m_lowValues(id), upperEnd(id)}; }
    /// trunc of the scaled quotient (x - lower bound) / step of coordinate x in
    /// dimension id, the quotient first clamped into [-1, number of steps].
    /// Inline: the interpolators call it once per dimension and point.
    int scaledCell(int id, double x) const {
        // The quotient is scaled by 1 + 1000 eps and shifted by 1000 eps so
        // that a coordinate lying on a grid line up to rounding (0.7 / 0.1 =
        // 6.999...) falls into the cell that starts at that line.
        constexpr double cellScale = 1. + detail::kMeshTolerance;
        double quotient = (x - m_lowValues(id)) / m_step(id) * cellScale + detail::kMeshTolerance;
        // Clamped before the conversion: a double outside the int range, or
        // NaN, has no defined conversion. The clamp keeps every in-range result.
        const double top = m_nbStep(id);
        if (!(quotient > -1.)) {
            quotient = -1.;
        } else if (quotient > top) {
            quotient = top;
        }
        return static_cast<int>(quotient);
    }

    Eigen::ArrayXd m_lowValues;  ///< coordinate of the first point of each dimension
    Eigen::ArrayXd m_step;       ///< distance between neighbouring points
    Eigen::ArrayXi m_nbStep;     ///< intervals per dimension
    Eigen::ArrayXi m_dimensions; ///< points per dimension
};

} // namespace Murvex
