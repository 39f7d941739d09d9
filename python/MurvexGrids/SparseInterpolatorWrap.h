#pragma once

#include "grids/sparse/SparseBoundInterpolator.h"
#include "grids/sparse/SparseNoBoundInterpolator.h"
#include "python/MurvexGrids/ConcreteInterpolatorWrap.h"

namespace Murvex {

/// The sparse interpolators that Python can subclass: degree 1 (hats) and
/// degree 2 (quadratic shapes), with and without boundary points.
using SparseNoBoundInterpolatorLinear = SparseNoBoundInterpolator<LinearHatValue, LinearHatValue, LinearHatValue>;
using SparseNoBoundInterpolatorQuadratic = SparseNoBoundInterpolator<QuadraticValue, QuadraticValue, QuadraticValue>;
using SparseBoundInterpolatorLinear = SparseBoundInterpolator<LinearHatValue, LinearHatValue, LinearHatValue>;
using SparseBoundInterpolatorQuadratic = SparseBoundInterpolator<QuadraticValue, QuadraticValue, QuadraticValue>;

/// "SparseNoBoundInterpolatorLinear" subclassed in Python (see ConcreteInterpolatorWrap).
class SparseNoBoundInterpolatorLinearWrap : public ConcreteInterpolatorWrap<SparseNoBoundInterpolatorLinear> {};
/// "SparseNoBoundInterpolatorQuadratic" subclassed in Python.
class SparseNoBoundInterpolatorQuadraticWrap : public ConcreteInterpolatorWrap<SparseNoBoundInterpolatorQuadratic> {};
/// "SparseBoundInterpolatorLinear" subclassed in Python.
class SparseBoundInterpolatorLinearWrap : public ConcreteInterpolatorWrap<SparseBoundInterpolatorLinear> {};
/// "SparseBoundInterpolatorQuadratic" subclassed in Python.
class SparseBoundInterpolatorQuadraticWrap : public ConcreteInterpolatorWrap<SparseBoundInterpolatorQuadratic> {};

} // namespace Murvex
