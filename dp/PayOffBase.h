#pragma once

#include <functional>

#include <Eigen/Dense>

namespace Murvex {

/// Pay-off at the last date: (regime, grid point coordinates, one particle) -> value.
using PayOffFunction =
    std::function<double(const int&, const Eigen::ArrayXd&, const Eigen::ArrayXd&)>;

/// Source of the pay-off of the final step. The returned function is called
/// concurrently from several threads.
class PayOffBase {
public:
    virtual ~PayOffBase() = default;
    virtual PayOffFunction getFunction() const = 0;
};

} // namespace Murvex
