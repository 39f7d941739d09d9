#include <boost/python.hpp>

#include "dp/TransitionStepRegressionDP.h"
#include "python/common/ListConverters.h"
#include "python/common/NumpyArrayConverters.h"
#include "python/common/PythonModule.h"
#include "tests/python/native/TestOptimizers.h"

namespace {

// Library-side calls of interface operations that no step makes, so that the
// tests reach the Python implementations and their result conversions.
std::vector<std::array<double, 2>> coneOf(const std::shared_ptr<Murvex::OptimizerDPBase>& optimizer,
                                          const std::vector<std::array<double, 2>>& region) {
    return optimizer->getCone(region);
}
Eigen::Array<bool, -1, 1> dimensionToSplitOf(const std::shared_ptr<Murvex::OptimizerDPBase>& optimizer) {
    return optimizer->getDimensionToSplit();
}
std::shared_ptr<Murvex::SimulatorDPBase> simulatorOf(const std::shared_ptr<Murvex::OptimizerDPBase>& optimizer) {
    return optimizer->getSimulator();
}
Eigen::MatrixXd particlesOf(const std::shared_ptr<Murvex::SimulatorDPBase>& simulator) {
    return simulator->getParticles();
}
Eigen::MatrixXd forwardParticlesOf(const std::shared_ptr<Murvex::SimulatorDPBase>& simulator) {
    return simulator->stepForwardAndGetParticles();
}
double actuOf(const std::shared_ptr<Murvex::SimulatorDPBase>& simulator) { return simulator->getActu(); }

// The backward step on every thread of the runtime, whatever the optimizer:
// a Python optimizer is then entered from OpenMP workers.
std::pair<std::vector<std::shared_ptr<Eigen::ArrayXXd>>, std::vector<std::shared_ptr<Eigen::ArrayXXd>>>
oneStepOnAllThreads(const std::shared_ptr<Murvex::SpaceGrid>& current, const std::shared_ptr<Murvex::SpaceGrid>& previous,
                    const std::shared_ptr<Murvex::OptimizerDPBase>& optimizer, const boost::python::list& values,
                    const std::shared_ptr<Murvex::BaseRegression>& regressor) {
    const Murvex::TransitionStepRegressionDP step(current, previous, optimizer);
    return step.oneStep(Murvex::python::listToArrayVector(values), regressor);
}

} // namespace

// Native optimizers and pay-off used by the Python tests of MurvexGlobal.
MURVEX_PYTHON_MODULE(MurvexTestNative) {
    namespace bp = boost::python;
    using namespace Murvex;
    // The base classes must be known to the binding layer before the subclasses.
    bp::import("MurvexGlobal");
    python::registerEigenArrayConverters<Eigen::ArrayXXd>();
    python::registerEigenArrayConverters<Eigen::ArrayXd>();
    bp::class_<pytest::KnownOptimizer, bp::bases<OptimizerDPBase>, std::shared_ptr<pytest::KnownOptimizer>,
               boost::noncopyable>("KnownOptimizer", bp::init<int, int, int>());
    bp::class_<pytest::AmericanPutOptimizer, bp::bases<OptimizerDPBase>,
               std::shared_ptr<pytest::AmericanPutOptimizer>, boost::noncopyable>(
        "AmericanPutOptimizer", bp::init<double, double, double>())
        .def("setStep", &pytest::AmericanPutOptimizer::setStep);
    bp::class_<pytest::SumPayOff, bp::bases<PayOffBase>, std::shared_ptr<pytest::SumPayOff>, boost::noncopyable>(
        "SumPayOff", bp::init<>());
    bp::def("coneOf", &coneOf);
    bp::def("dimensionToSplitOf", &dimensionToSplitOf);
    bp::def("simulatorOf", &simulatorOf);
    bp::def("particlesOf", &particlesOf);
    bp::def("forwardParticlesOf", &forwardParticlesOf);
    bp::def("actuOf", &actuOf);
    bp::def("oneStepOnAllThreads", &oneStepOnAllThreads);
}
