#pragma once

namespace Murvex {
namespace python {

/// One call per exposed family, in the order of the module body.
void exportStateWithStocks();
void exportResultConverters();
void exportSimulator();
void exportOptimizer();
void exportPayOff();
void exportFinalStep();
void exportTransitionStep();
void exportSimulateSteps();

} // namespace python
} // namespace Murvex
