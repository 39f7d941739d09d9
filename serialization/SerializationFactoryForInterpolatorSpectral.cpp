#include "serialization/SerializationFactoryForInterpolatorSpectral.h"

#include "serialization/LinearInterpolatorSpectralGs.h"

SerializationFactoryForInterpolatorSpectral::SerializationFactoryForInterpolatorSpectral() {
    registerSerializationWrapper<LinearInterpolatorSpectralGs>();
}

const SerializationFactoryForInterpolatorSpectral& SerializationFactoryForInterpolatorSpectral::instance() {
    static const SerializationFactoryForInterpolatorSpectral factory;
    return factory;
}
