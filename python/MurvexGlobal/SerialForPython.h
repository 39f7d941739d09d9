#pragma once

#include <omp.h>

#include <memory>

#include <boost/python.hpp>

namespace Murvex {
namespace python {

/// Runs a step's parallel loops on one thread while it is alive, when `serial`
/// is true (the step calls an optimizer, pay-off, regressor or grid written in
/// Python). Every call into Python takes the
/// interpreter lock, so extra threads only queue for it, and the hand-over of
/// the lock between them costs far more than the calls themselves. The results
/// do not change: the turns, not the threads, carry the work.
class SerialForPython {
public:
    explicit SerialForPython(bool serial) : m_previous(serial ? omp_get_max_threads() : 0) {
        if (serial) {
            omp_set_num_threads(1);
        }
    }
    ~SerialForPython() {
        if (m_previous > 0) {
            omp_set_num_threads(m_previous);
        }
    }
    SerialForPython(const SerialForPython&) = delete;
    SerialForPython& operator=(const SerialForPython&) = delete;

private:
    int m_previous;
};

/// Whether the object is implemented in Python (a Wrap owned by a Python object).
template <typename T>
bool isImplementedInPython(const std::shared_ptr<T>& object) {
    return object && boost::python::detail::wrapper_base_::owner(object.get()) != nullptr;
}

} // namespace python
} // namespace Murvex
