#pragma once

#include <vector>

#include <Eigen/Dense>

#include "dp/StateWithStocks.h"

namespace Murvex {

/// One forward step of a simulation of the optimal policy. Objects are
/// destroyed through their own type, hence the protected destructor.
class SimulateStepRegressionBase {
public:
    virtual void oneStep(std::vector<StateWithStocks>& statesInOut,
                         Eigen::ArrayXXd& phiInOut) const = 0;

protected:
    ~SimulateStepRegressionBase() = default;
};

} // namespace Murvex
