/*
 * Builds the shared table of regressor serializers: the constructor registers one wrapper per
 * storable class, and instance() hands out the finished object as const.
 */
#include "serialization/SerializationFactoryForBaseRegression.h"

#include "serialization/GlobalRegressionGs.h"
#include "serialization/LocalGridKernelRegressionGs.h"
#include "serialization/LocalRegressionGs.h"
#include "serialization/LocalSameSizeRegressionGs.h"
#include "serialization/SparseRegressionGs.h"

SerializationFactoryForBaseRegression::SerializationFactoryForBaseRegression() {
    registerSerializationWrapper<LocalConstRegressionGs>();
    registerSerializationWrapper<LocalLinearRegressionGs>();
    registerSerializationWrapper<LocalSameSizeConstRegressionGs>();
    registerSerializationWrapper<LocalSameSizeLinearRegressionGs>();
    registerSerializationWrapper<SparseRegressionGs>();
    // Each basis is a separate instantiation and so needs its own registration; a new basis would
    // need another line here.
    registerSerializationWrapper<GlobalRegressionGs<Murvex::Hermite>>();
    registerSerializationWrapper<GlobalRegressionGs<Murvex::Canonical>>();
    registerSerializationWrapper<GlobalRegressionGs<Murvex::Tchebychev>>();
    registerSerializationWrapper<LocalGridKernelRegressionGs>();
}

const SerializationFactoryForBaseRegression& SerializationFactoryForBaseRegression::instance() {
    // Initialised once even when first calls race, as C++ guarantees for local statics.
    static const SerializationFactoryForBaseRegression factory;
    return factory;
}
