#pragma once

namespace Murvex {
namespace python {

/// Both directions of `std::vector<std::array<double, 2>>` (the bounds of
/// `getCone`: a list of [low, high] pairs; any sequence of two-number
/// sequences is accepted) and of `Eigen::MatrixXd` (a two-dimensional NumPy
/// array, copied as the arrays are). To-Python converters are installed only
/// when the registry has none yet.
void registerOptimizerConverters();

} // namespace python
} // namespace Murvex
