#pragma once

#include <boost/python/converter/registry.hpp>
#include <boost/python/to_python_converter.hpp>
#include <boost/python/type_id.hpp>

namespace Murvex {
namespace python {

/// Whether the process-wide registry already converts T to Python.
template <typename T>
bool hasToPythonConverter() {
    const boost::python::converter::registration* entry =
        boost::python::converter::registry::query(boost::python::type_id<T>());
    return entry != nullptr && entry->m_to_python != nullptr;
}

/// Whether the process-wide registry already converts a Python object to T
/// by value.
template <typename T>
bool hasFromPythonConverter() {
    const boost::python::converter::registration* entry =
        boost::python::converter::registry::query(boost::python::type_id<T>());
    return entry != nullptr && entry->rvalue_chain != nullptr;
}

/// Installs `Converter` (a struct with `static PyObject* convert(const T&)`
/// and `static const PyTypeObject* get_pytype()`) as the to-Python
/// conversion of T unless one exists: the first module imported provides it,
/// and no module triggers the binding layer's "already registered" warning.
template <typename T, typename Converter>
void registerToPythonIfAbsent() {
    if (!hasToPythonConverter<T>()) {
        boost::python::to_python_converter<T, Converter, true>();
    }
}

} // namespace python
} // namespace Murvex
