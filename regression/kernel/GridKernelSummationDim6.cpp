/*
 * Instantiates the grid kernel summation for 6, the highest axis count accepted.
 */
#include "regression/kernel/GridKernelSummationDetail.h"

namespace Murvex {

MURVEX_GRID_KERNEL_SUMMATION_INSTANTIATE(6)

} // namespace Murvex
