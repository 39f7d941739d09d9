#pragma once

#include <array>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "dp/SimulatorDPBase.h"
#include "dp/StateWithStocks.h"
#include "grids/SpaceGrid.h"
#include "regression/GridAndRegressedValue.h"

namespace Murvex {

/// The problem-specific part of a forward simulation driven by controls.
/// `stepSimulateControl` is called from the worker threads of a parallel loop,
/// several at a time on one object: it must only write its own state and its
/// own column of function values.
class OptimizerBase {
public:
    virtual ~OptimizerBase() = default;

    /// Which dimensions of the uncertainty the user splits (the user's meaning).
    virtual Eigen::Array<bool, -1, 1> getDimensionToSplit() const = 0;

    /// Bounds reachable from the given [low, high] bounds per stock dimension.
    virtual std::vector<std::array<double, 2>> getCone(
        const std::vector<std::array<double, 2>>& regionByProcessor) const = 0;

    /// Moves one simulated state forward with the stored controls (one
    /// continuation value per control); updates the state and the column in place.
    virtual void stepSimulateControl(const std::shared_ptr<SpaceGrid>& grid,
                                     const std::vector<GridAndRegressedValue>& controls, StateWithStocks& state,
                                     Eigen::Ref<Eigen::ArrayXd> phiInOut) const = 0;

    virtual int getNbRegime() const = 0;
    virtual std::shared_ptr<SimulatorDPBase> getSimulator() const = 0;
    virtual int getNbControl() const = 0;
    virtual int getSimuFuncSize() const = 0;
};

} // namespace Murvex
