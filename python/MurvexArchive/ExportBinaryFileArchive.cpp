#include <memory>
#include <string>

#include <boost/python.hpp>

#include "python/MurvexArchive/Exports.h"
#include "python/common/ListConverters.h"
#include "python/common/NumpyArrayConverters.h"
#include "serialization/BinaryFileArchiveMurvex.h"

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

// None stays a null text, which the archive refuses with ValueError; other
// non-str values raise TypeError here.
std::unique_ptr<std::string> optionalText(const bp::object& value) {
    if (value.is_none()) return nullptr;
    return std::make_unique<std::string>(bp::extract<std::string>(value)());
}

// An archive that failed to open raises OSError with its own reason, instead
// of giving an object whose every read says the record is missing.
std::shared_ptr<BinaryFileArchiveMurvex> openArchive(const bp::object& name, const bp::object& mode) {
    const std::unique_ptr<std::string> nameText = optionalText(name);
    const std::unique_ptr<std::string> modeText = optionalText(mode);
    std::shared_ptr<BinaryFileArchiveMurvex> archive;
    if (nameText && modeText)
        archive = std::make_shared<BinaryFileArchiveMurvex>(*nameText, *modeText);
    else
        archive = std::make_shared<BinaryFileArchiveMurvex>(nameText ? nameText->c_str() : nullptr,
                                                            modeText ? modeText->c_str() : nullptr);
    if (!archive->isOpen()) {
        const std::string reason = archive->error();
        PyErr_SetString(PyExc_OSError, reason.empty() ? "In BinaryFileArchive constructor: the archive is not open"
                                                      : reason.c_str());
        bp::throw_error_already_set();
    }
    return archive;
}

// The array read goes to NumPy without a second copy.
bp::object readSome2DArray(BinaryFileArchiveMurvex& archive, const std::string& name, const int& step) {
    return resultObject(archive.readSome2DArray(name, step));
}

} // namespace

void exportBinaryFileArchive() {
    bp::class_<BinaryFileArchiveMurvex, boost::noncopyable>("BinaryFileArchive", bp::no_init)
        .def("__init__", bp::make_constructor(&openArchive, bp::default_call_policies(),
                                              (bp::arg("name"), bp::arg("mode"))))
        .def("getNamesForGridAndRegressedValue", &BinaryFileArchiveMurvex::getNamesForGridAndRegressedValue)
        .def("dumpGridAndRegressedValue", &dumpGridAndRegressedValue)
        .def("readGridAndRegressedValue", &BinaryFileArchiveMurvex::readGridAndRegressedValue)
        .def("dumpSome2DArray", &BinaryFileArchiveMurvex::dumpSome2DArray)
        .def("dumpSomeRegressor", &BinaryFileArchiveMurvex::dumpSomeRegressor)
        .def("dumpSomeStringVector", &BinaryFileArchiveMurvex::dumpSomeStringVector)
        .def("readSome2DArray", &readSome2DArray)
        .def("readSomeRegressor", &BinaryFileArchiveMurvex::readSomeRegressor)
        .def("readSomeStringVector", &BinaryFileArchiveMurvex::readSomeStringVector);
}

} // namespace python
} // namespace Murvex
