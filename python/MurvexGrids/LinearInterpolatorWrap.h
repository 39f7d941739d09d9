#pragma once

#include "grids/LinearInterpolator.h"
#include "python/MurvexGrids/ConcreteInterpolatorWrap.h"

namespace Murvex {

/// "LinearInterpolator" subclassed in Python (see ConcreteInterpolatorWrap).
class LinearInterpolatorWrap : public ConcreteInterpolatorWrap<LinearInterpolator> {};

} // namespace Murvex
