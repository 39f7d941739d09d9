#include <memory>
#include <string>

#include <boost/python.hpp>

#include "python/MurvexArchive/BinaryFileArchiveMurvex.h"
#include "python/MurvexArchive/Exports.h"
#include "python/common/ListConverters.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

// The list items become arrays through the converters another module registered.
void dumpGridAndRegressedValue(BinaryFileArchiveMurvex& archive, const std::string& name, const int& step,
                               const bp::list& values, const std::shared_ptr<BaseRegression>& regressor,
                               const std::shared_ptr<SpaceGrid>& grid) {
    archive.dumpGridAndRegressedValue(name, step, listToArrayVector(values), regressor, grid);
}

} // namespace

void exportBinaryFileArchive() {
    bp::class_<BinaryFileArchiveMurvex, boost::noncopyable>("BinaryFileArchive",
                                                            bp::init<const char*, const char*>())
        .def("getNamesForGridAndRegressedValue", &BinaryFileArchiveMurvex::getNamesForGridAndRegressedValue)
        .def("dumpGridAndRegressedValue", &dumpGridAndRegressedValue)
        .def("readGridAndRegressedValue", &BinaryFileArchiveMurvex::readGridAndRegressedValue)
        .def("dumpSome2DArray", &BinaryFileArchiveMurvex::dumpSome2DArray)
        .def("dumpSomeRegressor", &BinaryFileArchiveMurvex::dumpSomeRegressor)
        .def("dumpSomeStringVector", &BinaryFileArchiveMurvex::dumpSomeStringVector)
        .def("readSome2DArray", &BinaryFileArchiveMurvex::readSome2DArray)
        .def("readSomeRegressor", &BinaryFileArchiveMurvex::readSomeRegressor)
        .def("readSomeStringVector", &BinaryFileArchiveMurvex::readSomeStringVector);
}

} // namespace python
} // namespace Murvex
