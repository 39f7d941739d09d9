#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "grids/RegularSpaceGrid.h"
#include "grids/SpaceGrid.h"
#include "serialization/DefaultReaderWriter.h"

/// Stores a `Murvex::RegularSpaceGrid` as its dimension d (uint32), then d
/// lower bounds, d steps (float64) and d numbers of steps (int32); everything
/// else is rebuilt by the constructor. Id "Murvex::RegularSpaceGrid(1)".
/// Reading refuses negative numbers of steps and grids whose number of points
/// exceeds the int range (gs::IOInvalidData).
struct RegularSpaceGridGs : public gs::AbsReaderWriter<Murvex::SpaceGrid> {
    using WrappedType = Murvex::RegularSpaceGrid;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::SpaceGrid& grid, bool writeClassId) const override;
    std::unique_ptr<Murvex::SpaceGrid> read(const gs::ClassId& id, std::istream& in) const override;
};
