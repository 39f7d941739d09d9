#pragma once

namespace Murvex {
namespace python {

// The families of the regression module, each registered by its own Export
// file in the order the module body calls them.
void exportRegressions();
void exportContinuationValues();

} // namespace python
} // namespace Murvex
