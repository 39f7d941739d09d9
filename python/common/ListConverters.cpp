#include "python/common/ListConverters.h"

#include <boost/python.hpp>

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

Py_ssize_t lengthOf(const bp::object& list) {
    const Py_ssize_t length = PyObject_Length(list.ptr());
    if (length < 0) {
        bp::throw_error_already_set();
    }
    return length;
}

template <typename Array>
std::vector<std::shared_ptr<Array>> listToShared(const bp::list& list) {
    std::vector<std::shared_ptr<Array>> result;
    result.reserve(static_cast<size_t>(lengthOf(list)));
    for (Py_ssize_t i = 0; i < lengthOf(list); ++i) {
        result.push_back(std::make_shared<Array>(bp::extract<Array>(list[i])()));
    }
    return result;
}

} // namespace

std::vector<std::shared_ptr<Eigen::ArrayXXd>> listToArrayVector(const bp::list& list) {
    return listToShared<Eigen::ArrayXXd>(list);
}

std::vector<std::shared_ptr<Eigen::ArrayXd>> listToVectorOfArrays(const bp::list& list) {
    return listToShared<Eigen::ArrayXd>(list);
}

PyObject* ArrayVectorPairToList::convert(const ArrayVectorPair& pair) {
    bp::list result;
    result.append(bp::object(bp::handle<>(ArrayVectorToList<Eigen::ArrayXXd>::convert(pair.first))));
    result.append(bp::object(bp::handle<>(ArrayVectorToList<Eigen::ArrayXXd>::convert(pair.second))));
    return bp::incref(result.ptr());
}

PyObject* ExtremeValuesToList::convert(const std::vector<std::array<double, 2>>& bounds) {
    bp::list result;
    for (const std::array<double, 2>& bound : bounds) {
        bp::list pair;
        pair.append(bound[0]);
        pair.append(bound[1]);
        result.append(pair);
    }
    return bp::incref(result.ptr());
}

template struct ArrayVectorToList<Eigen::ArrayXXd>;
template struct ArrayVectorToList<Eigen::ArrayXd>;

} // namespace python
} // namespace Murvex
