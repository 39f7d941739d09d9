#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "regression/BaseRegression.h"
#include "regression/kernel/LocalGridKernelRegression.h"
#include "serialization/DefaultReaderWriter.h"

/// Stores a `Murvex::LocalGridKernelRegression` as its `meanOnly` flag (one
/// bare byte, 1 or 0), its mean and deviation (double-array items), its
/// rotation (double-matrix item) and its grid meshes (vector of shared double
/// arrays); particles, bandwidth proportion and grid coefficient are not
/// stored. Id "Murvex::LocalGridKernelRegression(1)".
/// Reading validates the parts a restored regressor evaluates with, unless
/// `meanOnly` is set: 1 to 6 meshes, and nothing that
/// `LocalGridKernelRegression::storedPartsProblem` refuses (gs::IOInvalidData
/// otherwise).
struct LocalGridKernelRegressionGs : public gs::AbsReaderWriter<Murvex::BaseRegression> {
    using WrappedType = Murvex::LocalGridKernelRegression;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::BaseRegression& regressor, bool writeClassId) const override;
    std::unique_ptr<Murvex::BaseRegression> read(const gs::ClassId& id, std::istream& in) const override;
};
