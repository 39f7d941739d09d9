/*
 * Exposes gs::StringArchive to Python as an opaque class that scripts can create and pass on;
 * being noncopyable, it gets no by-value conversion to Python.
 */
#include <boost/python.hpp>

#include "gs/StringArchive.h"
#include "python/MurvexArchive/Exports.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

void exportStringArchive() {
    bp::class_<gs::StringArchive, boost::noncopyable>(
        "StringArchive",
        "An archive in memory: ``StringArchive()``. It has no Python methods; it exists for C++ code that receives "
        "it.",
        bp::init<>());
}

} // namespace python
} // namespace Murvex
