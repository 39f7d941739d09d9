#pragma once

#include <Eigen/Dense>

#include "dp/PayOffBase.h"

namespace Murvex {
namespace dptest {

/// Pay-off regime x 100 + sum of the point + sum of the particle.
class SumPayOff : public PayOffBase {
public:
    PayOffFunction getFunction() const override {
        return [](const int& regime, const Eigen::ArrayXd& point, const Eigen::ArrayXd& particle) {
            return 100. * regime + point.sum() + particle.sum();
        };
    }
};

} // namespace dptest
} // namespace Murvex
