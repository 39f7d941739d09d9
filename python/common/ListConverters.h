#pragma once

#include <Python.h>

#include <array>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <boost/python/list.hpp>
#include <boost/python/object.hpp>

#include "python/common/NumpyArrayConverters.h"

namespace Murvex {
namespace python {

/// Python lists to and from the library's containers of arrays. Every element
/// goes through the registry's converter of its own type, so the array
/// converters (NumpyArrayConverters.h) must be registered first, by this
/// module or by another one already imported; every element is copied.
///
/// The readers are called by binding adapters. The to-Python converters are
/// registered by a module body, each only when the registry has none yet:
///
///     registerToPythonIfAbsent<std::vector<std::shared_ptr<Eigen::ArrayXXd>>,
///                              ArrayVectorToList<Eigen::ArrayXXd>>();
///     registerToPythonIfAbsent<std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd>, ArrayPairToList>();
///     registerToPythonIfAbsent<ArrayVectorPair, ArrayVectorPairToList>();
///
/// (`registerToPythonIfAbsent` is in ConverterRegistry.h.)

/// One new shared array per list item, in list order; the length is read
/// again before every item. With `reuseLibraryArrays`, an item that is a
/// whole array the library handed out is passed on without a copy (for
/// calls that keep nothing). An item that does not convert raises the binding
/// layer's conversion TypeError (error_already_set) and nothing is returned.
std::vector<std::shared_ptr<Eigen::ArrayXXd>> listToArrayVector(const boost::python::list& list,
                                                                bool reuseLibraryArrays = false);

/// The same for one-dimensional arrays (a 1-D array or an (n, 1) array per
/// item), as the meshes of a general grid.
std::vector<std::shared_ptr<Eigen::ArrayXd>> listToVectorOfArrays(const boost::python::list& list);

/// A vector of shared arrays as a new list of new NumPy arrays; an empty
/// pointer becomes None. A two-dimensional array held by nothing else is
/// handed over without a copy. Any element type with a registered by-value
/// conversion works the same way (a list of new Python objects holding
/// copies), for instance `ArrayVectorToList<GridAndRegressedValue>`.
template <typename Array>
struct ArrayVectorToList {
    static PyObject* convert(const std::vector<std::shared_ptr<Array>>& arrays);
    static const PyTypeObject* get_pytype() { return &PyList_Type; }
};

/// A pair as the new list [first, second], each member through the registry.
template <typename First, typename Second>
struct PairToList {
    static PyObject* convert(const std::pair<First, Second>& pair);
    static const PyTypeObject* get_pytype() { return &PyList_Type; }
};

using ArrayPairToList = PairToList<Eigen::ArrayXXd, Eigen::ArrayXXd>;
using PairOfArraysToList = PairToList<Eigen::ArrayXd, Eigen::ArrayXd>;

using ArrayVector = std::vector<std::shared_ptr<Eigen::ArrayXXd>>;
using ArrayVectorPair = std::pair<ArrayVector, ArrayVector>;

/// A pair of vectors of shared arrays as [[first's arrays], [second's arrays]].
struct ArrayVectorPairToList {
    static PyObject* convert(const ArrayVectorPair& pair);
    static const PyTypeObject* get_pytype() { return &PyList_Type; }
};

/// Per-dimension bounds as a new list of [low, high] lists of floats.
struct ExtremeValuesToList {
    static PyObject* convert(const std::vector<std::array<double, 2>>& bounds);
    static const PyTypeObject* get_pytype() { return &PyList_Type; }
};

template <typename Array>
PyObject* ArrayVectorToList<Array>::convert(const std::vector<std::shared_ptr<Array>>& arrays) {
    boost::python::list result;
    for (const std::shared_ptr<Array>& array : arrays) {
        if constexpr (std::is_same_v<Array, Eigen::ArrayXXd>) {
            // An array only this vector holds (a step's result) goes without a copy.
            result.append(boost::python::object(boost::python::handle<>(sharedResultToPython(array))));
        } else {
            result.append(array ? boost::python::object(*array) : boost::python::object());
        }
    }
    return boost::python::incref(result.ptr());
}

template <typename First, typename Second>
PyObject* PairToList<First, Second>::convert(const std::pair<First, Second>& pair) {
    boost::python::list result;
    result.append(boost::python::object(pair.first));
    result.append(boost::python::object(pair.second));
    return boost::python::incref(result.ptr());
}

extern template struct ArrayVectorToList<Eigen::ArrayXXd>;
extern template struct ArrayVectorToList<Eigen::ArrayXd>;

} // namespace python
} // namespace Murvex
