#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "regression/BaseRegression.h"

namespace Murvex {

/// One backward step of a regression-based dynamic programme. Objects are
/// destroyed through their own type, hence the protected destructor.
class TransitionStepRegressionBase {
public:
    virtual std::pair<std::vector<std::shared_ptr<Eigen::ArrayXXd>>,
                      std::vector<std::shared_ptr<Eigen::ArrayXXd>>>
    oneStep(const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn,
            const std::shared_ptr<BaseRegression>& condExp) const = 0;

protected:
    ~TransitionStepRegressionBase() = default;
};

} // namespace Murvex
