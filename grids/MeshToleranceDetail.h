#pragma once

#include <limits>

namespace Murvex {
namespace detail {

/// 1000 times the spacing of doubles at 1 (2.220446049250313e-13). A coordinate
/// this close below a mesh point, or a scaled quotient this close below a whole
/// number, counts as lying on it, so that rounding (0.7 / 0.1 = 6.999...) does
/// not move it into the mesh below.
constexpr double kMeshTolerance = 1000. * std::numeric_limits<double>::epsilon();

} // namespace detail
} // namespace Murvex
