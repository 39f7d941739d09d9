#include "python/MurvexGlobal/OptimizerArguments.h"

#include <boost/python/numpy.hpp>

#include "python/MurvexReg/ContinuationValueWrap.h"

namespace Murvex {
namespace python {

namespace bp = boost::python;
namespace np = boost::python::numpy;

namespace {

void releaseKeptArray(PyObject* capsule) {
    delete static_cast<std::shared_ptr<Eigen::ArrayXXd>*>(PyCapsule_GetPointer(capsule, nullptr));
}

// The regression module's Python class holds a ContinuationValueWrap, which
// adds no data: the copy goes through the base part.
bp::object continuationValueToPython(const ContinuationValue& value) {
    ContinuationValueWrap copy(value.getCondExp());
    static_cast<ContinuationValue&>(copy) = value;
    return bp::object(copy);
}

} // namespace

bp::list continuationValuesToList(const std::vector<ContinuationValue>& condExp) {
    bp::list result;
    for (const ContinuationValue& value : condExp) {
        result.append(continuationValueToPython(value));
    }
    return result;
}

bp::list gridAndRegressedValuesToList(const std::vector<GridAndRegressedValue>& values) {
    bp::list result;
    for (const GridAndRegressedValue& value : values) {
        result.append(bp::object(value));
    }
    return result;
}

bp::list readOnlyViews(const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& arrays) {
    bp::list result;
    for (const std::shared_ptr<Eigen::ArrayXXd>& array : arrays) {
        if (!array) {
            result.append(bp::object());
            continue;
        }
        // The capsule owns a copy of the pointer: a view kept by Python keeps
        // its array alive after the step is over.
        bp::object owner(bp::handle<>(
            PyCapsule_New(new std::shared_ptr<Eigen::ArrayXXd>(array), nullptr, &releaseKeptArray)));
        const Py_intptr_t rows = array->rows();
        const Py_intptr_t elementSize = sizeof(double);
        const double* data = array->data();
        result.append(np::from_data(data, np::dtype::get_builtin<double>(),
                                    bp::make_tuple(rows, array->cols()),
                                    bp::make_tuple(elementSize, rows * elementSize), owner));
    }
    return result;
}

bp::object writableView(Eigen::Ref<Eigen::ArrayXd> column) {
    const Py_intptr_t elementSize = sizeof(double);
    return np::from_data(column.data(), np::dtype::get_builtin<double>(),
                         bp::make_tuple(static_cast<Py_intptr_t>(column.size())),
                         bp::make_tuple(elementSize), bp::object());
}

std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> toArrayPair(const bp::object& result) {
    PyObject* raw = result.ptr();
    if (!(PyTuple_Check(raw) || PyList_Check(raw)) || PyObject_Length(raw) != 2) {
        PyErr_SetString(PyExc_TypeError,
                        "In OptimizerDPBaseWrap::stepOptimize: the Python method must return a "
                        "tuple or list of two arrays (values, controls)");
        bp::throw_error_already_set();
    }
    return {bp::extract<Eigen::ArrayXXd>(result[0])(), bp::extract<Eigen::ArrayXXd>(result[1])()};
}

} // namespace python
} // namespace Murvex
