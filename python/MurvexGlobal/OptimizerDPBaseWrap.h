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
/// the previous values as read-only NumPy views, the state as a
/// "StateWithStocks" holding a copy and the function values as a writable
/// NumPy array holding a copy of the simulation's column (within a forward
/// step, the same two objects refilled for every call while Python keeps
/// neither); changes to both are copied back when the method returns, and
/// Python may keep either: a kept one holds the values its call ended with,
/// and writing it later reaches no simulation.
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
            const python::StepArguments& arguments = found->second.arguments.of(condExp, phiIn);
            const boost::python::object result =
                findMethod("stepOptimize")(grid, point, arguments.getContinuationValues(), arguments.getViews());
            return python::toArrayPair(result);
        });
    }

    using PhiVector = std::vector<std::shared_ptr<Eigen::ArrayXXd>>;
    using ValueVector = std::vector<GridAndRegressedValue>;

    /// Scope of one backward step driven from Python: while it lasts, the
    /// Python forms of the continuation values and previous values are built
    /// at the step's first `stepOptimize` and handed again to the later ones
    /// (they do not change during a step; a Python optimizer that alters the
    /// lists or their objects gets fresh ones). Made and dropped with the
    /// lock held; does nothing for an optimizer not written in Python.
    class StepScope : public python::ArgumentScope<PhiVector, python::StepArguments> {
    public:
        StepScope(const std::shared_ptr<OptimizerDPBase>& optimizer, const PhiVector& phiIn)
            : ArgumentScope(mapOf(optimizer, &OptimizerDPBaseWrap::m_stepArguments), phiIn) {}
    };

    /// Scope of one forward step driven from Python, keyed by the step's
    /// stored values (or controls): the grid and the list of values are
    /// built, and the method looked up, at the first `stepSimulate` (or
    /// `stepSimulateControl`) and handed again to the later ones, on the same
    /// terms as `StepScope`; so are the state and the column objects, refilled
    /// for every call unless Python kept them.
    class SimulateScope : public python::ArgumentScope<ValueVector, python::SimulateArguments> {
    public:
        SimulateScope(const std::shared_ptr<OptimizerDPBase>& optimizer, const ValueVector& values)
            : ArgumentScope(mapOf(optimizer, &OptimizerDPBaseWrap::m_simulateArguments), values) {}
    };

    void stepSimulate(const std::shared_ptr<SpaceGrid>& grid,
                      const std::vector<GridAndRegressedValue>& continuation,
                      StateWithStocks& state, Eigen::Ref<Eigen::ArrayXd> phiInOut) const override {
        simulate("stepSimulate", grid, continuation, state, phiInOut);
    }

private:
    /// Arguments of the steps in scope, keyed by the step's vector of
    /// previous values, respectively of stored values (alive as long as its
    /// scope); under the lock.
    mutable python::ArgumentScope<PhiVector, python::StepArguments>::Map m_stepArguments;
    mutable python::ArgumentScope<ValueVector, python::SimulateArguments>::Map m_simulateArguments;

    /// The map of `optimizer` when it is written in Python, null otherwise.
    template <typename Map>
    static Map* mapOf(const std::shared_ptr<OptimizerDPBase>& optimizer, Map OptimizerDPBaseWrap::*member) {
        auto* wrap = dynamic_cast<OptimizerDPBaseWrap*>(optimizer.get());
        return wrap ? &(wrap->*member) : nullptr;
    }

    void simulate(const char* name, const std::shared_ptr<SpaceGrid>& grid,
                  const std::vector<GridAndRegressedValue>& continuation, StateWithStocks& state,
                  Eigen::Ref<Eigen::ArrayXd> phiInOut) const {
        python::callPython([&] {
            // Python may keep what it receives: the state is a copy and the
            // column an array owning a copy; both are written back.
            const auto call = [&](const boost::python::object& method, const boost::python::object& gridObject,
                                  const boost::python::object& values, const boost::python::object& pythonState,
                                  const python::OwnedColumn& column) {
                method(gridObject, values, pythonState, column.view());
                state = boost::python::extract<const StateWithStocks&>(pythonState)();
                column.writeBack(phiInOut, name);
            };
            const auto found = m_simulateArguments.find(&continuation);
            if (found == m_simulateArguments.end()) {
                call(findMethod(name), boost::python::object(grid), python::gridAndRegressedValuesToList(continuation),
                     boost::python::object(state), python::OwnedColumn(phiInOut));
                return;
            }
            python::SimulateArguments& arguments = found->second.arguments;
            arguments.of(grid, continuation);
            // References of the call's own: the entry may change while Python runs.
            const boost::python::object method =
                arguments.method(name, [this](const char* method) { return findMethod(method); });
            const boost::python::object gridObject = arguments.getGrid();
            const boost::python::object values = arguments.getValues();
            // Within a step the same state and column objects serve every
            // call, refilled whole, until Python keeps one.
            if (const auto lent = arguments.lend(state, phiInOut)) {
                struct GiveBack {
                    python::SimulateArguments& arguments;
                    ~GiveBack() { arguments.giveBack(); }
                } giveBack{arguments};
                call(method, gridObject, values, *lent->state, *lent->column);
                return;
            }
            call(method, gridObject, values, boost::python::object(state), python::OwnedColumn(phiInOut));
        });
    }
};

} // namespace Murvex
