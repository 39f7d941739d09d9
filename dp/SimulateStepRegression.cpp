/*
 * Moves simulated states one date forward with the continuation values stored under the prefix
 * followed by "Values". Only the record name and the optimizer method are chosen here; the base
 * class reads the record and runs the loop.
 */
#include "dp/SimulateStepRegression.h"

namespace Murvex {

namespace {
constexpr const char kClassName[] = "SimulateStepRegression";
} // namespace

SimulateStepRegression::SimulateStepRegression(gs::BinaryFileArchive& ar, const int& step, const std::string& prefix,
                                               const std::shared_ptr<SpaceGrid>& pGridFollowing,
                                               const std::shared_ptr<OptimizerDPBase>& pOptimize)
    : SimulateStepStored(kClassName, ar, step, prefix + "Values", pGridFollowing, pOptimize) {}

void SimulateStepRegression::oneStep(std::vector<StateWithStocks>& statesInOut, Eigen::ArrayXXd& phiInOut) const {
    // Calling through a pointer to a virtual method still reaches the override of the concrete
    // optimizer.
    moveEachState(kClassName, &OptimizerDPBase::stepSimulate, statesInOut, phiInOut);
}

} // namespace Murvex
