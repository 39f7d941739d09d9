#include "python/common/NumpyArrayConverters.h"

#include <cstring>
#include <new>

#include <boost/python.hpp>
#include <boost/python/numpy.hpp>

// The NumPy C API table lives in this file only; each module that links this
// library gets its own copy, filled by `registerEigenArrayConverters`.
#define PY_ARRAY_UNIQUE_SYMBOL MURVEX_PyArray_API
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include "python/common/ConverterRegistry.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

template <typename T>
struct ArrayTraits;

template <>
struct ArrayTraits<Eigen::ArrayXXd> {
    static constexpr int typeNum = NPY_DOUBLE;
    static constexpr bool column = false;
};
template <>
struct ArrayTraits<Eigen::ArrayXd> {
    static constexpr int typeNum = NPY_DOUBLE;
    static constexpr bool column = true;
};
template <>
struct ArrayTraits<Eigen::ArrayXi> {
    static constexpr int typeNum = NPY_INT;
    static constexpr bool column = true;
};
template <>
struct ArrayTraits<Eigen::MatrixXd> {
    static constexpr int typeNum = NPY_DOUBLE;
    static constexpr bool column = false;
};
template <>
struct ArrayTraits<ArrayXb> {
    static constexpr int typeNum = NPY_BOOL;
    static constexpr bool column = true;
};

static_assert(sizeof(int) == 4 && sizeof(bool) == 1, "NumPy element sizes");

/// NumPy's array of the member's type made from `obj` (at most two
/// dimensions, column-major, aligned), or null with the Python error set.
PyObject* asNumpyArray(PyObject* obj, int typeNum) {
    PyArray_Descr* descr = PyArray_DescrFromType(typeNum); // stolen below
    return PyArray_FromAny(obj, descr, 0, 2, NPY_ARRAY_F_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr);
}

/// A column member takes 0-d, 1-d and (n, 1) arrays only.
bool hasAcceptedShape(PyArrayObject* array, bool column) {
    const int nd = PyArray_NDIM(array);
    if (nd > 2) {
        return false;
    }
    return !(column && nd == 2 && PyArray_DIM(array, 1) != 1);
}

/// NumPy's own decision, without keeping a converted array: an ndarray is
/// judged on its metadata (the cast rule NumPy applies without forced
/// casting), anything else is converted once and dropped.
bool isConvertible(PyObject* obj, int typeNum, bool column) {
    // NumPy makes a number of None (NaN) and of a numeric text; neither is an array.
    if (obj == Py_None || PyUnicode_Check(obj) || PyBytes_Check(obj)) {
        return false;
    }
    if (PyArray_Check(obj)) {
        PyArrayObject* array = reinterpret_cast<PyArrayObject*>(obj);
        if (!hasAcceptedShape(array, column)) {
            return false;
        }
        PyArray_Descr* descr = PyArray_DescrFromType(typeNum);
        const bool castable = PyArray_CanCastArrayTo(array, descr, NPY_SAFE_CASTING) != 0;
        Py_DECREF(descr);
        return castable;
    }
    PyObject* converted = asNumpyArray(obj, typeNum);
    if (converted == nullptr) {
        PyErr_Clear();
        return false;
    }
    const bool accepted = hasAcceptedShape(reinterpret_cast<PyArrayObject*>(converted), column);
    Py_DECREF(converted);
    return accepted;
}

/// Rows and columns of the library array made from `array`.
void librarySizes(PyArrayObject* array, bool column, Eigen::Index& rows, Eigen::Index& cols) {
    const int nd = PyArray_NDIM(array);
    if (column) {
        rows = nd == 0 ? 1 : PyArray_DIM(array, 0);
        cols = 1;
    } else if (nd == 0) {
        rows = 1;
        cols = 1;
    } else if (nd == 1) {
        rows = 1;
        cols = PyArray_DIM(array, 0);
    } else {
        rows = PyArray_DIM(array, 0);
        cols = PyArray_DIM(array, 1);
    }
}

/// Sizes `target` from the converted array and copies its elements (both are
/// column-major).
template <typename T>
void fill(PyArrayObject* array, T& target) {
    Eigen::Index rows = 0;
    Eigen::Index cols = 0;
    librarySizes(array, ArrayTraits<T>::column, rows, cols);
    target.resize(rows, cols);
    if (target.size() > 0) {
        std::memcpy(target.data(), PyArray_DATA(array), sizeof(typename T::Scalar) * static_cast<size_t>(target.size()));
    }
}

/// The converted array of a conversion whose check succeeded, owned.
bp::handle<> convertAgain(PyObject* obj, int typeNum) {
    PyObject* converted = asNumpyArray(obj, typeNum);
    if (converted == nullptr) {
        bp::throw_error_already_set();
    }
    return bp::handle<>(converted);
}

template <typename T>
PyObject* toNumpy(const T& array) {
    npy_intp dims[2] = {static_cast<npy_intp>(array.rows()), static_cast<npy_intp>(array.cols())};
    PyObject* result = PyArray_New(&PyArray_Type, 2, dims, ArrayTraits<T>::typeNum, nullptr, nullptr, 0,
                                   NPY_ARRAY_F_CONTIGUOUS, nullptr);
    if (result == nullptr) {
        bp::throw_error_already_set();
    }
    if (array.size() > 0) {
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(result)), array.data(),
                    sizeof(typename T::Scalar) * static_cast<size_t>(array.size()));
    }
    return result;
}

void initialiseNumpy() {
    // Boost.NumPy's scalar converters are left out: they would be appended
    // again by every module that initialises NumPy.
    bp::numpy::initialize(false);
    if (_import_array() < 0) {
        bp::throw_error_already_set();
    }
}

} // namespace

template <typename T>
void* EigenArrayFromNumpy<T>::convertible(PyObject* obj) {
    return isConvertible(obj, ArrayTraits<T>::typeNum, ArrayTraits<T>::column) ? obj : nullptr;
}

template <typename T>
void EigenArrayFromNumpy<T>::construct(PyObject* obj, bp::converter::rvalue_from_python_stage1_data* data) {
    bp::handle<> converted = convertAgain(obj, ArrayTraits<T>::typeNum);
    void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<T>*>(data)->storage.bytes;
    T* target = new (storage) T();
    try {
        fill(reinterpret_cast<PyArrayObject*>(converted.get()), *target);
    } catch (...) {
        target->~T();
        throw;
    }
    data->convertible = storage;
}

template <typename T>
void* SharedEigenArrayFromNumpy<T>::convertible(PyObject* obj) {
    return obj == Py_None ? obj : EigenArrayFromNumpy<T>::convertible(obj);
}

template <typename T>
void SharedEigenArrayFromNumpy<T>::construct(PyObject* obj, bp::converter::rvalue_from_python_stage1_data* data) {
    void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<std::shared_ptr<T>>*>(data)->storage.bytes;
    if (obj == Py_None) {
        new (storage) std::shared_ptr<T>();
        data->convertible = storage;
        return;
    }
    bp::handle<> converted = convertAgain(obj, ArrayTraits<T>::typeNum);
    auto target = std::make_shared<T>();
    fill(reinterpret_cast<PyArrayObject*>(converted.get()), *target);
    new (storage) std::shared_ptr<T>(std::move(target));
    data->convertible = storage;
}

template <typename T>
PyObject* EigenArrayToNumpy<T>::convert(const T& array) {
    return toNumpy(array);
}

template <typename T>
const PyTypeObject* EigenArrayToNumpy<T>::get_pytype() {
    return &PyArray_Type;
}

template <typename T>
PyObject* SharedEigenArrayToNumpy<T>::convert(const std::shared_ptr<T>& array) {
    if (!array) {
        Py_RETURN_NONE;
    }
    return toNumpy(*array);
}

template <typename T>
const PyTypeObject* SharedEigenArrayToNumpy<T>::get_pytype() {
    return &PyArray_Type;
}

template <typename T>
void registerEigenArrayConverters() {
    initialiseNumpy();
    namespace cv = bp::converter;
    if (!hasFromPythonConverter<T>()) {
        cv::registry::push_back(&EigenArrayFromNumpy<T>::convertible, &EigenArrayFromNumpy<T>::construct,
                                bp::type_id<T>(), &EigenArrayToNumpy<T>::get_pytype);
    }
    if (!hasFromPythonConverter<std::shared_ptr<T>>()) {
        cv::registry::push_back(&SharedEigenArrayFromNumpy<T>::convertible, &SharedEigenArrayFromNumpy<T>::construct,
                                bp::type_id<std::shared_ptr<T>>(), &EigenArrayToNumpy<T>::get_pytype);
    }
    registerToPythonIfAbsent<T, EigenArrayToNumpy<T>>();
    registerToPythonIfAbsent<std::shared_ptr<T>, SharedEigenArrayToNumpy<T>>();
}

void registerArrayConverters() {
    registerEigenArrayConverters<Eigen::ArrayXXd>();
    registerEigenArrayConverters<Eigen::ArrayXd>();
    registerEigenArrayConverters<Eigen::ArrayXi>();
}

#define MURVEX_DEFINE_ARRAY_CONVERTERS(T)           \
    template struct EigenArrayFromNumpy<T>;         \
    template struct SharedEigenArrayFromNumpy<T>;   \
    template struct EigenArrayToNumpy<T>;           \
    template struct SharedEigenArrayToNumpy<T>;     \
    template void registerEigenArrayConverters<T>();

MURVEX_DEFINE_ARRAY_CONVERTERS(Eigen::ArrayXXd)
MURVEX_DEFINE_ARRAY_CONVERTERS(Eigen::ArrayXd)
MURVEX_DEFINE_ARRAY_CONVERTERS(Eigen::ArrayXi)
MURVEX_DEFINE_ARRAY_CONVERTERS(Eigen::MatrixXd)
MURVEX_DEFINE_ARRAY_CONVERTERS(ArrayXb)

} // namespace python
} // namespace Murvex
