#include <boost/python.hpp>

#include "python/MurvexArchive/Exports.h"
#include "python/common/PythonGuards.h"

BOOST_PYTHON_MODULE(MurvexArchive) {
    using namespace Murvex::python;
    installPythonHooks();
    registerStringVectorConverters();
    exportBinaryFileArchive();
    exportStringArchive();
}
