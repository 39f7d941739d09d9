#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "grids/InterpolatorSpectral.h"
#include "grids/sparse/SparseInterpolatorSpectral.h"
#include "serialization/DefaultReaderWriter.h"

/// Stores a `Murvex::SparseInterpolatorSpectral` as its surpluses (an array
/// item, one per grid point), taken back as they are: reading does not
/// hierarchize again. Id "Murvex::SparseInterpolatorSpectral(1)". A read
/// interpolator has no grid: the reader of the enclosing grid-and-regressed
/// value checks and attaches the grid stored with it.
struct SparseInterpolatorSpectralGs : public gs::AbsReaderWriter<Murvex::InterpolatorSpectral> {
    using WrappedType = Murvex::SparseInterpolatorSpectral;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::InterpolatorSpectral& interpolator, bool writeClassId) const override;
    std::unique_ptr<Murvex::InterpolatorSpectral> read(const gs::ClassId& id, std::istream& in) const override;
};
