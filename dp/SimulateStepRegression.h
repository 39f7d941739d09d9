#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "dp/OptimizerDPBase.h"
#include "dp/SimulateStepStored.h"
#include "grids/SpaceGrid.h"
#include "regression/GridAndRegressedValue.h"

namespace gs {
class BinaryFileArchive;
}

namespace Murvex {

/// Forward step of one date driven by the continuation values of the regimes
/// that a backward step stored under `prefix + "Values"`: every simulated
/// state is moved by the optimizer's `stepSimulate`, in a parallel loop over
/// the simulations.
/// Owns the values read back; shares the grid and the optimizer.
class SimulateStepRegression : public SimulateStepStored {
public:
    /// Reads the record `prefix + "Values"` of the step (category: the step in
    /// decimal). No such record: `std::out_of_range` naming the record,
    /// the category and the archive ("In gs::AbsReference::id: no record named
    /// ..."); unreadable data: the archive's read errors.
    SimulateStepRegression(gs::BinaryFileArchive& ar, const int& step, const std::string& prefix,
                           const std::shared_ptr<SpaceGrid>& pGridFollowing,
                           const std::shared_ptr<OptimizerDPBase>& pOptimize);

    /// Calls `stepSimulate` once per state i with state i and a view of column i of
    /// `phiInOut`, which must have at least as many columns as there are states
    /// (`std::invalid_argument` otherwise, before any call). An exception of a
    /// turn is rethrown after the loop; the finished turns keep their updates.
    void oneStep(std::vector<StateWithStocks>& statesInOut, Eigen::ArrayXXd& phiInOut) const override;
};

} // namespace Murvex
