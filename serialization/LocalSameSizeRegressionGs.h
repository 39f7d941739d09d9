#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "regression/BaseRegression.h"
#include "regression/LocalSameSizeConstRegression.h"
#include "regression/LocalSameSizeLinearRegression.h"
#include "serialization/DefaultReaderWriter.h"

/// Stores a regressor on a grid of cells of equal size as its `meanOnly` flag
/// (one bare byte, 1 or 0), its lower corner and its step (double-array
/// items) and its cells per dimension (an integer-array item); particles and
/// per-cell data are not stored. Ids "Murvex::LocalSameSizeConstRegression(1)"
/// and "Murvex::LocalSameSizeLinearRegression(1)". Reading refuses arrays of
/// unequal lengths, cells per dimension below 1, steps not above 0 and grids
/// whose cell tables exceed the int range (gs::IOInvalidData); what is read
/// back has no particles and evaluates at points.
template <class Regression>
struct LocalSameSizeRegressionGs : public gs::AbsReaderWriter<Murvex::BaseRegression> {
    using WrappedType = Regression;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::BaseRegression& regressor, bool writeClassId) const override;
    std::unique_ptr<Murvex::BaseRegression> read(const gs::ClassId& id, std::istream& in) const override;
};

using LocalSameSizeConstRegressionGs = LocalSameSizeRegressionGs<Murvex::LocalSameSizeConstRegression>;
using LocalSameSizeLinearRegressionGs = LocalSameSizeRegressionGs<Murvex::LocalSameSizeLinearRegression>;

extern template struct LocalSameSizeRegressionGs<Murvex::LocalSameSizeConstRegression>;
extern template struct LocalSameSizeRegressionGs<Murvex::LocalSameSizeLinearRegression>;
