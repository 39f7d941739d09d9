#pragma once

#include <map>
#include <vector>

#include "dp/OptimizerDPBase.h"
#include "python/MurvexGlobal/OptimizerArguments.h"
#include "python/common/PythonWrap.h"

namespace Murvex {

/// Lets Python implement an optimizer: every operation takes the interpreter
/// lock (it may run on any OpenMP worker), calls the Python method of the same
/// name with its arguments in Python form and converts the result back. The
/// continuation values arrive as lists of the regression module's objects,
/// the previous values as read-only NumPy views, the state as a new
/// "StateWithStocks" and the function values as a writable NumPy array
/// holding the simulation's column; changes to both are copied back when the
/// method returns, and Python may keep either without harm.
/// A missing method fails with Python's `TypeError` (nothing to call).
class OptimizerDPBaseWrap : public python::PythonWrap<OptimizerDPBase> {
public:
    Eigen::Array<bool, -1, 1> getDimensionToSplit() const override {
        return callPythonMethod<Eigen::Array<bool, -1, 1>>("getDimensionToSplit");
    }

    std::vector<std::array<double, 2>> getCone(
        const std::vector<std::array<double, 2>>& regionByProcessor) const override {
        return callPythonMethod<std::vector<std::array<double, 2>>>("getCone", regionByProcessor);
    }

    void stepSimulateControl(const std::shared_ptr<SpaceGrid>& grid,
                             const std::vector<GridAndRegressedValue>& controls,
                             StateWithStocks& state,
                             Eigen::Ref<Eigen::ArrayXd> phiInOut) const override {
        simulate("stepSimulateControl", grid, controls, state, phiInOut);
    }

    int getNbRegime() const override { return callPythonMethod<int>("getNbRegime"); }

    std::shared_ptr<SimulatorDPBase> getSimulator() const override {
        return callPythonMethod<std::shared_ptr<SimulatorDPBase>>("getSimulator");
    }

    int getNbControl() const override { return callPythonMethod<int>("getNbControl"); }
    int getSimuFuncSize() const override { return callPythonMethod<int>("getSimuFuncSize"); }

    std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> stepOptimize(
        const std::shared_ptr<SpaceGrid>& grid, const Eigen::ArrayXd& point,
        const std::vector<ContinuationValue>& condExp,
        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn) const override {
        return python::callPython([&] {
            const auto found = m_stepArguments.find(&phiIn);
            if (found == m_stepArguments.end()) {
                const boost::python::object result = findMethod("stepOptimize")(
                    grid, point, python::continuationValuesToList(condExp), python::readOnlyViews(phiIn));
                return python::toArrayPair(result);
            }
            const python::StepArguments& arguments = found->second.of(condExp, phiIn);
            const boost::python::object result =
                findMethod("stepOptimize")(grid, point, arguments.getContinuationValues(), arguments.getViews());
            return python::toArrayPair(result);
        });
    }

    /// Scope of one step driven from Python: while it lasts, the Python forms
    /// of the continuation values and previous values are built at the
    /// step's first `stepOptimize` and handed again to the later ones (they
    /// do not change during a step; a Python optimizer that alters the lists
    /// or their arrays gets fresh ones). Made and dropped with the lock held;
    /// does nothing for an optimizer not written in Python.
    class StepScope {
    public:
        StepScope(const std::shared_ptr<OptimizerDPBase>& optimizer,
                  const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn)
            : m_wrap(dynamic_cast<const OptimizerDPBaseWrap*>(optimizer.get())), m_phiIn(&phiIn) {
            if (m_wrap) {
                m_wrap->m_stepArguments[m_phiIn];
            }
        }
        ~StepScope() {
            if (m_wrap) {
                m_wrap->m_stepArguments.erase(m_phiIn);
            }
        }
        StepScope(const StepScope&) = delete;
        StepScope& operator=(const StepScope&) = delete;

    private:
        const OptimizerDPBaseWrap* m_wrap;
        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>* m_phiIn;
    };

    void stepSimulate(const std::shared_ptr<SpaceGrid>& grid,
                      const std::vector<GridAndRegressedValue>& continuation,
                      StateWithStocks& state, Eigen::Ref<Eigen::ArrayXd> phiInOut) const override {
        simulate("stepSimulate", grid, continuation, state, phiInOut);
    }

private:
    /// Arguments of the steps in scope, keyed by the step's vector of
    /// previous values (alive as long as its scope); under the lock.
    mutable std::map<const std::vector<std::shared_ptr<Eigen::ArrayXXd>>*, python::StepArguments> m_stepArguments;

    void simulate(const char* name, const std::shared_ptr<SpaceGrid>& grid,
                  const std::vector<GridAndRegressedValue>& continuation, StateWithStocks& state,
                  Eigen::Ref<Eigen::ArrayXd> phiInOut) const {
        python::callPython([&] {
            // Python may keep what it receives: the state is a copy and the
            // column a view of an array the view owns; both are written back.
            boost::python::object pythonState(state);
            python::OwnedColumn column(phiInOut);
            findMethod(name)(grid, python::gridAndRegressedValuesToList(continuation), pythonState, column.view());
            state = boost::python::extract<const StateWithStocks&>(pythonState)();
            column.writeBack(phiInOut);
        });
    }
};

} // namespace Murvex
