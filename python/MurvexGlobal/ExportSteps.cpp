#include <boost/python.hpp>

#include "python/MurvexGlobal/Exports.h"
#include "python/MurvexGlobal/FinalStepRegressionDPWrap.h"
#include "python/MurvexGlobal/SimulateStepRegressionWrap.h"
#include "python/MurvexGlobal/TransitionStepRegressionDPWrap.h"

namespace Murvex {
namespace python {

namespace bp = boost::python;

void exportFinalStep() {
    bp::class_<FinalStepRegressionDPWrap>(
        "FinalStepRegressionDP", "Pay-off values at the last date on every grid point.",
        bp::init<const std::shared_ptr<SpaceGrid>&, const int&>())
        .def("set", &FinalStepRegressionDPWrap::set)
        .def("_setItem_", &FinalStepRegressionDPWrap::_setItem_);
}

void exportTransitionStep() {
    bp::class_<TransitionStepRegressionDPWrap>(
        "TransitionStepRegressionDP", "One backward step: regression and optimisation.",
        bp::init<const std::shared_ptr<SpaceGrid>&, const std::shared_ptr<SpaceGrid>&,
                 const std::shared_ptr<OptimizerDPBase>&>())
        .def("oneStep", &TransitionStepRegressionDPWrap::oneStepWrap)
        .def("dumpContinuationValues", &TransitionStepRegressionDPWrap::dumpContinuationValuesWrap);
}

void exportSimulateSteps() {
    using Init = bp::init<BinaryFileArchiveMurvex&, const int&, const std::string&,
                          const std::shared_ptr<SpaceGrid>&, const std::shared_ptr<OptimizerDPBase>&>;
    bp::class_<SimulateStepRegressionWrap>(
        "SimulateStepRegression", "One forward step driven by the stored continuation values.",
        Init())
        .def("oneStep", &SimulateStepRegressionWrap::oneStepWrap);
    bp::class_<SimulateStepRegressionControlWrap>(
        "SimulateStepRegressionControl", "One forward step driven by the stored controls.", Init())
        .def("oneStep", &SimulateStepRegressionControlWrap::oneStepWrap);
}

} // namespace python
} // namespace Murvex
