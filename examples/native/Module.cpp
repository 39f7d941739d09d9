#include <boost/python.hpp>

#include "examples/native/GasStorageOptimizer.h"
#include "python/common/NumpyArrayConverters.h"
#include "python/common/PythonModule.h"

// Example of an optimizer written in C++ in a module of its own: Python
// passes it to the steps of MurvexGlobal like any OptimizerDPBase.
MURVEX_PYTHON_MODULE(MurvexExamples) {
    namespace bp = boost::python;
    // The base class must be known to the binding layer before the subclass.
    bp::import("MurvexGlobal");
    Murvex::python::registerEigenArrayConverters<Eigen::ArrayXXd>();
    Murvex::python::registerEigenArrayConverters<Eigen::ArrayXd>();
    bp::class_<Murvex::GasStorageOptimizer, bp::bases<Murvex::OptimizerDPBase>,
               std::shared_ptr<Murvex::GasStorageOptimizer>, boost::noncopyable>(
        "GasStorageOptimizer",
        "Gas storage: (injection, withdrawal, maxLevel, forward, dt, rate, sigma, meanReversion).",
        bp::init<double, double, double, const Eigen::ArrayXd&, double, double, double, double>())
        .def("setStep", &Murvex::GasStorageOptimizer::setStep)
        .def("getStep", &Murvex::GasStorageOptimizer::getStep)
        .def("price", &Murvex::GasStorageOptimizer::price);
    bp::class_<Murvex::WorthlessGasPayOff, bp::bases<Murvex::PayOffBase>, std::shared_ptr<Murvex::WorthlessGasPayOff>,
               boost::noncopyable>("WorthlessGasPayOff", "Final pay-off 0: gas left at the end is worthless.",
                                   bp::init<>());
}
