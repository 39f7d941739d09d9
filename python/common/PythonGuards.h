#pragma once

#include <Python.h>

#include <exception>
#include <memory>
#include <string>

namespace Murvex {
namespace python {

/// Holds the interpreter lock for its lifetime, from any thread (also an
/// OpenMP worker that never held it). Every call from library code into
/// Python sits inside one.
class GilLock {
public:
    GilLock() : m_state(PyGILState_Ensure()) {}
    ~GilLock() { PyGILState_Release(m_state); }
    GilLock(const GilLock&) = delete;
    GilLock& operator=(const GilLock&) = delete;

private:
    PyGILState_STATE m_state;
};

/// Releases the interpreter lock for its lifetime when the calling thread
/// holds it; does nothing otherwise.
class GilRelease {
public:
    GilRelease() : m_state(PyGILState_Check() ? PyEval_SaveThread() : nullptr) {}
    ~GilRelease() {
        if (m_state != nullptr) {
            PyEval_RestoreThread(m_state);
        }
    }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    PyThreadState* m_state;
};

/// A Python error fetched on the thread that raised it (under the lock) and
/// carried as a C++ exception, for instance out of an OpenMP loop. When it
/// reaches the binding layer again, `restore` puts the same exception, with
/// its message and traceback, back as the current Python error.
class PythonError : public std::exception {
public:
    /// Fetches and clears the current Python error; the lock must be held.
    PythonError();
    const char* what() const noexcept override { return m_message.c_str(); }
    /// Makes the carried error the current Python error; the lock must be held.
    void restore() const;

private:
    struct Triple;
    std::shared_ptr<Triple> m_error;
    std::string m_message;
};

/// Calls `f` with the lock held; a Python error raised inside becomes a
/// `PythonError`, so that it can cross threads and parallel loops.
template <typename F>
auto callPython(F&& f) -> decltype(f());

/// Installs the parallel-section hooks (release the lock around library
/// parallel loops) and the translator of `PythonError`. `MURVEX_PYTHON_MODULE`
/// (python/common/PythonModule.h) calls it before each module's body.
void installPythonHooks();

} // namespace python
} // namespace Murvex

#include <boost/python/errors.hpp>

namespace Murvex {
namespace python {

template <typename F>
auto callPython(F&& f) -> decltype(f()) {
    GilLock lock;
    try {
        return f();
    } catch (const boost::python::error_already_set&) {
        throw PythonError();
    }
}

} // namespace python
} // namespace Murvex
