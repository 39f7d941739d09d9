#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "grids/InterpolatorSpectral.h"
#include "grids/LegendreInterpolatorSpectral.h"
#include "serialization/DefaultReaderWriter.h"

/// Stores a `Murvex::LegendreInterpolatorSpectral` as four items: the
/// coefficients (modes x meshes), the mode table (dimensions x modes, int32),
/// the mesh minima and the mesh maxima. Id
/// "Murvex::LegendreInterpolatorSpectral(1)". Nothing is recomputed on
/// reading; arrays whose shapes disagree or degrees outside 0 to 10 are
/// gs::IOInvalidData. A read interpolator has no grid: the reader of the
/// enclosing grid-and-regressed value checks and attaches the grid stored with it.
struct LegendreInterpolatorSpectralGs : public gs::AbsReaderWriter<Murvex::InterpolatorSpectral> {
    using WrappedType = Murvex::LegendreInterpolatorSpectral;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::InterpolatorSpectral& interpolator, bool writeClassId) const override;
    std::unique_ptr<Murvex::InterpolatorSpectral> read(const gs::ClassId& id, std::istream& in) const override;
};
