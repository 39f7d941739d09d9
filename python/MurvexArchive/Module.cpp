/*
 * Builds the Python module: sets its docstring, registers the string vector conversions, then adds
 * the two archive classes.
 */
#include <boost/python.hpp>

#include "python/MurvexArchive/Exports.h"
#include "python/common/PythonModule.h"

MURVEX_PYTHON_MODULE(MurvexArchive) {
    // Python signatures with argument names; no C++ signatures in help().
    boost::python::docstring_options docstrings(true, true, false);
    boost::python::scope().attr("__doc__") =
        "Binary archives of arrays, regressors, string vectors and continuation values.\n\n"
        "An archive named ``name`` is two files: ``name + \".0.gsbd\"`` (the data) and ``name + \".gsbmf\"`` (the "
        "catalog of records). Every record has a name, a category and a type; the methods taking a ``step`` use "
        "``str(step)`` as the category. Import MurvexGrids, MurvexReg and MurvexGlobal too: they register the "
        "conversions of arrays, grids and regressors that these methods use.";
    using namespace Murvex::python;
    // The docstrings object restores the former settings when destroyed, so it must be a named
    // local that outlives these calls; a temporary would end before the first class is defined.
    registerStringVectorConverters();
    exportBinaryFileArchive();
    exportStringArchive();
}
