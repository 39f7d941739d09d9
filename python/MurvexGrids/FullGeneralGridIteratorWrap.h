#pragma once

#include "grids/FullGeneralGridIterator.h"
#include "python/MurvexGrids/FullGridIteratorWrap.h"

namespace Murvex {

/// "FullGeneralGridIterator" subclassed in Python (see FullGridIteratorWrap).
class FullGeneralGridIteratorWrap : public FullGridIteratorWrap<FullGeneralGridIterator> {};

} // namespace Murvex
