#include "python/MurvexGlobal/OptimizerConverters.h"

#include <array>
#include <vector>

#include <boost/python.hpp>
#include <boost/python/numpy.hpp>
#include <Eigen/Dense>

#include "python/common/ConverterRegistry.h"
#include "python/common/ListConverters.h"

namespace Murvex {
namespace python {

namespace bp = boost::python;
namespace np = boost::python::numpy;

namespace {

using Bounds = std::vector<std::array<double, 2>>;

bool isNumber(PyObject* item) { return PyNumber_Check(item) && !PyUnicode_Check(item); }

struct BoundsFromSequence {
    static void* convertible(PyObject* obj) {
        if (!PySequence_Check(obj) || PyUnicode_Check(obj) || PyBytes_Check(obj)) {
            return nullptr;
        }
        const Py_ssize_t size = PySequence_Size(obj);
        if (size < 0) {
            PyErr_Clear();
            return nullptr;
        }
        for (Py_ssize_t i = 0; i < size; ++i) {
            bp::handle<> pair(bp::allow_null(PySequence_GetItem(obj, i)));
            if (!pair || !PySequence_Check(pair.get()) || PyUnicode_Check(pair.get()) ||
                PySequence_Size(pair.get()) != 2) {
                PyErr_Clear();
                return nullptr;
            }
            for (Py_ssize_t k = 0; k < 2; ++k) {
                bp::handle<> bound(bp::allow_null(PySequence_GetItem(pair.get(), k)));
                if (!bound || !isNumber(bound.get())) {
                    PyErr_Clear();
                    return nullptr;
                }
            }
        }
        return obj;
    }

    static void construct(PyObject* obj, bp::converter::rvalue_from_python_stage1_data* data) {
        void* storage =
            reinterpret_cast<bp::converter::rvalue_from_python_storage<Bounds>*>(data)->storage.bytes;
        const bp::object sequence(bp::handle<>(bp::borrowed(obj)));
        const Py_ssize_t size = bp::len(sequence);
        Bounds bounds;
        bounds.reserve(size);
        for (Py_ssize_t i = 0; i < size; ++i) {
            const bp::object pair = sequence[i];
            bounds.push_back({bp::extract<double>(pair[0])(), bp::extract<double>(pair[1])()});
        }
        new (storage) Bounds(std::move(bounds));
        data->convertible = storage;
    }
};

struct MatrixToNumpy {
    static PyObject* convert(const Eigen::MatrixXd& matrix) {
        const Py_intptr_t elementSize = sizeof(double);
        const Py_intptr_t rows = matrix.rows();
        const np::ndarray view = np::from_data(
            matrix.data(), np::dtype::get_builtin<double>(),
            bp::make_tuple(rows, static_cast<Py_intptr_t>(matrix.cols())),
            bp::make_tuple(elementSize, rows * elementSize), bp::object());
        return bp::incref(view.copy().ptr());
    }
    static const PyTypeObject* get_pytype() { return nullptr; }
};

// The array obtained the way the array converters obtain theirs: float64,
// at most two dimensions, column-major; null (and no pending error) when
// NumPy refuses the object.
PyObject* asColumnMajor(PyObject* obj) {
    try {
        const np::ndarray array =
            np::from_object(bp::object(bp::handle<>(bp::borrowed(obj))),
                            np::dtype::get_builtin<double>(), 0, 2, np::ndarray::F_CONTIGUOUS);
        return bp::incref(array.ptr());
    } catch (const bp::error_already_set&) {
        PyErr_Clear();
        return nullptr;
    }
}

struct MatrixFromNumpy {
    static void* convertible(PyObject* obj) {
        PyObject* array = asColumnMajor(obj);
        if (array == nullptr) {
            return nullptr;
        }
        Py_DECREF(array);
        return obj;
    }

    static void construct(PyObject* obj, bp::converter::rvalue_from_python_stage1_data* data) {
        void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<Eigen::MatrixXd>*>(
                            data)->storage.bytes;
        const np::ndarray array(bp::detail::new_reference(asColumnMajor(obj)));
        Eigen::Index rows = 1;
        Eigen::Index cols = 1;
        if (array.get_nd() == 1) {
            cols = array.shape(0);
        } else if (array.get_nd() == 2) {
            rows = array.shape(0);
            cols = array.shape(1);
        }
        Eigen::MatrixXd* matrix = new (storage) Eigen::MatrixXd(rows, cols);
        std::copy_n(reinterpret_cast<const double*>(array.get_data()), rows * cols, matrix->data());
        data->convertible = storage;
    }
};

} // namespace

void registerOptimizerConverters() {
    bp::converter::registry::push_back(&BoundsFromSequence::convertible,
                                       &BoundsFromSequence::construct, bp::type_id<Bounds>());
    registerToPythonIfAbsent<Bounds, ExtremeValuesToList>();
    bp::converter::registry::push_back(&MatrixFromNumpy::convertible, &MatrixFromNumpy::construct,
                                       bp::type_id<Eigen::MatrixXd>());
    registerToPythonIfAbsent<Eigen::MatrixXd, MatrixToNumpy>();
}

} // namespace python
} // namespace Murvex
