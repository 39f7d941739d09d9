#pragma once

#include <memory>

#include <Eigen/Dense>

#include "regression/LocalSameSizeRegression.h"

namespace Murvex {

/// Piecewise-constant regressor on a grid of cells of equal size: the
/// conditional expectation on a cell is the mean of the values of its
/// particles (0 on an empty cell), and 0 outside the grid. One coefficient per
/// cell, or a single one, the mean, when `meanOnly` is set. Shapes, ownership,
/// thread safety and failures as in LocalSameSizeRegression.
class LocalSameSizeConstRegression : public LocalSameSizeRegression {
public:
    /// No dimension, one cell, no particles.
    LocalSameSizeConstRegression() = default;

    /// The grid only (`meanOnly` false); particles come with `updateSimulations`.
    LocalSameSizeConstRegression(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                 const Eigen::ArrayXi& nbStep);

    /// The grid and the flag, no particles; also the reader form.
    LocalSameSizeConstRegression(const bool& meanOnly, const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                 const Eigen::ArrayXi& nbStep);

    /// Assigns the particles to cells and counts them unless `meanOnly`.
    LocalSameSizeConstRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                 const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                 const Eigen::ArrayXi& nbStep);

    LocalSameSizeConstRegression(const LocalSameSizeConstRegression& other) = default;

    /// Entries kept per cell: one count.
    static long long nbEntriesPerCell(Eigen::Index) { return 1; }

    int getNumberOfFunction() const override { return m_meanOnly ? 1 : m_nbCell; }
    std::shared_ptr<BaseRegression> clone() const override;

protected:
    const char* className() const override { return "LocalSameSizeConstRegression"; }
    /// Number of particles of every cell, 1 for an empty cell.
    void updateCellData() override;
    Eigen::ArrayXXd fitCells(const Eigen::Ref<const Eigen::ArrayXXd>& values) const override;
    void valuesAtSimulations(const Eigen::Ref<const Eigen::ArrayXXd>& coefficients, double* out) const override;
    double valueAtPoint(const double* point, int cell, const Eigen::ArrayXd& coefficients) const override;
    double valueFromInterpolators(const double* point, int cell, const Eigen::ArrayXd& stockPoint,
                                  const InterpolatorVector& interpolators) const override;

private:
    Eigen::ArrayXd m_simulPerCell; ///< particles of every cell (a count, 1 for an empty cell)
};

} // namespace Murvex
