#pragma once

#include <memory>

#include <Eigen/Dense>

#include "regression/LocalRegression.h"

namespace Murvex {

/// Piecewise-linear regressor on cells of equal particle counts: on every cell
/// the conditional expectation is the least-squares affine function of the
/// local coordinates (not continuous across cells). Coefficients: d + 1 per
/// cell, cell-major (value at the cell's lower corner, then the change across
/// the cell in every dimension); a single one, the mean, on the mean path.
///
/// The cell matrices are assembled and factorised once per `updateSimulations`;
/// every fit then costs one pass over the particles and one substitution per
/// cell and function. A cell whose normal matrix is singular (an empty cell, a
/// single particle in two dimensions, a zero-width mesh) is solved through the
/// generalized inverse of its normal matrix: its coefficients stay finite and
/// an empty cell gives 0. Shapes, ownership, thread safety and failures as in
/// LocalRegression; `getAllSimulationsConvex` rewrites the cells and must not
/// overlap any other use.
class LocalLinearRegression : public LocalRegression {
public:
    /// Empty regressor (mean path, no particles).
    LocalLinearRegression() = default;

    /// Numbers of meshes only; particles come with `updateSimulations`.
    explicit LocalLinearRegression(const Eigen::ArrayXi& nbMesh);

    /// Builds the cells and factorises their normal matrices.
    LocalLinearRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                          const Eigen::ArrayXi& nbMesh);

    /// Reader form: stored flag and meshes, no particles.
    LocalLinearRegression(const bool& meanOnly, const Mesh1DVector& mesh1D);

    LocalLinearRegression(const LocalLinearRegression& other) = default;

    int getNumberOfFunction() const override;
    std::shared_ptr<BaseRegression> clone() const override;

    /// Fit of one cell: `values` holds one entry per simulation of the cell, in
    /// the order of `getSimulationsOfCell(cell)`; d + 1 coefficients.
    Eigen::ArrayXd getCellCoordBasisFunction(const int& cell, const Eigen::ArrayXd& values) const override;
    /// Fit of one cell per row of the values: functions x (d + 1).
    Eigen::ArrayXXd getCellCoordBasisFunctionMultiple(const int& cell, const Eigen::ArrayXXd& values) const override;
    /// Each row of the d + 1 coefficients evaluated at the point with the bounds of the cell.
    Eigen::ArrayXd getCellValues(const Eigen::ArrayXd& point, const int& cell,
                                 const Eigen::ArrayXXd& coefficients) const override;

    /// Max-affine fit: starting from the plain fit, every simulation moves to
    /// the cell whose affine function is largest at its particle (ties keep the
    /// lowest cell) and the cells are refitted, until no simulation moves or
    /// `iterationLimit` passes are made. Returns the value of every
    /// simulation's final cell function. The regressor keeps the new cell of
    /// every simulation and the refitted matrices; meshes and cell bounds stay.
    Eigen::ArrayXd getAllSimulationsConvex(const Eigen::ArrayXd& values, const int& iterationLimit);

protected:
    const char* className() const override { return "LocalLinearRegression"; }
    /// Cell matrices and their factorisation from the current cells.
    void updateCellData() override;
    /// Per-cell least-squares coefficients of every row of the values.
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

    /// Moves every simulation to the cell whose affine function (one row of
    /// coefficients) is largest at its particle.
    void reassignToMaxCell(const Eigen::ArrayXXd& coefficients);

    Eigen::ArrayXXd m_cellMatrices;   ///< (d + 1)^2 x C normal matrices and factors
    Eigen::ArrayXXd m_factorDiagonal; ///< (d + 1) x C factor diagonals (0 for a singular cell)
};

} // namespace Murvex
