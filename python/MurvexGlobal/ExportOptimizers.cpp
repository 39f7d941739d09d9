#include <boost/python.hpp>

#include "dp/PayOffBase.h"
#include "python/MurvexGlobal/Exports.h"
#include "python/MurvexGlobal/OptimizerDPBaseWrap.h"
#include "python/MurvexGlobal/SimulatorDPBaseWrap.h"

namespace Murvex {
namespace python {

namespace bp = boost::python;

void exportSimulator() {
    bp::class_<SimulatorDPBaseWrap, std::shared_ptr<SimulatorDPBaseWrap>, boost::noncopyable>(
        "SimulatorDPBase", "Simulator of the uncertainties; subclass it in Python.")
        .def("getParticles", bp::pure_virtual(&SimulatorDPBase::getParticles))
        .def("stepForward", bp::pure_virtual(&SimulatorDPBase::stepForward))
        .def("stepBackward", bp::pure_virtual(&SimulatorDPBase::stepBackward))
        .def("stepForwardAndGetParticles",
             bp::pure_virtual(&SimulatorDPBase::stepForwardAndGetParticles))
        .def("stepBackwardAndGetParticles",
             bp::pure_virtual(&SimulatorDPBase::stepBackwardAndGetParticles))
        .def("getDimension", bp::pure_virtual(&SimulatorDPBase::getDimension))
        .def("getNbStep", bp::pure_virtual(&SimulatorDPBase::getNbStep))
        .def("getStep", bp::pure_virtual(&SimulatorDPBase::getStep))
        .def("getCurrentStep", bp::pure_virtual(&SimulatorDPBase::getCurrentStep))
        .def("getNbSimul", bp::pure_virtual(&SimulatorDPBase::getNbSimul))
        .def("getActuStep", bp::pure_virtual(&SimulatorDPBase::getActuStep))
        .def("getActu", bp::pure_virtual(&SimulatorDPBase::getActu));
    registerSharedBaseToPython<SimulatorDPBase>();
}

void exportOptimizer() {
    bp::class_<OptimizerDPBaseWrap, std::shared_ptr<OptimizerDPBaseWrap>, boost::noncopyable>(
        "OptimizerDPBase", "Optimizer of a dynamic programme; subclass it in Python.")
        .def("getCone", bp::pure_virtual(&OptimizerDPBase::getCone))
        .def("getDimensionToSplit", bp::pure_virtual(&OptimizerDPBase::getDimensionToSplit))
        .def("stepOptimize", bp::pure_virtual(&OptimizerDPBase::stepOptimize))
        .def("stepSimulate", bp::pure_virtual(&OptimizerDPBase::stepSimulate))
        .def("stepSimulateControl", bp::pure_virtual(&OptimizerDPBase::stepSimulateControl))
        .def("getNbRegime", bp::pure_virtual(&OptimizerDPBase::getNbRegime))
        .def("getNbControl", bp::pure_virtual(&OptimizerDPBase::getNbControl))
        .def("getSimulator", bp::pure_virtual(&OptimizerDPBase::getSimulator))
        .def("getSimuFuncSize", bp::pure_virtual(&OptimizerDPBase::getSimuFuncSize));
    registerSharedBaseToPython<OptimizerDPBase>();
}

void exportPayOff() {
    bp::class_<PayOffBase, std::shared_ptr<PayOffBase>, boost::noncopyable>(
        "PayOffBase", "Pay-off of the final step; made by native code only.", bp::no_init);
}

} // namespace python
} // namespace Murvex
