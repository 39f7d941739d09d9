/*
 * Registers the wrappers for linear, Legendre and sparse spectral interpolators in the
 * constructor, which runs when instance() is first called; later calls return that same const
 * object.
 */
#include "serialization/SerializationFactoryForInterpolatorSpectral.h"

#include "serialization/LegendreInterpolatorSpectralGs.h"
#include "serialization/LinearInterpolatorSpectralGs.h"
#include "serialization/SparseInterpolatorSpectralGs.h"

SerializationFactoryForInterpolatorSpectral::SerializationFactoryForInterpolatorSpectral() {
    registerSerializationWrapper<LinearInterpolatorSpectralGs>();
    registerSerializationWrapper<LegendreInterpolatorSpectralGs>();
    registerSerializationWrapper<SparseInterpolatorSpectralGs>();
}

const SerializationFactoryForInterpolatorSpectral& SerializationFactoryForInterpolatorSpectral::instance() {
    static const SerializationFactoryForInterpolatorSpectral factory;
    return factory;
}
