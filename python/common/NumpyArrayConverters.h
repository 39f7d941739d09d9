#pragma once

#include <Python.h>

#include <memory>

#include <Eigen/Dense>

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
/// type (float64, int32, bool) without forced casting, with at most two
/// dimensions, is accepted; column members refuse a two-dimensional array
/// whose second dimension is not 1. A one-dimensional input becomes a column
/// of a column member and one row of `Eigen::ArrayXXd`; a scalar becomes one
/// element. None, str and bytes are refused (the shared-pointer members take
/// None as an empty pointer). A refused object leaves no Python error pending, so the binding
/// layer can try other overloads or report its argument mismatch.
///
/// To Python: a new NumPy array owning a copy, always two-dimensional (a
/// column as shape (n, 1)); an empty `std::shared_ptr` gives `None`.
///
/// Every crossing copies: no memory is ever shared with NumPy.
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
    extern template void registerEigenArrayConverters<T>();

MURVEX_DECLARE_ARRAY_CONVERTERS(Eigen::ArrayXXd)
MURVEX_DECLARE_ARRAY_CONVERTERS(Eigen::ArrayXd)
MURVEX_DECLARE_ARRAY_CONVERTERS(Eigen::ArrayXi)
MURVEX_DECLARE_ARRAY_CONVERTERS(Eigen::MatrixXd)
MURVEX_DECLARE_ARRAY_CONVERTERS(ArrayXb)

#undef MURVEX_DECLARE_ARRAY_CONVERTERS

} // namespace python
} // namespace Murvex
