#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "dp/OptimizerDPBase.h"
#include "dp/SimulateStepRegressionBase.h"
#include "grids/SpaceGrid.h"
#include "regression/GridAndRegressedValue.h"

namespace gs {
class BinaryFileArchive;
}

namespace Murvex {

/// What the forward steps driven by one stored record of a backward step
/// share: the values read back (owned), the grid and the optimizer (shared),
/// and the parallel loop that moves every simulated state.
class SimulateStepStored : public SimulateStepRegressionBase {
public:
    const std::shared_ptr<SpaceGrid>& getGrid() const { return m_pGridFollowing; }
    const std::shared_ptr<OptimizerDPBase>& getOptimizer() const { return m_pOptimize; }

protected:
    /// The values read back (the Python binding builds their Python form once per step).
    const std::vector<GridAndRegressedValue>& getContinuation() const { return m_continuationObj; }

    /// The optimizer's method that moves one state.
    using MoveOneState = void (OptimizerDPBase::*)(const std::shared_ptr<SpaceGrid>&,
                                                   const std::vector<GridAndRegressedValue>&, StateWithStocks&,
                                                   Eigen::Ref<Eigen::ArrayXd>) const;

    /// Reads the record `recordName` of the step; `className` names the
    /// derived class in the messages. A null grid or optimizer, or a grid of
    /// dimension 0, throws std::invalid_argument.
    SimulateStepStored(const std::string& className, gs::BinaryFileArchive& ar, int step,
                       const std::string& recordName, const std::shared_ptr<SpaceGrid>& pGridFollowing,
                       const std::shared_ptr<OptimizerDPBase>& pOptimize);

    ~SimulateStepStored() = default;

    /// Calls `move` once per state i with state i and a view of column i of
    /// `phiInOut`, after checking (std::invalid_argument) one column per
    /// state and stock levels of the grid's dimension in every state.
    void moveEachState(const std::string& className, MoveOneState move, std::vector<StateWithStocks>& statesInOut,
                       Eigen::ArrayXXd& phiInOut) const;

private:
    friend struct SimulateStepStoredTestAccess; // the tests read the values read back

    std::shared_ptr<SpaceGrid> m_pGridFollowing;
    std::shared_ptr<OptimizerDPBase> m_pOptimize;
    std::vector<GridAndRegressedValue> m_continuationObj;
};

} // namespace Murvex
