#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <type_traits>

#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "gs/ClassId.h"
#include "gs/ClassIdOf.h"
#include "gs/GenericIO.h"
#include "regression/BaseRegression.h"
#include "regression/SparseRegression.h"
#include "serialization/DefaultReaderWriter.h"
#include "serialization/SerializationFactoryForSpaceGrid.h"

GS_CLASS_ID(Murvex::SparseSpaceGridNoBound, "Murvex::SparseSpaceGridNoBound", 1)

namespace gs {

/// A sparse grid without boundary points as a member item: written and read
/// through the grid factory with the stored class's id; a stored grid of
/// another class is destroyed and refused by the polymorphic reader
/// (std::runtime_error "In gs::GenericReader::readIntoPtr: failed to obtain
/// pointer to "Murvex::SparseSpaceGridNoBound" from pointer to "<stored class>"").
template <>
struct PolymorphicIO<Murvex::SparseSpaceGridNoBound> : std::true_type {
    static bool write(std::ostream& out, const Murvex::SparseSpaceGridNoBound& grid, bool writeClassId) {
        return SerializationFactoryForSpaceGrid::instance().write(out, grid, writeClassId);
    }
    static Murvex::SparseSpaceGridNoBound* read(const ClassId& id, std::istream& in) {
        std::unique_ptr<Murvex::SpaceGrid> grid = SerializationFactoryForSpaceGrid::instance().read(id, in);
        auto* typed = dynamic_cast<Murvex::SparseSpaceGridNoBound*>(grid.get());
        if (typed != nullptr)
            grid.release();
        return typed;
    }
};

} // namespace gs

/// Stores a `Murvex::SparseRegression` as its `meanOnly` flag (one bare byte,
/// 1 or 0), its breakpoints (a vector-of-double-vectors item
/// "std::vector<std::vector<double(0)>(0)>(0)": element id
/// "std::vector<double(0)>(0)", uint64 count, each vector as uint64 count and
/// its doubles) and its grid with its own id (the grid factory's stored form).
/// Particles, the unit particles and the factorisation are not stored; a
/// restored regressor evaluates at once and maps with equal-count meshes
/// when it later gets particles. Reading refuses a meanOnly byte other than
/// 0 or 1 and, unless `meanOnly`, breakpoints that are not one vector per grid
/// dimension of at least 2 finite non-decreasing entries (gs::IOInvalidData).
/// Id "Murvex::SparseRegression(1)".
struct SparseRegressionGs : public gs::AbsReaderWriter<Murvex::BaseRegression> {
    using WrappedType = Murvex::SparseRegression;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::BaseRegression& regressor, bool writeClassId) const override;
    std::unique_ptr<Murvex::BaseRegression> read(const gs::ClassId& id, std::istream& in) const override;
};
