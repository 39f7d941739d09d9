/*
 * Builds the Python module: converters for arrays and bounds go into the registry first, then one
 * export call per family fills the module body.
 */
#include <boost/python.hpp>

#include "python/MurvexGlobal/Exports.h"
#include "python/MurvexGlobal/OptimizerConverters.h"
#include "python/common/NumpyArrayConverters.h"
#include "python/common/PythonModule.h"

MURVEX_PYTHON_MODULE(MurvexGlobal) {
    // Python signatures with argument names; no C++ signatures in help().
    boost::python::docstring_options docstrings(true, true, false);
    using namespace Murvex;
    // Boost.Python looks a converter up by exact C++ type, so each array type needs its own
    // registration.
    python::registerEigenArrayConverters<Eigen::ArrayXXd>();
    python::registerEigenArrayConverters<Eigen::ArrayXd>();
    python::registerEigenArrayConverters<python::ArrayXb>();
    python::exportStateWithStocks();
    python::exportResultConverters();
    python::registerOptimizerConverters();
    python::exportSimulator();
    python::exportOptimizer();
    python::exportPayOff();
    python::exportFinalStep();
    python::exportTransitionStep();
    python::exportSimulateSteps();
}
