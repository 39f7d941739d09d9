/*
 * Gives a forward step an entry that Python can call with a list of states and an array of
 * function values, for a step on stored values and for one on stored controls. The entry converts
 * the list, puts the loops on one thread when the optimizer or the grid is written in Python,
 * opens the optimizer's argument scope and runs the base step on its own copies.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/python.hpp>

#include "dp/SimulateStepRegression.h"
#include "dp/SimulateStepRegressionControl.h"
#include "python/MurvexGlobal/OptimizerDPBaseWrap.h"
#include "python/MurvexGlobal/SerialForPython.h"
#include "python/MurvexGlobal/StateConverters.h"
#include "serialization/BinaryFileArchiveMurvex.h"

namespace Murvex {

/// A forward step with its list-taking Python entry: works on copies of the
/// states and of the function values and returns them, so the Python objects
/// given are never changed.
template <typename Step>
class SimulateStepWrapOf : public Step {
public:
    SimulateStepWrapOf(BinaryFileArchiveMurvex& ar, const int& step, const std::string& prefix,
                       const std::shared_ptr<SpaceGrid>& grid,
                       const std::shared_ptr<OptimizerDPBase>& optimizer)
        : Step(ar, step, prefix, grid, optimizer) {}

    std::pair<std::vector<StateWithStocks>, Eigen::ArrayXXd> oneStepWrap(
        const boost::python::list& states, const Eigen::ArrayXXd& phiIn) const {
        std::pair<std::vector<StateWithStocks>, Eigen::ArrayXXd> result(
            python::listToStateVector(states), phiIn);
        const python::SerialForPython serial(python::isImplementedInPython(this->getOptimizer()) ||
                                             python::isImplementedInPython(this->getGrid()));
        // The scope is keyed by address, so getContinuation() has to return the very vector the
        // step hands to the optimizer. With another vector the lookup misses and every call builds
        // its Python arguments anew.
        const OptimizerDPBaseWrap::SimulateScope scope(this->getOptimizer(), this->getContinuation());
        Step::oneStep(result.first, result.second);
        return result;
    }
};

class SimulateStepRegressionWrap : public SimulateStepWrapOf<SimulateStepRegression> {
public:
    using SimulateStepWrapOf<SimulateStepRegression>::SimulateStepWrapOf;
};

class SimulateStepRegressionControlWrap
    : public SimulateStepWrapOf<SimulateStepRegressionControl> {
public:
    using SimulateStepWrapOf<SimulateStepRegressionControl>::SimulateStepWrapOf;
};

} // namespace Murvex
