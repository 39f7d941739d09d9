#pragma once

#include "regression/BaseRegression.h"
#include "serialization/DefaultReaderWriter.h"

/// The module's polymorphic serializer of regressors, created on first use
/// and never changed afterwards (safe to use from several threads). Members,
/// in registration order: `LocalConstRegressionGs`, `LocalLinearRegressionGs`,
/// `LocalSameSizeConstRegressionGs`, `LocalSameSizeLinearRegressionGs`, `SparseRegressionGs`,
/// `GlobalRegressionGs<Murvex::Hermite>`, `GlobalRegressionGs<Murvex::Canonical>`,
/// `GlobalRegressionGs<Murvex::Tchebychev>`.
class SerializationFactoryForBaseRegression : public gs::DefaultReaderWriter<Murvex::BaseRegression> {
public:
    static const SerializationFactoryForBaseRegression& instance();

private:
    SerializationFactoryForBaseRegression();
};
