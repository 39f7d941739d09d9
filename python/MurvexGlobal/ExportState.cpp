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

void exportStateWithStocks() {
    bp::class_<StateWithStocks>("StateWithStocks",
                                "One simulated state: regime, stock levels, stochastic realisation.",
                                bp::init<const int&, const Eigen::ArrayXd&, const Eigen::ArrayXd&>())
        .def("getPtStock", &getPtStockCopy, "A copy of the stock levels.")
        .def("getRegime", &StateWithStocks::getRegime)
        .def("setPtStock", &StateWithStocks::setPtStock)
        .def("setStochasticRealization", &StateWithStocks::setStochasticRealization)
        .def("getStochasticRealization", &getStochasticRealizationCopy,
             "A copy of the stochastic realisation.")
        .def("setRegime", &StateWithStocks::setRegime);
}

void exportResultConverters() {
    using ArrayVector = std::vector<std::shared_ptr<Eigen::ArrayXXd>>;
    registerToPythonIfAbsent<ArrayVector, ArrayVectorToList<Eigen::ArrayXXd>>();
    registerToPythonIfAbsent<std::pair<std::vector<StateWithStocks>, Eigen::ArrayXXd>,
                             StatesAndArrayToList>();
    registerToPythonIfAbsent<std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd>, ArrayPairToList>();
    registerToPythonIfAbsent<std::pair<ArrayVector, ArrayVector>, ArrayVectorPairToList>();
}

} // namespace python
} // namespace Murvex
