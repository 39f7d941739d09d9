#include <string>
#include <vector>

#include <boost/python.hpp>

#include "python/MurvexArchive/Exports.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

/// Appends a new str made of the string's bytes (zero bytes included).
void appendStringToList(PyObject* list, const std::string& text) {
    PyObject* item = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (item == nullptr) bp::throw_error_already_set();
    const int failed = PyList_Append(list, item);
    Py_DECREF(item);
    if (failed) bp::throw_error_already_set();
}

struct StringVectorToList {
    static PyObject* convert(const std::vector<std::string>& strings) {
        PyObject* list = PyList_New(0);
        if (list == nullptr) bp::throw_error_already_set();
        try {
            for (const std::string& text : strings) appendStringToList(list, text);
        } catch (...) {
            Py_DECREF(list);
            throw;
        }
        return list;
    }
    static const PyTypeObject* get_pytype() { return &PyList_Type; }
};

/// A Python list whose items are all str; one string per item, as UTF-8.
struct ListToStringVector {
    static void* convertible(PyObject* object) {
        if (!PyList_Check(object)) return nullptr;
        for (Py_ssize_t i = 0; i < PyList_Size(object); ++i)
            if (!PyUnicode_Check(PyList_GetItem(object, i))) return nullptr;
        return object;
    }

    /// A str that has no UTF-8 form (a lone surrogate) raises its
    /// UnicodeEncodeError before the call, with nothing constructed.
    static void construct(PyObject* object, bp::converter::rvalue_from_python_stage1_data* data) {
        using Storage = bp::converter::rvalue_from_python_storage<std::vector<std::string>>;
        std::vector<std::string> strings;
        const Py_ssize_t size = PyList_Size(object);
        strings.reserve(static_cast<std::size_t>(size));
        for (Py_ssize_t i = 0; i < size; ++i) {
            Py_ssize_t length = 0;
            const char* utf8 = PyUnicode_AsUTF8AndSize(PyList_GetItem(object, i), &length);
            if (utf8 == nullptr) bp::throw_error_already_set();
            strings.emplace_back(utf8, static_cast<std::size_t>(length));
        }
        // Marked constructed only once it is: Boost.Python destroys what convertible points at.
        void* memory = reinterpret_cast<Storage*>(data)->storage.bytes;
        new (memory) std::vector<std::string>(std::move(strings));
        data->convertible = memory;
    }
};

} // namespace

void registerStringVectorConverters() {
    bp::to_python_converter<std::vector<std::string>, StringVectorToList, true>();
    bp::converter::registry::push_back(&ListToStringVector::convertible, &ListToStringVector::construct,
                                       bp::type_id<std::vector<std::string>>());
}

} // namespace python
} // namespace Murvex
