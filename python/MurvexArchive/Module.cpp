/*
 * Sets up the MurvexArchive Python module: string-vector converters first, then the two archive
 * classes.
 */
#include <boost/python.hpp>

#include "python/MurvexArchive/Exports.h"
#include "python/common/PythonModule.h"

MURVEX_PYTHON_MODULE(MurvexArchive) {
    using namespace Murvex::python;
    registerStringVectorConverters();
    exportBinaryFileArchive();
    exportStringArchive();
}
