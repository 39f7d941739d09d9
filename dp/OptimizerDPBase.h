#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "dp/OptimizerBase.h"
#include "regression/ContinuationValue.h"

namespace Murvex {

/// Optimizer of a regression-based dynamic-programming problem. The steps call
/// `stepOptimize` and `stepSimulate` concurrently from several threads on one
/// object; implementations write only into their own results, state and column.
class OptimizerDPBase : public OptimizerBase {
public:
    ~OptimizerDPBase() override = default;

    /// Optimal values and controls at one point of the current grid.
    /// `condExp` holds one continuation value per array of `phiIn` (built on
    /// `grid`, the previous grid); `phiIn` holds the previous values (one row per
    /// simulation, one column per point of `grid`). Returns (values, controls):
    /// at least one row per simulation, and one column per regime, respectively
    /// one column per control.
    virtual std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> stepOptimize(
        const std::shared_ptr<SpaceGrid>& grid, const Eigen::ArrayXd& point,
        const std::vector<ContinuationValue>& condExp,
        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn) const = 0;

    /// Moves one simulated state forward with the stored continuation values
    /// of the regimes; updates the state and the column in place.
    virtual void stepSimulate(const std::shared_ptr<SpaceGrid>& grid,
                              const std::vector<GridAndRegressedValue>& continuation, StateWithStocks& state,
                              Eigen::Ref<Eigen::ArrayXd> phiInOut) const = 0;
};

} // namespace Murvex
