#pragma once

#include "grids/LegendreInterpolator.h"
#include "python/MurvexGrids/ConcreteInterpolatorWrap.h"

namespace Murvex {

/// "LegendreInterpolator" subclassed in Python (see ConcreteInterpolatorWrap).
class LegendreInterpolatorWrap : public ConcreteInterpolatorWrap<LegendreInterpolator> {};

} // namespace Murvex
