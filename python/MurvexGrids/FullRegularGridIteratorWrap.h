#pragma once

#include "grids/FullRegularGridIterator.h"
#include "python/MurvexGrids/FullGridIteratorWrap.h"

namespace Murvex {

/// "FullRegularGridIterator" subclassed in Python (see FullGridIteratorWrap).
class FullRegularGridIteratorWrap : public FullGridIteratorWrap<FullRegularGridIterator> {};

} // namespace Murvex
