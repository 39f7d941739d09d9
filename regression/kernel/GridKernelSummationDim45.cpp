/*
 * Instantiates the grid kernel summation for dimensions 4 and 5 together.
 */
#include "regression/kernel/GridKernelSummationDetail.h"

namespace Murvex {

MURVEX_GRID_KERNEL_SUMMATION_INSTANTIATE(4)
MURVEX_GRID_KERNEL_SUMMATION_INSTANTIATE(5)

} // namespace Murvex
