#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "grids/GeneralSpaceGrid.h"
#include "grids/SpaceGrid.h"
#include "serialization/DefaultReaderWriter.h"

/// Stores a `Murvex::GeneralSpaceGrid` as its number of meshes d (uint32),
/// then per dimension the mesh size n (uint32) and its n coordinates
/// (float64). Id "Murvex::GeneralSpaceGrid(1)". Reading refuses grids whose
/// number of points exceeds the int range (gs::IOInvalidData).
struct GeneralSpaceGridGs : public gs::AbsReaderWriter<Murvex::SpaceGrid> {
    using WrappedType = Murvex::GeneralSpaceGrid;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::SpaceGrid& grid, bool writeClassId) const override;
    std::unique_ptr<Murvex::SpaceGrid> read(const gs::ClassId& id, std::istream& in) const override;
};
