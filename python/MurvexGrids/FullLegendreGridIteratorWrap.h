#pragma once

#include "grids/FullLegendreGridIterator.h"
#include "python/MurvexGrids/FullGridIteratorWrap.h"

namespace Murvex {

/// "FullLegendreGridIterator" subclassed in Python (see FullGridIteratorWrap).
class FullLegendreGridIteratorWrap : public FullGridIteratorWrap<FullLegendreGridIterator> {};

} // namespace Murvex
