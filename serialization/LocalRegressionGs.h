#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "regression/BaseRegression.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "serialization/DefaultReaderWriter.h"

/// Stores a regressor on cells of equal particle counts as its `meanOnly`
/// flag (one bare byte, 1 or 0) and its one-dimensional meshes (a vector of
/// shared double arrays, one ascending array of cell bounds per dimension);
/// particles and per-cell data are not stored. Ids
/// "Murvex::LocalConstRegression(1)" and "Murvex::LocalLinearRegression(1)".
/// Reading refuses meshes of fewer than two bounds and numbers of cells or
/// coefficients beyond the int range (gs::IOInvalidData).
template <class Regression>
struct LocalRegressionGs : public gs::AbsReaderWriter<Murvex::BaseRegression> {
    using WrappedType = Regression;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::BaseRegression& regressor, bool writeClassId) const override;
    std::unique_ptr<Murvex::BaseRegression> read(const gs::ClassId& id, std::istream& in) const override;
};

using LocalConstRegressionGs = LocalRegressionGs<Murvex::LocalConstRegression>;
using LocalLinearRegressionGs = LocalRegressionGs<Murvex::LocalLinearRegression>;

extern template struct LocalRegressionGs<Murvex::LocalConstRegression>;
extern template struct LocalRegressionGs<Murvex::LocalLinearRegression>;
