#pragma once

namespace Murvex {
namespace python {

// The families of the regression module, each registered by its own Export
// file in the order the module body calls them.
void exportRegressions();
/// The regressions on cells of equal size, created by `exportRegressions` in the table order.
void exportSameSizeRegressions();
/// The sparse-grid regression, created by `exportRegressions` after the same-size ones.
void exportSparseRegression();
void exportKernelRegression();
void exportContinuationValues();

} // namespace python
} // namespace Murvex
