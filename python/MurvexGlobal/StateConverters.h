#pragma once

#include <utility>
#include <vector>

#include <boost/python.hpp>
#include <Eigen/Dense>

#include "dp/StateWithStocks.h"

namespace Murvex {
namespace python {

/// Reads a Python list of "StateWithStocks" into copies of the states; the
/// length is read before every item. An item of another type raises the
/// binding layer's conversion error.
std::vector<StateWithStocks> listToStateVector(const boost::python::list& states);

/// [[one new "StateWithStocks" per state], array].
struct StatesAndArrayToList {
    static PyObject* convert(const std::pair<std::vector<StateWithStocks>, Eigen::ArrayXXd>& value);
    static const PyTypeObject* get_pytype() { return &PyList_Type; }
};

} // namespace python
} // namespace Murvex
