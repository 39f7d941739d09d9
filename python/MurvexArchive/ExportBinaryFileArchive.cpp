/*
 * Makes the on-disk archive usable from Python as the class BinaryFileArchive. Construction runs
 * through openArchive, which turns the two Python arguments into texts, builds the archive and
 * hands it over only if it is open. Most methods are bound straight to the C++ members; the small
 * wrappers here exist where a list has to become arrays or an array has to become a NumPy object.
 */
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
    // The list is converted in full before the archive is called, so an item that fails to convert
    // raises with nothing dumped by this call.
    archive.dumpGridAndRegressedValue(name, step, listToArrayVector(values), regressor, grid);
}

// None stays a null text, which the archive refuses with ValueError; other
// non-str values raise TypeError here.
std::unique_ptr<std::string> optionalText(const bp::object& value) {
    // A null pointer keeps None apart from an empty str, which comes back as a pointer to "".
    if (value.is_none()) return nullptr;
    return std::make_unique<std::string>(bp::extract<std::string>(value)());
}

// An archive that failed to open raises OSError with its own reason, instead
// of giving an object whose every read says the record is missing.
std::shared_ptr<BinaryFileArchiveMurvex> openArchive(const bp::object& name, const bp::object& mode) {
    // Both arguments are converted before the archive is built, so a value of the wrong type
    // raises without a file being touched. The name goes first, and its error is the one raised
    // when both are wrong.
    const std::unique_ptr<std::string> nameText = optionalText(name);
    const std::unique_ptr<std::string> modeText = optionalText(mode);
    std::shared_ptr<BinaryFileArchiveMurvex> archive;
    // Two real texts go in as std::string, which keeps their full length, so a zero byte inside
    // one still reaches the archive's own check instead of cutting the text short. If either is
    // None, the pointer form is used, since a std::string cannot carry a null: None with "r" is
    // passed as (nullptr, "r"). The conditional expressions also give both arguments the type
    // const char*, which a bare nullptr would not have when forwarded by make_shared.
    if (nameText && modeText)
        archive = std::make_shared<BinaryFileArchiveMurvex>(*nameText, *modeText);
    else
        archive = std::make_shared<BinaryFileArchiveMurvex>(nameText ? nameText->c_str() : nullptr,
                                                            modeText ? modeText->c_str() : nullptr);
    // The constructor can return with the archive closed and the reason held in error(), so the
    // state has to be asked for here.
    if (!archive->isOpen()) {
        const std::string reason = archive->error();
        // PyErr_SetString copies the message into a Python object, so reason and the archive may
        // go away afterwards. The fixed text keeps the OSError from being blank when the archive
        // gives no reason.
        PyErr_SetString(PyExc_OSError, reason.empty() ? "In BinaryFileArchive constructor: the archive is not open"
                                                      : reason.c_str());
        // Throws the C++ exception that tells Boost.Python a Python error is already set.
        // Unwinding releases the only shared pointer, which destroys the unopened archive.
        bp::throw_error_already_set();
    }
    return archive;
}

// The array read goes to NumPy without a second copy.
bp::object readSome2DArray(BinaryFileArchiveMurvex& archive, const std::string& name, const int& step) {
    // The result is passed on as a temporary, so resultObject can take over its storage; naming it
    // in a variable first would make it an lvalue.
    return resultObject(archive.readSome2DArray(name, step));
}

} // namespace

// The docstrings are those of MurvexArchive.pyi (test_documentation.py compares them).
void exportBinaryFileArchive() {
    // Registers the class; the module's init code has to call this for Python to see it. The C++
    // type is noncopyable, so no by-value conversion is registered, and no_init leaves the factory
    // given as __init__ as the only way to construct one, with both arguments required. The names
    // in bp::args become Python keywords and are matched to C++ parameters by position, so they
    // must follow the C++ order: readGridAndRegressedValue takes step before name, while its dump
    // counterpart takes name first. For the factory the names leave out self, which
    // make_constructor handles itself.
    bp::class_<BinaryFileArchiveMurvex, boost::noncopyable>(
        "BinaryFileArchive",
        "An archive on disk.\n\n"
        "``BinaryFileArchive(name, mode)``: ``mode`` is \"r\" (read), \"w\" (write a new archive, emptying an old "
        "one), \"a\" (write, keeping the archive), \"w+\", \"r+\" or \"a+\" (read and write), optionally followed by "
        "options, each after a colon: \"z=z\" zlib or \"z=b\" bzip2 compression of the records, \"cl=N\" compression "
        "level (-1 to 9), \"cm=N\" minimum record size to compress, \"cb=N\" buffer size, \"cat=i\" catalog entries "
        "also in the data file. For example \"w:z=z:cl=9\".\n\n"
        "Raises ValueError for a None or empty ``name``, a None ``mode`` or a text holding a zero byte (before any "
        "file is made), and OSError with the archive's own reason when it cannot open (a missing file in mode \"r\", "
        "a short or corrupt header or catalog, a bad option, an unwritable directory, a catalog that points past the "
        "end of the data file, or another handle already writing the archive: the writable modes lock it, readers do "
        "not).\n\n"
        "Every name and category is refused with ValueError when it holds a zero byte. A dump is on disk (flushed) "
        "when it returns and survives the process being killed; after a dump that raised, the record is not there.",
        bp::no_init)
        .def("__init__", bp::make_constructor(&openArchive, bp::default_call_policies(),
                                              (bp::arg("name"), bp::arg("mode"))))
        .def("getNamesForGridAndRegressedValue", &BinaryFileArchiveMurvex::getNamesForGridAndRegressedValue,
             bp::args("self", "pattern"),
             "Sorted, unique names of the stored continuation values whose name matches ``pattern`` as a whole, an "
             "ECMAScript regular expression without back-references. The time grows with the length of each name "
             "times the size of the pattern, so a complex pattern over many long names can be slow. Raises "
             "RuntimeError for an invalid pattern and ValueError for one longer than 1000 characters or repeating "
             "more than 2000 elements once its counted repetitions are written out.")
        .def("dumpGridAndRegressedValue", &dumpGridAndRegressedValue,
             bp::args("self", "name", "step", "values", "regressor", "grid"),
             "Stores one GridAndRegressedValue per array of ``values``; each array is (nbSimul x nbPoints): one row "
             "per simulation of ``regressor``, one column per point of ``grid``. Raises ValueError for other shapes "
             "or for a regressor or grid that cannot be stored (a Python subclass).")
        .def("readGridAndRegressedValue", &BinaryFileArchiveMurvex::readGridAndRegressedValue,
             bp::args("self", "step", "name"),
             "The continuation values stored under ``name`` and ``step`` (note: step first). Raises IndexError when "
             "there is no such record.")
        .def("dumpSome2DArray", &BinaryFileArchiveMurvex::dumpSome2DArray, bp::args("self", "name", "step", "array"),
             "Stores a 2-D float array.")
        .def("dumpSomeRegressor", &BinaryFileArchiveMurvex::dumpSomeRegressor,
             bp::args("self", "name", "step", "regressor"),
             "Stores a regressor of MurvexReg (not a Python subclass: ValueError).")
        .def("dumpSomeStringVector", &BinaryFileArchiveMurvex::dumpSomeStringVector,
             bp::args("self", "name", "category", "values"),
             "Stores a list of str (UTF-8) under ``name`` and ``category``. A str without a UTF-8 form (a lone "
             "surrogate) raises UnicodeEncodeError and nothing is stored.")
        .def("readSome2DArray", &readSome2DArray, bp::args("self", "name", "step"),
             "The 2-D float array stored under ``name`` and ``step``; IndexError when there is none.")
        .def("readSomeRegressor", &BinaryFileArchiveMurvex::readSomeRegressor, bp::args("self", "name", "step"),
             "The regressor stored under ``name`` and ``step``, as an object of its MurvexReg class; IndexError when "
             "there is none.")
        .def("readSomeStringVector", &BinaryFileArchiveMurvex::readSomeStringVector,
             bp::args("self", "name", "category"),
             "The list of str stored under ``name`` and ``category``; IndexError when there is none.");
}

} // namespace python
} // namespace Murvex
