/*
 * Converts Python lists to vectors of shared Eigen arrays, and C++ pairs and bounds to nested
 * Python lists. The two readers share listToShared, which takes items one by one through
 * itemToShared. The writers build a list and return a new reference that the caller owns.
 */
#include "python/common/ListConverters.h"

#include <boost/python.hpp>

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

// PyObject_Length returns -1 with a Python error already set, so that error is passed on.
Py_ssize_t lengthOf(const bp::object& list) {
    const Py_ssize_t length = PyObject_Length(list.ptr());
    if (length < 0) {
        bp::throw_error_already_set();
    }
    return length;
}

template <typename Array>
std::shared_ptr<Array> itemToShared(const bp::object& item, bool reuseLibraryArrays) {
    // Only two-dimensional arrays can be reused; an empty result from libraryArrayOf falls through
    // to the copy.
    if constexpr (std::is_same_v<Array, Eigen::ArrayXXd>) {
        if (reuseLibraryArrays) {
            if (std::shared_ptr<Array> held = libraryArrayOf(item.ptr())) {
                return held;
            }
        }
    }
    // The shared converter copies once into the new array; what it refuses
    // (None included) goes through the by-value one for its TypeError.
    if (item.ptr() == Py_None || EigenArrayFromNumpy<Array>::convertible(item.ptr()) == nullptr) {
        return std::make_shared<Array>(bp::extract<Array>(item)());
    }
    return bp::extract<std::shared_ptr<Array>>(item)();
}

template <typename Array>
std::vector<std::shared_ptr<Array>> listToShared(const bp::list& list, bool reuseLibraryArrays) {
    std::vector<std::shared_ptr<Array>> result;
    result.reserve(static_cast<size_t>(lengthOf(list)));
    // The length is read again on each pass, so a list that shrinks during a conversion ends the
    // loop and is not indexed past its end.
    for (Py_ssize_t i = 0; i < lengthOf(list); ++i) {
        result.push_back(itemToShared<Array>(list[i], reuseLibraryArrays));
    }
    return result;
}

} // namespace

std::vector<std::shared_ptr<Eigen::ArrayXXd>> listToArrayVector(const bp::list& list, bool reuseLibraryArrays) {
    return listToShared<Eigen::ArrayXXd>(list, reuseLibraryArrays);
}

std::vector<std::shared_ptr<Eigen::ArrayXd>> listToVectorOfArrays(const bp::list& list) {
    return listToShared<Eigen::ArrayXd>(list, false);
}

PyObject* ArrayVectorPairToList::convert(const ArrayVectorPair& pair) {
    bp::list result;
    // convert returns a new reference, and handle<> takes it over without adding another, so
    // nothing leaks.
    result.append(bp::object(bp::handle<>(ArrayVectorToList<Eigen::ArrayXXd>::convert(pair.first))));
    result.append(bp::object(bp::handle<>(ArrayVectorToList<Eigen::ArrayXXd>::convert(pair.second))));
    // The local list drops its reference on return; incref leaves one for the caller.
    return bp::incref(result.ptr());
}

PyObject* ExtremeValuesToList::convert(const std::vector<std::array<double, 2>>& bounds) {
    bp::list result;
    // Bounds {0, 1} and {2, 5} become [[0.0, 1.0], [2.0, 5.0]].
    for (const std::array<double, 2>& bound : bounds) {
        bp::list pair;
        pair.append(bound[0]);
        pair.append(bound[1]);
        result.append(pair);
    }
    return bp::incref(result.ptr());
}

// These match the extern template declarations in the header, which leave other files to link
// against the code generated here.
template struct ArrayVectorToList<Eigen::ArrayXXd>;
template struct ArrayVectorToList<Eigen::ArrayXd>;

} // namespace python
} // namespace Murvex
