/*
 * Exposes the simulated state and registers how compound C++ results become Python lists. State
 * getters return copies, while the setters change the C++ object inside the Python instance, which
 * is how a Python stepSimulate hands its changes back.
 */
#include <boost/python.hpp>

#include "dp/StateWithStocks.h"
#include "python/MurvexGlobal/Exports.h"
#include "python/MurvexGlobal/StateConverters.h"
#include "python/common/ConverterRegistry.h"
#include "python/common/ListConverters.h"

namespace Murvex {
namespace python {

namespace bp = boost::python;

namespace {

// Returned by value so that Python receives a copy, never a view of the state.
Eigen::ArrayXd getPtStockCopy(const StateWithStocks& state) { return state.getPtStock(); }
Eigen::ArrayXd getStochasticRealizationCopy(const StateWithStocks& state) {
    return state.getStochasticRealization();
}

} // namespace

// The class must stay copyable and held by value: SimulateArguments::lend creates the Python state
// with bp::object(state), which copies it, and later overwrites the held value through
// extract<StateWithStocks&>.
void exportStateWithStocks() {
    bp::class_<StateWithStocks>("StateWithStocks",
                                "One simulated state of the forward simulation.\n\n"
                                "StateWithStocks(regime, ptStock, stochasticRealization): regime is an int, ptStock "
                                "the stock levels (1-D float array, one per grid dimension) and "
                                "stochasticRealization the state of the uncertainty (1-D float array).",
                                bp::init<const int&, const Eigen::ArrayXd&, const Eigen::ArrayXd&>())
        .def("getPtStock", &getPtStockCopy, bp::args("self"),
             "A copy of the stock levels (float array of shape (d, 1)).")
        .def("getRegime", &StateWithStocks::getRegime, bp::args("self"), "The regime (int).")
        .def("setPtStock", &StateWithStocks::setPtStock, bp::args("self", "ptStock"),
             "Replaces the stock levels (1-D float array of any length).")
        .def("setStochasticRealization", &StateWithStocks::setStochasticRealization,
             bp::args("self", "stochasticRealization"), "Replaces the stochastic realisation (1-D float array).")
        .def("getStochasticRealization", &getStochasticRealizationCopy, bp::args("self"),
             "A copy of the stochastic realisation (float array of shape (n, 1), n its length: x[k] has "
             "shape (1,), x[:, 0] is 1-D).")
        .def("setRegime", &StateWithStocks::setRegime, bp::args("self", "regime"), "Replaces the regime (int).");
}

// Boost.Python's registry is shared between modules and warns when a type gets a second to-Python
// converter. These types combine only standard, Eigen and state types, so another module may
// convert them too.
void exportResultConverters() {
    using ArrayVector = std::vector<std::shared_ptr<Eigen::ArrayXXd>>;
    // This is the type returned by both set and _setItem_ of FinalStepRegressionDPWrap.
    registerToPythonIfAbsent<ArrayVector, ArrayVectorToList<Eigen::ArrayXXd>>();
    registerToPythonIfAbsent<std::pair<std::vector<StateWithStocks>, Eigen::ArrayXXd>,
                             StatesAndArrayToList>();
    registerToPythonIfAbsent<std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd>, ArrayPairToList>();
    // A pair is a type of its own, so the ArrayVector converter above does not cover it.
    registerToPythonIfAbsent<std::pair<ArrayVector, ArrayVector>, ArrayVectorPairToList>();
}

} // namespace python
} // namespace Murvex
