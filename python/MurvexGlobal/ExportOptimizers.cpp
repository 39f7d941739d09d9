/*
 * Registers two base classes for Python subclasses and one opaque pay-off class. The simulator and
 * optimizer are declared on their Wrap types but bind member pointers of SimulatorDPBase and
 * OptimizerDPBase, so calls go through C++ virtual dispatch. Instances are held by
 * std::shared_ptr, which lets C++ code share their ownership with Python. The optimizer docstrings
 * state a contract that the code in OptimizerArguments relies on: argument lists reused within a
 * step, read-only views of the previous values, and a state and column lent to one call at a time.
 */
#include <boost/python.hpp>

#include "dp/PayOffBase.h"
#include "python/MurvexGlobal/Exports.h"
#include "python/MurvexGlobal/OptimizerDPBaseWrap.h"
#include "python/MurvexGlobal/SimulatorDPBaseWrap.h"

namespace Murvex {
namespace python {

namespace bp = boost::python;

// Leaving a method out of a Python subclass is not detected when the class is defined or
// instantiated: pure_virtual adds a default that raises RuntimeError once it is called. A
// simulator without getActu can thus be created, and fails only when Python calls getActu on it.
void exportSimulator() {
    // A subclass with its own __init__ must call SimulatorDPBase.__init__, because that call
    // creates the C++ object inside the Python instance; without it, Boost.Python cannot convert
    // self and raises ArgumentError.
    bp::class_<SimulatorDPBaseWrap, std::shared_ptr<SimulatorDPBaseWrap>, boost::noncopyable>(
        "SimulatorDPBase",
        "Simulator of the uncertainties; subclass it in Python. No step calls it: it is the user's own interface, "
        "reached through OptimizerDPBase.getSimulator.",
        bp::init<>(bp::args("self")))
        .def("getParticles", bp::pure_virtual(&SimulatorDPBase::getParticles), bp::args("self"),
             "The particles of the current date (2-D float array, layout of the user's choice).")
        .def("stepForward", bp::pure_virtual(&SimulatorDPBase::stepForward), bp::args("self"),
             "Moves one date forward.")
        .def("stepBackward", bp::pure_virtual(&SimulatorDPBase::stepBackward), bp::args("self"),
             "Moves one date backward.")
        .def("stepForwardAndGetParticles", bp::pure_virtual(&SimulatorDPBase::stepForwardAndGetParticles),
             bp::args("self"), "Moves one date forward and returns the particles (2-D float array).")
        .def("stepBackwardAndGetParticles", bp::pure_virtual(&SimulatorDPBase::stepBackwardAndGetParticles),
             bp::args("self"), "Moves one date backward and returns the particles (2-D float array).")
        .def("getDimension", bp::pure_virtual(&SimulatorDPBase::getDimension), bp::args("self"),
             "Dimension of the uncertainty (int).")
        .def("getNbStep", bp::pure_virtual(&SimulatorDPBase::getNbStep), bp::args("self"),
             "Number of dates (int).")
        .def("getStep", bp::pure_virtual(&SimulatorDPBase::getStep), bp::args("self"),
             "Time between two dates (float).")
        .def("getCurrentStep", bp::pure_virtual(&SimulatorDPBase::getCurrentStep), bp::args("self"),
             "Current time (float).")
        .def("getNbSimul", bp::pure_virtual(&SimulatorDPBase::getNbSimul), bp::args("self"),
             "Number of simulations (int).")
        .def("getActuStep", bp::pure_virtual(&SimulatorDPBase::getActuStep), bp::args("self"),
             "Discount factor over one date (float).")
        .def("getActu", bp::pure_virtual(&SimulatorDPBase::getActu), bp::args("self"),
             "Discount factor from the current date to the first (float).");
    // The class above registers a to-Python conversion for its held type,
    // shared_ptr<SimulatorDPBaseWrap>. Conversions are looked up by exact C++ type, so that one
    // does not serve a shared_ptr<SimulatorDPBase>.
    registerSharedBaseToPython<SimulatorDPBase>();
}

// With 1000 simulations, two regimes and one control, stepOptimize returns a 1000 x 2 array and a
// 1000 x 1 array. toArrayPair accepts only a tuple or list of length two, so a single NumPy array
// whose first dimension is 2 raises TypeError.
void exportOptimizer() {
    // The continuation arguments are instances of MurvexReg classes, so that module must be
    // imported before a step builds them, or the conversion raises TypeError. The previous values
    // hold None where the C++ pointer is empty. Both lists are kept between grid points;
    // StepArguments::of rebuilds them if the optimizer added, removed or replaced an item.
    bp::class_<OptimizerDPBaseWrap, std::shared_ptr<OptimizerDPBaseWrap>, boost::noncopyable>(
        "OptimizerDPBase",
        "Optimizer of a dynamic programme; subclass it in Python (or in a native module). The backward step calls "
        "getNbRegime, getNbControl and stepOptimize; the forward steps call stepSimulate or stepSimulateControl. An "
        "optimizer written in Python runs the steps' loops on one thread.",
        bp::init<>(bp::args("self")))
        .def("getCone", bp::pure_virtual(&OptimizerDPBase::getCone), bp::args("self", "regionByProcessor"),
             "Bounds reachable from the list of [low, high] pairs of a region of the grid (no step calls it).")
        .def("getDimensionToSplit", bp::pure_virtual(&OptimizerDPBase::getDimensionToSplit), bp::args("self"),
             "Which dimensions may be split between processes (1-D bool array; no step calls it).")
        .def("stepOptimize", bp::pure_virtual(&OptimizerDPBase::stepOptimize),
             bp::args("self", "grid", "point", "contValues", "previousValues"),
             "Optimal values and controls at one point of the current grid. Receives the previous date's grid, the "
             "point (float array of shape (d, 1), d the grid's dimension: add a 1-D array of moves as "
             "point[:, 0] + moves, not point + moves, which broadcasts to (d, d)), a list of "
             "MurvexReg.ContinuationValue (one per value array of the previous date) and the previous value arrays "
             "(read-only (nbSimul x nbPointsPrevious) float arrays). Returns (values, controls): values is "
             "(nbSimul x getNbRegime()), controls (nbSimul x getNbControl()), float arrays. Called once per grid "
             "point, from several threads in native optimizers.")
        .def("stepSimulate", bp::pure_virtual(&OptimizerDPBase::stepSimulate),
             bp::args("self", "grid", "continuations", "state", "phi"),
             "Moves one simulated state forward. Receives the grid, a list of MurvexReg.GridAndRegressedValue (one "
             "per regime), the StateWithStocks to update in place (setPtStock, setRegime) and phi, a writable 1-D "
             "float array of getSimuFuncSize() entries (this simulation's column of the function values) to update "
             "in place; state.getPtStock() and state.getStochasticRealization() are (n, 1) columns. Returns None. "
             "A state or phi kept after the call holds the values the call ended with; writing it later changes no "
             "simulation.")
        .def("stepSimulateControl", bp::pure_virtual(&OptimizerDPBase::stepSimulateControl),
             bp::args("self", "grid", "controls", "state", "phi"),
             "As stepSimulate, driven by the stored controls: controls holds one MurvexReg.GridAndRegressedValue per "
             "control.")
        .def("getNbRegime", bp::pure_virtual(&OptimizerDPBase::getNbRegime), bp::args("self"),
             "Number of regimes (int >= 0): one value array per regime.")
        .def("getNbControl", bp::pure_virtual(&OptimizerDPBase::getNbControl), bp::args("self"),
             "Number of controls (int >= 0): one control array per control.")
        .def("getSimulator", bp::pure_virtual(&OptimizerDPBase::getSimulator), bp::args("self"),
             "The simulator (a SimulatorDPBase or None).")
        .def("getSimuFuncSize", bp::pure_virtual(&OptimizerDPBase::getSimuFuncSize), bp::args("self"),
             "Number of rows of the function values phi of the forward steps (int).");
    // Needed for the same reason as for the simulator: the held type here is the Wrap pointer, not
    // a pointer to OptimizerDPBase.
    registerSharedBaseToPython<OptimizerDPBase>();
}

// No method is bound, so a script can only receive such an object and hand it on, for example to
// FinalStepRegressionDPWrap::set.
void exportPayOff() {
    // With no_init, calling PayOffBase() in Python raises RuntimeError. The shared_ptr held type
    // also registers the conversion that lets a native function return a shared_ptr<PayOffBase> to
    // Python.
    bp::class_<PayOffBase, std::shared_ptr<PayOffBase>, boost::noncopyable>(
        "PayOffBase",
        "Pay-off of the final step, made by native modules only (from Python, pass a callable to "
        "FinalStepRegressionDP._setItem_).",
        bp::no_init);
}

} // namespace python
} // namespace Murvex
