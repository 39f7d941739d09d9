#pragma once

#include "grids/sparse/SparseGeometry.h"
#include "grids/sparse/SparseGridDomainIterator.h"

namespace Murvex {

/// Iterator of a sparse grid without boundary points (level 1 holds u = 0.5).
/// Constructors as `SparseGridBoundIterator`.
class SparseGridNoBoundIterator : public SparseGridDomainIterator<unitCoordinatesNoBound> {
public:
    using SparseGridDomainIterator<unitCoordinatesNoBound>::SparseGridDomainIterator;
    SparseGridNoBoundIterator() = default;
};

} // namespace Murvex
