/*
 * Exposes the steps of a dynamic programme solved backward and then simulated forward. The final
 * step gives the values at the last date, in the list form that the transition step takes as
 * previousValues; each transition's values then feed the next one back in time.
 * dumpContinuationValues stores what a date needs in an archive, and the simulation steps read it
 * back by name and step while moving forward.
 */
#include <boost/python.hpp>

#include "python/MurvexGlobal/Exports.h"
#include "python/MurvexGlobal/FinalStepRegressionDPWrap.h"
#include "python/MurvexGlobal/SimulateStepRegressionWrap.h"
#include "python/MurvexGlobal/TransitionStepRegressionDPWrap.h"

namespace Murvex {
namespace python {

namespace bp = boost::python;

// set takes a native pay-off, _setItem_ a Python callable. The callable is costly on large grids:
// 2 regimes, 100 points and 1000 simulations make 200000 Python calls.
void exportFinalStep() {
    bp::class_<FinalStepRegressionDPWrap>(
        "FinalStepRegressionDP",
        "Pay-off values at the last date on every grid point.\n\n"
        "FinalStepRegressionDP(grid, nbRegime): grid is a MurvexGrids grid, nbRegime an int.",
        bp::init<const std::shared_ptr<SpaceGrid>&, const int&>())
        .def("set", &FinalStepRegressionDPWrap::set, bp::args("self", "payOff", "particles"),
             "Values of a native PayOffBase: a list of nbRegime (nbSimul x nbPoints) float arrays, particles being "
             "(dimension x nbSimul).")
        .def("_setItem_", &FinalStepRegressionDPWrap::_setItem_, bp::args("self", "payOff", "particles"),
             "Values of a Python callable payOff(regime, point, particle) -> float, where point and particle are "
             "(n, 1) float arrays: a list of nbRegime (nbSimul x nbPoints) float arrays. The callable is called once "
             "per regime, grid point and simulation, on one thread.");
}

// With 1000 simulations, 2 regimes, 1 control, 50 previous and 60 current points, oneStep takes
// two (1000 x 50) arrays and returns two (1000 x 60) value arrays and one (1000 x 60) control
// array. For a dump that matches the step, pass the same previousValues and regressor, and the
// controls that oneStep returned.
void exportTransitionStep() {
    bp::class_<TransitionStepRegressionDPWrap>(
        "TransitionStepRegressionDP",
        "One backward step: regression of the previous values and optimisation at every grid point.\n\n"
        "TransitionStepRegressionDP(gridCurrent, gridPrevious, optimizer): grids of the current and the previous "
        "date, an OptimizerDPBase.",
        bp::init<const std::shared_ptr<SpaceGrid>&, const std::shared_ptr<SpaceGrid>&,
                 const std::shared_ptr<OptimizerDPBase>&>())
        .def("oneStep", &TransitionStepRegressionDPWrap::oneStepWrap, bp::args("self", "previousValues", "regressor"),
             "Runs the step: previousValues is a list of (nbSimul x nbPointsPrevious) float arrays (one per regime), "
             "regressor a MurvexReg regressor built on this date's particles. Returns [values, controls]: a list of "
             "(nbSimul x nbPointsCurrent) arrays per regime and one per control. Raises ValueError for arrays of the "
             "wrong shape.")
        .def("dumpContinuationValues", &TransitionStepRegressionDPWrap::dumpContinuationValuesWrap,
             bp::args("self", "archive", "name", "step", "previousValues", "controls", "regressor"),
             "Stores the continuation values of the step in a MurvexArchive.BinaryFileArchive: the regressed "
             "previousValues as record name + \"Values\" and the controls as name + \"Control\", both under the "
             "category str(step). Returns None.");
}

// Both classes take the same constructor arguments, so one Init serves them. The record is looked
// up on construction, so the dump for that name and step must come first: name "Cont" and step 3
// lead to "ContValues" or "ContControl" in category "3".
void exportSimulateSteps() {
    using Init = bp::init<BinaryFileArchiveMurvex&, const int&, const std::string&,
                          const std::shared_ptr<SpaceGrid>&, const std::shared_ptr<OptimizerDPBase>&>;
    // Column i of phi belongs to state i, so both arguments must keep the same order: 1000 states
    // and a getSimuFuncSize() of 2 need a (2 x 1000) array. Since the arguments stay unchanged,
    // the caller must pass the returned states and phi to the next date's step.
    bp::class_<SimulateStepRegressionWrap>(
        "SimulateStepRegression",
        "One forward step driven by the stored continuation values.\n\n"
        "SimulateStepRegression(archive, step, name, grid, optimizer): reads the record name + \"Values\" of "
        "category str(step) from a MurvexArchive.BinaryFileArchive; raises IndexError when it is not there.",
        Init())
        .def("oneStep", &SimulateStepRegressionWrap::oneStepWrap, bp::args("self", "states", "phi"),
             "Moves every state: states is a list of StateWithStocks, phi a (getSimuFuncSize() x nbSimul) float "
             "array, one column per state. Returns [new states, new phi]; the arguments are left unchanged.");
    // One dumpContinuationValues call stores both records, so either class can follow the same
    // backward run; the optimizer must then implement the matching method, stepSimulate or
    // stepSimulateControl.
    bp::class_<SimulateStepRegressionControlWrap>(
        "SimulateStepRegressionControl",
        "One forward step driven by the stored controls.\n\n"
        "SimulateStepRegressionControl(archive, step, name, grid, optimizer): reads the record name + \"Control\" "
        "of category str(step); raises IndexError when it is not there.",
        Init())
        .def("oneStep", &SimulateStepRegressionControlWrap::oneStepWrap, bp::args("self", "states", "phi"),
             "As SimulateStepRegression.oneStep, calling the optimizer's stepSimulateControl.");
}

} // namespace python
} // namespace Murvex
