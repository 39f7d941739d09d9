#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "grids/RegularLegendreGrid.h"
#include "grids/SpaceGrid.h"
#include "serialization/DefaultReaderWriter.h"

/// Stores a `Murvex::RegularLegendreGrid` as its dimension d (uint32), d
/// lower bounds, d steps (float64), d numbers of steps (int32), the
/// Gauss-Lobatto nodes (item std::vector<Eigen::ArrayXd>), the nodal-to-Legendre
/// matrices (item std::vector<Eigen::ArrayXXd>), then d first and d last node
/// indices (int32). Id "Murvex::RegularLegendreGrid(1)". The writer refuses
/// arrays of different lengths before the first byte (false). The reader takes
/// the stored nodes and matrices as they are (the matrices become the grid's
/// shared ones) and refuses members the grid's constructor refuses with
/// gs::IOInvalidData.
struct RegularLegendreGridGs : public gs::AbsReaderWriter<Murvex::SpaceGrid> {
    using WrappedType = Murvex::RegularLegendreGrid;
    static const gs::ClassId& classId();

    bool write(std::ostream& out, const Murvex::SpaceGrid& grid, bool writeClassId) const override;
    std::unique_ptr<Murvex::SpaceGrid> read(const gs::ClassId& id, std::istream& in) const override;
};
