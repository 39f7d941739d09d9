#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "dp/GridWalkDetail.h"
#include "dp/OptimizerDPBase.h"
#include "dp/SimulationBlockOptimizer.h"
#include "dp/TransitionStepRegressionBase.h"
#include "grids/SpaceGrid.h"
#include "regression/BaseRegression.h"

namespace gs {
class BinaryFileArchive;
}

namespace Murvex {

/// Backward transition step: regresses the values of the previous date (known
/// on the previous grid) with the regressor of the current date and asks the
/// optimizer for the optimal values and controls at every point of the
/// current grid. Shares the grids and the optimizer and never changes them.
class TransitionStepRegressionDP : public TransitionStepRegressionBase {
public:
    /// Throws `std::invalid_argument` when a pointer is empty.
    TransitionStepRegressionDP(const std::shared_ptr<SpaceGrid>& pGridCurrent,
                               const std::shared_ptr<SpaceGrid>& pGridPrevious,
                               const std::shared_ptr<OptimizerDPBase>& pOptimize);

    /// `phiIn`: previous values, each with one row per simulation of `condExp`
    /// and one column per point of the previous grid. Returns (one value array
    /// per regime, one control array per control), each with one row per
    /// simulation and one column per point of the current grid; all entries are
    /// empty when the current grid has no point. The current grid is walked
    /// once on the calling thread (`detail::walkGrid`) and its points are
    /// dealt cyclically over the thread numbers: the k-th point of the walk is
    /// computed by turn k mod T. An optimizer that is also a
    /// `SimulationBlockOptimizer` is instead given (point, block of
    /// simulations) tasks, dealt cyclically the same way, as many as keep
    /// every thread busy; every simulation gets the same bits. Throws
    /// `std::invalid_argument` for a negative number of regimes or controls,
    /// badly shaped previous values, a walk that does not visit every point
    /// exactly once, or an optimizer result with fewer rows than simulations
    /// or another number of columns than regimes and controls (that one after
    /// the loop; with no regime and no control the result is neither read nor
    /// checked); an exception of a turn is rethrown after the loop and
    /// nothing is returned.
    std::pair<std::vector<std::shared_ptr<Eigen::ArrayXXd>>, std::vector<std::shared_ptr<Eigen::ArrayXXd>>> oneStep(
        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn,
        const std::shared_ptr<BaseRegression>& condExp) const override;

    /// Stores the step's continuation values into `ar`: the record
    /// `prefix + "Values"` (one `GridAndRegressedValue` per value array, on the
    /// previous grid), then `prefix + "Control"` (one per control array, on the
    /// current grid), both with the step in decimal as category, then flushes.
    /// Every grid, regressor and interpolator is checked to have a serializer
    /// before the first record is written.
    void dumpContinuationValues(std::shared_ptr<gs::BinaryFileArchive> ar, const std::string& prefix, const int& step,
                                const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn,
                                const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& control,
                                const std::shared_ptr<BaseRegression>& condExp) const;

    const std::shared_ptr<SpaceGrid>& getGridCurrent() const { return m_pGridCurrent; }
    const std::shared_ptr<SpaceGrid>& getGridPrevious() const { return m_pGridPrevious; }
    const std::shared_ptr<OptimizerDPBase>& getOptimizer() const { return m_pOptimize; }

private:
    /// The loop of `oneStep` over (point, block) tasks, nbBlocks blocks of the
    /// nbSimul simulations per point of the walk.
    void optimizeBlocks(const SimulationBlockOptimizer& optimizer, const detail::GridWalk& walk, int nbSimul,
                        int nbBlocks, int nbThreads,
                        const std::vector<ContinuationValue>& contVal,
                        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn,
                        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& values,
                        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& controls) const;

    std::shared_ptr<SpaceGrid> m_pGridCurrent;
    std::shared_ptr<SpaceGrid> m_pGridPrevious;
    std::shared_ptr<OptimizerDPBase> m_pOptimize;
};

} // namespace Murvex
