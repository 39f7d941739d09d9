#pragma once

#include "grids/sparse/SparseGridBoundIterator.h"
#include "grids/sparse/SparseGridNoBoundIterator.h"
#include "python/MurvexGrids/FullGridIteratorWrap.h"

namespace Murvex {

/// "SparseGridNoBoundIterator" subclassed in Python (see FullGridIteratorWrap,
/// whose overrides do not depend on the kind of grid).
class SparseGridNoBoundIteratorWrap : public FullGridIteratorWrap<SparseGridNoBoundIterator> {};

/// "SparseGridBoundIterator" subclassed in Python.
class SparseGridBoundIteratorWrap : public FullGridIteratorWrap<SparseGridBoundIterator> {};

} // namespace Murvex
