#pragma once

#include <Python.h>

#include <memory>

#include <Eigen/Dense>
#include <boost/python/handle.hpp>
#include <boost/python/object.hpp>

namespace boost {
namespace python {
namespace converter {
struct rvalue_from_python_stage1_data;
}
} // namespace python
} // namespace boost

namespace Murvex {
namespace python {

/// Converters between NumPy arrays and dense Eigen arrays, for the members
/// `Eigen::ArrayXXd`, `Eigen::ArrayXd`, `Eigen::ArrayXi`,
/// `Eigen::Array<bool, -1, 1>` and `Eigen::MatrixXd` (two-dimensional, as
/// `Eigen::ArrayXXd`).
///
/// From Python: anything NumPy turns into an array of the member's element
/// type (float64, bool) without forced casting, with at most two
/// dimensions, is accepted; column members refuse a two-dimensional array
/// whose second dimension is not 1. A one-dimensional input becomes a column
/// of a column member and one row of `Eigen::ArrayXXd`; a scalar becomes one
/// element. None, str and bytes are refused (the shared-pointer members take
/// None as an empty pointer). A refused object leaves no Python error pending, so the binding
/// layer can try other overloads or report its argument mismatch.
///
/// `Eigen::ArrayXi` takes integers the same way from a list and from an array
/// of any integer type (or bool): by value, each within int32. It accepts
/// every array of numbers, so that the conversion, not the argument mismatch,
/// says what is wrong: a value outside int32 raises OverflowError "In an
/// int32 array argument: value 2147483648 does not fit in int32, expected
/// -2147483648 to 2147483647", numbers that are not integers raise TypeError
/// "In an int32 array argument: float64 values, expected integers that fit in
/// int32". An overload set must therefore not offer `Eigen::ArrayXi` and
/// another array type at the same position.
///
/// To Python: a new NumPy array owning a copy, always two-dimensional (a
/// column as shape (n, 1)); an empty `std::shared_ptr` gives `None`. A
/// result the library no longer refers to goes without a copy instead
/// (`resultToPython`, the step results): NumPy receives the library's buffer
/// with an owner object as its base, so the array belongs to the caller alone.
///
/// From Python without a copy: `ArrayView` arguments (two-dimensional
/// doubles, any strides) read a float64 ndarray where it lies; anything else
/// is converted into a copy held by the view for the call.
///
/// Registration, in a module body before anything else:
///
///     registerArrayConverters();                         // ArrayXXd, ArrayXd, ArrayXi
///     // or member by member, for another set:
///     registerEigenArrayConverters<Eigen::ArrayXXd>();
///     registerEigenArrayConverters<Eigen::ArrayXd>();
///     registerEigenArrayConverters<Eigen::Array<bool, -1, 1>>();
///
/// Each call initialises NumPy for the calling module and adds every
/// converter of the member (for T and for `std::shared_ptr<T>`, from and to
/// Python) only when the process-wide registry has none yet, so modules can
/// be imported in any order without a duplicate registration.
template <typename T>
struct EigenArrayFromNumpy {
    /// Returns `obj` when it converts to T (and to `std::shared_ptr<T>`), null
    /// otherwise. Keeps nothing alive: the construction converts again.
    static void* convertible(PyObject* obj);
    static void construct(PyObject* obj, boost::python::converter::rvalue_from_python_stage1_data* data);
};

/// As `EigenArrayFromNumpy`, into a new array held by a new shared pointer;
/// None gives an empty pointer, as an empty pointer gives None.
template <typename T>
struct SharedEigenArrayFromNumpy {
    static void* convertible(PyObject* obj);
    static void construct(PyObject* obj, boost::python::converter::rvalue_from_python_stage1_data* data);
};

template <typename T>
struct EigenArrayToNumpy {
    static PyObject* convert(const T& array);
    static const PyTypeObject* get_pytype();
};

template <typename T>
struct SharedEigenArrayToNumpy {
    static PyObject* convert(const std::shared_ptr<T>& array);
    static const PyTypeObject* get_pytype();
};

/// Two-dimensional doubles read in place, any strides: the library type of
/// values laid out one column per function (`ColumnValues`). A C-ordered
/// (rows x columns) array is read with a row stride, without a copy.
using ArrayView = Eigen::Ref<const Eigen::ArrayXXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;

/// From-Python conversion of `ArrayView` (registered with `Eigen::ArrayXXd`).
struct ArrayViewFromNumpy {
    static void* convertible(PyObject* obj);
    static void construct(PyObject* obj, boost::python::converter::rvalue_from_python_stage1_data* data);
};

/// A library result as a NumPy array without a copy: the array moves into an
/// owner object kept as the NumPy array's base (shape as for a copy).
template <typename T>
PyObject* resultToPython(T&& array);

/// `resultToPython` as a Python object.
template <typename T>
boost::python::object resultObject(T&& array) {
    return boost::python::object(boost::python::handle<>(resultToPython(std::move(array))));
}

/// A shared array as a NumPy array: without a copy when nothing else holds
/// it (the pointer is then kept by the owner object), a copy otherwise;
/// None for an empty pointer.
template <typename T>
PyObject* sharedResultToPython(const std::shared_ptr<T>& array);

/// The library array behind `obj` when `obj` is a whole array the library
/// handed out without a copy (same data, shape and layout); null otherwise.
std::shared_ptr<Eigen::ArrayXXd> libraryArrayOf(PyObject* obj);

/// A new writable one-dimensional float64 array owning a copy of `column`.
boost::python::object columnCopyToNumpy(Eigen::Ref<const Eigen::ArrayXd> column);

/// Copies `column` into `array` when it is still what `columnCopyToNumpy`
/// made for a column of that size (one-dimensional, float64, contiguous,
/// writable, owning its data at `data`); false, copying nothing, otherwise.
bool refillColumnOfNumpy(const boost::python::object& array, const void* data, Eigen::Ref<const Eigen::ArrayXd> column);

/// The data of a NumPy array made by `columnCopyToNumpy`.
const void* dataOfNumpy(const boost::python::object& array);

/// Copies the first column.size() float64 values of `array` (one made by
/// `columnCopyToNumpy`, wherever Python's changes left its data) into
/// `column`; false, copying nothing, when the array no longer holds that
/// many contiguous bytes.
bool copyColumnFromNumpy(const boost::python::object& array, Eigen::Ref<Eigen::ArrayXd> column);

/// Registers the converters of one member (see above).
template <typename T>
void registerEigenArrayConverters();

/// The set of the grid and regression modules: `Eigen::ArrayXXd`,
/// `Eigen::ArrayXd`, then `Eigen::ArrayXi`.
void registerArrayConverters();

using ArrayXb = Eigen::Array<bool, Eigen::Dynamic, 1>;

#define MURVEX_DECLARE_ARRAY_CONVERTERS(T)                 \
    extern template struct EigenArrayFromNumpy<T>;         \
    extern template struct SharedEigenArrayFromNumpy<T>;   \
    extern template struct EigenArrayToNumpy<T>;           \
    extern template struct SharedEigenArrayToNumpy<T>;     \
    extern template void registerEigenArrayConverters<T>(); \
    extern template PyObject* resultToPython<T>(T&&);       \
    extern template PyObject* sharedResultToPython<T>(const std::shared_ptr<T>&);

MURVEX_DECLARE_ARRAY_CONVERTERS(Eigen::ArrayXXd)
MURVEX_DECLARE_ARRAY_CONVERTERS(Eigen::ArrayXd)
MURVEX_DECLARE_ARRAY_CONVERTERS(Eigen::ArrayXi)
MURVEX_DECLARE_ARRAY_CONVERTERS(Eigen::MatrixXd)
MURVEX_DECLARE_ARRAY_CONVERTERS(ArrayXb)

#undef MURVEX_DECLARE_ARRAY_CONVERTERS

} // namespace python
} // namespace Murvex
