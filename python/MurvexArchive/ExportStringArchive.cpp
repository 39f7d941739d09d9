/*
 * Gives Python the in-memory archive as a noncopyable class, built without arguments and exported
 * without methods.
 */
#include <boost/python.hpp>

#include "gs/StringArchive.h"
#include "python/MurvexArchive/Exports.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

void exportStringArchive() { bp::class_<gs::StringArchive, boost::noncopyable>("StringArchive", bp::init<>()); }

} // namespace python
} // namespace Murvex
