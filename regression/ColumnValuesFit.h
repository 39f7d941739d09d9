#pragma once

#include <Eigen/Dense>

#include "regression/BaseRegression.h"

namespace Murvex {

/// Side interface of the regressors that fit values laid out one column per
/// function where they lie, with the same operations in the same order as
/// their virtual multiple fit (so the same bits). A regressor derives from
/// it besides `BaseRegression`; `BaseRegression::getCoordBasisFunctionMultipleColumns`
/// finds it, so the slots of the regressor interface stay as they are.
class ColumnValuesFit {
public:
    virtual ~ColumnValuesFit() {}

    /// Coefficients (one column per function) of the columns of `values`
    /// (nbSimul x functions); the contract of
    /// `BaseRegression::getCoordBasisFunctionMultipleColumns`.
    virtual Eigen::ArrayXXd fitColumns(const ColumnValues& values) const = 0;

    /// Whether a fit of some columns gives bit for bit the coefficients that
    /// a fit of all of them gives for those columns, so that blocks of
    /// columns may be fitted apart and joined.
    virtual bool fitsColumnsApart() const { return false; }

protected:
    ColumnValuesFit() = default;
    ColumnValuesFit(const ColumnValuesFit&) = default;
    ColumnValuesFit& operator=(const ColumnValuesFit&) = default;
};

} // namespace Murvex
