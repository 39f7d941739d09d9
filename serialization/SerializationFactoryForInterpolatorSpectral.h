#pragma once

#include "grids/InterpolatorSpectral.h"
#include "serialization/DefaultReaderWriter.h"

/// The module's polymorphic serializer of spectral interpolators, created on
/// first use and never changed afterwards (safe to use from several threads).
/// Members, in registration order: `LinearInterpolatorSpectralGs`,
/// `LegendreInterpolatorSpectralGs`.
class SerializationFactoryForInterpolatorSpectral : public gs::DefaultReaderWriter<Murvex::InterpolatorSpectral> {
public:
    static const SerializationFactoryForInterpolatorSpectral& instance();

private:
    SerializationFactoryForInterpolatorSpectral();
};
