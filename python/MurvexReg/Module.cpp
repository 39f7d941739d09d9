/*
 * Assembles the MurvexReg module at import: array and list converters first, then the regression
 * classes, then the remaining families and the shared-base conversion. A list converter that
 * another imported module has already registered is left in place.
 */
#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <boost/python.hpp>

#include "regression/BaseRegression.h"
#include "regression/GridAndRegressedValue.h"
#include "python/MurvexReg/Exports.h"
#include "python/common/ConverterRegistry.h"
#include "python/common/ListConverters.h"
#include "python/common/NumpyArrayConverters.h"
#include "python/common/PythonModule.h"
#include "python/common/PythonWrap.h"

// The docstring_options object acts while it lives, so it must be declared before the exports and
// stay in scope through them.
MURVEX_PYTHON_MODULE(MurvexReg) {
    // Python signatures with argument names; no C++ signatures in help().
    boost::python::docstring_options docstrings(true, true, false);
    using namespace Murvex::python;
    registerArrayConverters();
    registerToPythonIfAbsent<std::vector<std::shared_ptr<Murvex::GridAndRegressedValue>>,
                             ArrayVectorToList<Murvex::GridAndRegressedValue>>();
    registerToPythonIfAbsent<std::vector<std::shared_ptr<Eigen::ArrayXd>>, ArrayVectorToList<Eigen::ArrayXd>>();
    exportRegressions();
    exportKernelRegression();
    exportContinuationValues();
    registerSharedBaseToPython<Murvex::BaseRegression>();
}
