#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "grids/InterpolatorSpectral.h"
#include "grids/LinearInterpolatorSpectral.h"
#include "serialization/DefaultReaderWriter.h"

/// Stores a `Murvex::LinearInterpolatorSpectral` as its nodal values (a
/// double-array item). Id "Murvex::LinearInterpolatorSpectral(1)". A read
/// interpolator has no grid: the reader of the enclosing grid-and-regressed
/// value attaches the grid stored with it.
struct LinearInterpolatorSpectralGs : public gs::AbsReaderWriter<Murvex::InterpolatorSpectral> {
    using WrappedType = Murvex::LinearInterpolatorSpectral;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::InterpolatorSpectral& interpolator, bool writeClassId) const override;
    std::unique_ptr<Murvex::InterpolatorSpectral> read(const gs::ClassId& id, std::istream& in) const override;
};
