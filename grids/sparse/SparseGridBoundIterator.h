#pragma once

#include "grids/sparse/SparseGeometry.h"
#include "grids/sparse/SparseGridDomainIterator.h"

namespace Murvex {

/// Iterator of a sparse grid with boundary points (level 1 holds u = 0, 0.5, 1).
/// Constructors: (data set, lower bounds, domain sizes[, jump]) over the whole
/// data set, (data set, level entry, lower bounds, domain sizes[, jump]) over one level.
class SparseGridBoundIterator : public SparseGridDomainIterator<unitCoordinatesBound> {
public:
    using SparseGridDomainIterator<unitCoordinatesBound>::SparseGridDomainIterator;
    SparseGridBoundIterator() = default;
};

} // namespace Murvex
