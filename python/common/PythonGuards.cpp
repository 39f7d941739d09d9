/*
 * Carries Python errors through C++ as exceptions and lets parallel sections run without the
 * interpreter lock. The constructor takes the pending error out of the interpreter, copies of the
 * exception share that one set of references, and the registered translator hands it back through
 * `restore`.
 */
#include "python/common/PythonGuards.h"

#include <boost/python.hpp>

#include "common/ParallelSection.h"

namespace Murvex {
namespace python {

struct PythonError::Triple {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    ~Triple() {
        // The carrier may die on any thread: drop the references under the lock.
        if (Py_IsInitialized()) {
            GilLock lock;
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
        }
    }
};

PythonError::PythonError() : m_error(std::make_shared<Triple>()) {
    PyErr_Fetch(&m_error->type, &m_error->value, &m_error->traceback);
    PyErr_NormalizeException(&m_error->type, &m_error->value, &m_error->traceback);
    if (m_error->value != nullptr) {
        PyObject* text = PyObject_Str(m_error->value);
        if (text != nullptr) {
            const char* utf8 = PyUnicode_AsUTF8(text);
            if (utf8 != nullptr) {
                m_message = utf8;
            }
            Py_DECREF(text);
        }
        // A failing `__str__` or UTF-8 conversion leaves a new error pending, which must not
        // outlive the constructor.
        PyErr_Clear();
    }
    if (m_message.empty()) {
        m_message = "Python error";
    }
}

void PythonError::restore() const {
    // `PyErr_Restore` steals a reference to each object; these extra ones leave the triple's own
    // for its destructor or another `restore`.
    Py_XINCREF(m_error->type);
    Py_XINCREF(m_error->value);
    Py_XINCREF(m_error->traceback);
    PyErr_Restore(m_error->type, m_error->value, m_error->traceback);
}

namespace {

void* releaseLock() {
    // Null records that this thread did not hold the lock, so `restoreLock` must not acquire it.
    return PyGILState_Check() ? static_cast<void*>(PyEval_SaveThread()) : nullptr;
}

void restoreLock(void* state) {
    if (state != nullptr) {
        PyEval_RestoreThread(static_cast<PyThreadState*>(state));
    }
}

void translatePythonError(const PythonError& error) { error.restore(); }

} // namespace

void installPythonHooks() {
    setParallelSectionHooks(&releaseLock, &restoreLock);
    boost::python::register_exception_translator<PythonError>(&translatePythonError);
}

} // namespace python
} // namespace Murvex
