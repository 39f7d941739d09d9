#pragma once

#include <memory>

#include <Eigen/Dense>

#include "regression/LocalRegression.h"

namespace Murvex {

/// Piecewise-constant regressor on cells of equal particle counts: the
/// conditional expectation on a cell is the mean of the values of its
/// simulations (0 on an empty cell). One coefficient per cell, or a single
/// one, the mean, on the mean path. Shapes, ownership, thread safety and
/// failures as in LocalRegression.
class LocalConstRegression : public LocalRegression {
public:
    /// Empty regressor (mean path, no particles).
    LocalConstRegression() = default;

    /// Numbers of meshes only; particles come with `updateSimulations`.
    explicit LocalConstRegression(const Eigen::ArrayXi& nbMesh);

    /// Builds the cells and the share of simulations of every cell.
    LocalConstRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                         const Eigen::ArrayXi& nbMesh);

    /// Reader form: stored flag and meshes, no particles.
    LocalConstRegression(const bool& meanOnly, const Mesh1DVector& mesh1D);

    LocalConstRegression(const LocalConstRegression& other) = default;

    int getNumberOfFunction() const override;
    std::shared_ptr<BaseRegression> clone() const override;

    /// The mean of the values (the cell is not used).
    Eigen::ArrayXd getCellCoordBasisFunction(const int& cell, const Eigen::ArrayXd& values) const override;
    /// The row means of the values (the cell is not used).
    Eigen::ArrayXXd getCellCoordBasisFunctionMultiple(const int& cell, const Eigen::ArrayXXd& values) const override;
    /// The first column of the coefficients (point and cell are not used).
    Eigen::ArrayXd getCellValues(const Eigen::ArrayXd& point, const int& cell,
                                 const Eigen::ArrayXXd& coefficients) const override;

protected:
    const char* className() const override { return "LocalConstRegression"; }
    void updateCellData() override;
    /// Per-cell means of every row of the values.
    Eigen::ArrayXXd fitCells(const Eigen::Ref<const Eigen::ArrayXXd>& values) const override;
    Eigen::ArrayXXd fitCellsColumns(const ColumnValues& values) const override;
    Eigen::ArrayXd valuesAtSimulations(const Eigen::ArrayXd& coefficients) const override;
    Eigen::ArrayXXd valuesAtSimulationsMultiple(const Eigen::ArrayXXd& coefficients) const override;
    Eigen::ArrayXXd valuesAtSimulationRange(const Eigen::ArrayXXd& coefficients, int first, int nb) const override;
    double valueAtSimulation(const int& isim, const Eigen::ArrayXd& coefficients) const override;
    double valueAtPoint(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const override;
    double valueFromInterpolators(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                                  const InterpolatorVector& interpolators) const override;

private:
    Eigen::ArrayXd m_simulPerCell; ///< share of simulations of every cell (an empty cell counts one)
};

} // namespace Murvex
