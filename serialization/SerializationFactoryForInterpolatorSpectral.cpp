#include "serialization/SerializationFactoryForInterpolatorSpectral.h"

#include "serialization/LegendreInterpolatorSpectralGs.h"
#include "serialization/LinearInterpolatorSpectralGs.h"

SerializationFactoryForInterpolatorSpectral::SerializationFactoryForInterpolatorSpectral() {
    registerSerializationWrapper<LinearInterpolatorSpectralGs>();
    registerSerializationWrapper<LegendreInterpolatorSpectralGs>();
}

const SerializationFactoryForInterpolatorSpectral& SerializationFactoryForInterpolatorSpectral::instance() {
    static const SerializationFactoryForInterpolatorSpectral factory;
    return factory;
}
