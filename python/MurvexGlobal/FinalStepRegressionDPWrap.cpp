#include "python/MurvexGlobal/FinalStepRegressionDPWrap.h"

#include "python/MurvexGlobal/SerialForPython.h"
#include "python/common/PythonGuards.h"

namespace Murvex {

namespace {

// Number objects (NumPy scalars included) go through float(); anything else
// through the binding layer's conversion, whose error names the target type.
double toDouble(const boost::python::object& value) {
    PyObject* raw = value.ptr();
    if (PyFloat_Check(raw)) {
        return PyFloat_AS_DOUBLE(raw);
    }
    if (PyNumber_Check(raw)) {
        boost::python::handle<> asFloat(PyNumber_Float(raw));
        return PyFloat_AS_DOUBLE(asFloat.get());
    }
    return boost::python::extract<double>(value)();
}

} // namespace

std::vector<std::shared_ptr<Eigen::ArrayXXd>> FinalStepRegressionDPWrap::_setItem_(
    const boost::python::object& payOff, const Eigen::ArrayXXd& particles) const {
    // The function may be the last owner of the callable wherever it dies:
    // release the Python reference under the lock.
    std::shared_ptr<boost::python::object> callable(new boost::python::object(payOff),
                                                    [](boost::python::object* held) {
                                                        python::GilLock lock;
                                                        delete held;
                                                    });
    const PayOffFunction function = [callable](const int& regime, const Eigen::ArrayXd& point,
                                               const Eigen::ArrayXd& particle) {
        return python::callPython([&] { return toDouble((*callable)(regime, point, particle)); });
    };
    const python::SerialForPython serial(true);
    return (*this)(function, particles);
}

} // namespace Murvex
