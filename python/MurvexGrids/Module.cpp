/*
 * Assembles the Python module: array and list converters are registered first, then the functions
 * and classes whose arguments and results rely on them.
 */
#include <array>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <boost/python.hpp>

#include "python/MurvexGrids/Exports.h"
#include "python/common/ConverterRegistry.h"
#include "python/common/ListConverters.h"
#include "python/common/NumpyArrayConverters.h"
#include "python/common/PythonModule.h"

MURVEX_PYTHON_MODULE(MurvexGrids) {
    // Python signatures with argument names; no C++ signatures in help().
    boost::python::docstring_options docstrings(true, true, false);
    using namespace Murvex::python;
    registerArrayConverters();
    // Boost.Python keeps one converter registry for the whole process, shared by its extension
    // modules, so these two result types are registered only if no other module has done so.
    registerToPythonIfAbsent<std::vector<std::array<double, 2>>, ExtremeValuesToList>();
    registerToPythonIfAbsent<std::pair<Eigen::ArrayXd, Eigen::ArrayXd>, PairOfArraysToList>();
    exportVersion();
    exportIterators();
    exportInterpolators();
    exportSpaceGrids();
    exportOneDimGrids();
}
