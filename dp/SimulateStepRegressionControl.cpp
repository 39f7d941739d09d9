/*
 * Ties the shared stored-record step to the control record: a prefix "Gas" reads "GasControl". The
 * base class does the reading at construction and the checks and the loop at each step.
 */
#include "dp/SimulateStepRegressionControl.h"

namespace Murvex {

namespace {
constexpr const char kClassName[] = "SimulateStepRegressionControl";
} // namespace

SimulateStepRegressionControl::SimulateStepRegressionControl(gs::BinaryFileArchive& ar, const int& step,
                                                             const std::string& prefix,
                                                             const std::shared_ptr<SpaceGrid>& pGridFollowing,
                                                             const std::shared_ptr<OptimizerDPBase>& pOptimize)
    : SimulateStepStored(kClassName, ar, step, prefix + "Control", pGridFollowing, pOptimize) {}

void SimulateStepRegressionControl::oneStep(std::vector<StateWithStocks>& statesInOut,
                                            Eigen::ArrayXXd& phiInOut) const {
    // This method is declared in OptimizerBase, so its pointer converts implicitly to
    // MoveOneState, which is a pointer to a member of the derived OptimizerDPBase.
    moveEachState(kClassName, &OptimizerDPBase::stepSimulateControl, statesInOut, phiInOut);
}

} // namespace Murvex
