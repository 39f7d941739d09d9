#pragma once

#include <istream>
#include <ostream>
#include <type_traits>
#include <vector>

#include "grids/InterpolatorSpectral.h"
#include "grids/SpaceGrid.h"
#include "gs/ClassId.h"
#include "gs/ClassIdOf.h"
#include "gs/GenericIO.h"
#include "regression/BaseRegression.h"
#include "regression/GridAndRegressedValue.h"
#include "serialization/SerializationFactoryForBaseRegression.h"
#include "serialization/SerializationFactoryForInterpolatorSpectral.h"
#include "serialization/SerializationFactoryForSpaceGrid.h"

/// Storage of regressors, grids, spectral interpolators and grid-and-regressed
/// values in `gs` archives. Include this header wherever these types go
/// through `gs::write_item`, `gs::read_item`, `gs::ArchiveRecord` or
/// `gs::Reference`: it gives the ids and routes the polymorphic bases through
/// the module's serialization factories.
///
/// Stored element (`Murvex::GridAndRegressedValue`): [own id record when
/// asked], the regressor with its concrete class id, one byte 1/0 telling
/// whether a grid follows, then, with a grid, the grid with its class id and
/// the vector of interpolators ("std::vector<Murvex::InterpolatorSpectral(1)*>(0)",
/// "Murvex::InterpolatorSpectral(1)*", uint64 count, each interpolator with its
/// class id). A vector of elements is "std::vector<Murvex::GridAndRegressedValue(1)>(0)",
/// "Murvex::GridAndRegressedValue(1)", uint64 count, the elements without ids.
///
/// Writing refuses, with std::invalid_argument and before the first byte, an
/// element without regressor, a null interpolator, or a regressor, grid or
/// interpolator whose class has no serializer (for a vector: any element).
/// Reading attaches every interpolator to the grid read with it and refuses
/// (gs::IOInvalidData) an interpolator that does not fit that grid.

GS_CLASS_ID(Murvex::BaseRegression, "Murvex::BaseRegression", 1)
GS_CLASS_ID(Murvex::SpaceGrid, "Murvex::SpaceGrid", 1)
GS_CLASS_ID(Murvex::InterpolatorSpectral, "Murvex::InterpolatorSpectral", 1)
GS_CLASS_ID(Murvex::GridAndRegressedValue, "Murvex::GridAndRegressedValue", 1)

namespace gs {

namespace detail {

// Stores the objects of a polymorphic base through its serialization factory.
template <class Base, class Factory>
struct FactoryIO : std::true_type {
    static bool write(std::ostream& out, const Base& object, bool writeClassId) {
        return Factory::instance().write(out, object, writeClassId);
    }
    static Base* read(const ClassId& id, std::istream& in) { return Factory::instance().read(id, in).release(); }
};

} // namespace detail

template <>
struct PolymorphicIO<Murvex::BaseRegression>
    : detail::FactoryIO<Murvex::BaseRegression, SerializationFactoryForBaseRegression> {};

template <>
struct PolymorphicIO<Murvex::SpaceGrid>
    : detail::FactoryIO<Murvex::SpaceGrid, SerializationFactoryForSpaceGrid> {};

template <>
struct PolymorphicIO<Murvex::InterpolatorSpectral>
    : detail::FactoryIO<Murvex::InterpolatorSpectral, SerializationFactoryForInterpolatorSpectral> {};

template <>
struct GenericWriter<Murvex::GridAndRegressedValue> {
    static bool write(std::ostream& out, const Murvex::GridAndRegressedValue& value, bool writeClassId);
};

template <>
struct GenericReader<Murvex::GridAndRegressedValue> {
    /// False (target untouched) when the stream fails; the errors of the
    /// nested items and of the factories pass through.
    static bool readInto(std::istream& in, Murvex::GridAndRegressedValue* target, ClassIdStack& stack,
                         bool readClassId);
};

/// Checks every element before the first byte, so a refused vector leaves
/// nothing behind in the stream.
template <>
struct GenericWriter<std::vector<Murvex::GridAndRegressedValue>> {
    static bool write(std::ostream& out, const std::vector<Murvex::GridAndRegressedValue>& values, bool writeClassId);
};

} // namespace gs

namespace Murvex {

/// Throws std::invalid_argument when the element could not be written whole:
/// no regressor, a null interpolator next to a grid, or a regressor, grid or
/// interpolator class without serializer.
void ensureStorable(const GridAndRegressedValue& value);

/// `ensureStorable` for every element.
void ensureStorable(const std::vector<GridAndRegressedValue>& values);

} // namespace Murvex
