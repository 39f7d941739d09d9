#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "regression/LocalSameSizeRegression.h"

namespace Murvex {

/// Piecewise-linear regressor on a grid of cells of equal size: on every cell
/// the conditional expectation is the least-squares affine function of the
/// local coordinates (x_k - corner_k) / step_k, and 0 outside the grid.
/// Coefficients: d + 1 per cell, cell-major (value at the cell's lower corner,
/// then the change across the cell in every dimension); a single one, the
/// mean, when `meanOnly` is set.
///
/// The normal matrices of the cells (plain sums over their particles) are
/// assembled and factorised once per `updateSimulations`. A cell whose
/// Cholesky pivot is at or below `kCellPivotThreshold` is marked singular and
/// solved through the generalized inverse of its normal matrix, computed then
/// and kept; an empty cell has none and gets coefficients 0. Copies own their
/// generalized inverses. Shapes, ownership, thread safety and failures as in
/// LocalSameSizeRegression.
class LocalSameSizeLinearRegression : public LocalSameSizeRegression {
public:
    /// No dimension, one cell, no particles.
    LocalSameSizeLinearRegression() = default;

    /// The grid only (`meanOnly` false); particles come with `updateSimulations`.
    LocalSameSizeLinearRegression(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                  const Eigen::ArrayXi& nbStep);

    /// The grid and the flag, no particles; also the reader form.
    LocalSameSizeLinearRegression(const bool& meanOnly, const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                  const Eigen::ArrayXi& nbStep);

    /// Assigns the particles to cells and factorises the cell matrices unless `meanOnly`.
    LocalSameSizeLinearRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                  const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                  const Eigen::ArrayXi& nbStep);

    /// Copies everything but the particles (shared), each generalized inverse into an array of its own.
    LocalSameSizeLinearRegression(const LocalSameSizeLinearRegression& other);

    /// Entries kept per cell in d dimensions: the (d + 1)^2 of a cell matrix.
    static long long nbEntriesPerCell(Eigen::Index nbDim) { return (nbDim + 1) * (nbDim + 1); }

    int getNumberOfFunction() const override {
        return m_meanOnly ? 1 : m_nbCell * static_cast<int>(m_lowValues.size() + 1);
    }
    std::shared_ptr<BaseRegression> clone() const override;

protected:
    const char* className() const override { return "LocalSameSizeLinearRegression"; }
    /// `buildAndFactorizeCellMatrices`.
    void updateCellData() override;
    Eigen::ArrayXXd fitCells(const Eigen::Ref<const Eigen::ArrayXXd>& values) const override;
    void valuesAtSimulations(const Eigen::Ref<const Eigen::ArrayXXd>& coefficients, double* out) const override;
    double valueAtPoint(const double* point, int cell, const Eigen::ArrayXd& coefficients) const override;
    double valueFromInterpolators(const double* point, int cell, const Eigen::ArrayXd& stockPoint,
                                  const InterpolatorVector& interpolators) const override;

    /// Cell matrices, their factorisation, the marks and the generalized
    /// inverses of the marked cells holding particles, from the current pairs.
    void buildAndFactorizeCellMatrices();

    /// Second members of every row of the values (functions x N): functions x p C, not divided by N.
    Eigen::ArrayXXd buildSecondMembers(const Eigen::Ref<const Eigen::ArrayXXd>& values) const;

    /// Coefficients of every row of second members, cell by cell: the
    /// generalized inverse of a marked cell, 0 for a marked cell without one,
    /// the substitutions with the factor otherwise.
    Eigen::ArrayXXd coefficientsFromSecondMembers(const Eigen::ArrayXXd& secondMembers) const;

    /// The regressed function of one row of coefficients at a point of `cell`.
    double valueInCell(const double* point, int cell, const double* coefficients, Eigen::Index stride) const;

private:
    /// coefficient(0) + sum over k of coefficient(k + 1) (x_k - corner_k) / step_k
    /// at a point of `cell`, without a buffer.
    template <class Coefficient>
    double affineInCell(const double* point, int cell, Coefficient&& coefficient) const;

    Eigen::ArrayXXd m_cellMatrices;                        ///< (d + 1)^2 x C normal matrices and factors
    Eigen::ArrayXXd m_factorDiagonal;                      ///< (d + 1) x C factor diagonals
    Eigen::Array<bool, Eigen::Dynamic, 1> m_singular;      ///< marked cells
    std::vector<std::shared_ptr<Eigen::ArrayXXd>> m_inverses; ///< generalized inverses of the marked cells
};

} // namespace Murvex
