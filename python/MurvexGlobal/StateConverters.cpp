#include "python/MurvexGlobal/StateConverters.h"

namespace Murvex {
namespace python {

namespace bp = boost::python;

std::vector<StateWithStocks> listToStateVector(const bp::list& states) {
    std::vector<StateWithStocks> result;
    result.reserve(bp::len(states));
    // The items are read in place; their own conversion copies the state.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(states.ptr()); ++i) {
        const bp::object item(bp::handle<>(bp::borrowed(PyList_GET_ITEM(states.ptr(), i))));
        const bp::extract<const StateWithStocks&> held(item);
        if (held.check()) {
            result.push_back(held());
        } else {
            result.push_back(bp::extract<StateWithStocks>(item)());
        }
    }
    return result;
}

PyObject* StatesAndArrayToList::convert(
    const std::pair<std::vector<StateWithStocks>, Eigen::ArrayXXd>& value) {
    // Filled in place: `list.append` looks the method up for every item.
    const bp::object states(bp::handle<>(PyList_New(static_cast<Py_ssize_t>(value.first.size()))));
    for (std::size_t i = 0; i < value.first.size(); ++i) {
        PyList_SET_ITEM(states.ptr(), static_cast<Py_ssize_t>(i), bp::incref(bp::object(value.first[i]).ptr()));
    }
    bp::list result;
    result.append(states);
    result.append(bp::object(value.second));
    return bp::incref(result.ptr());
}

} // namespace python
} // namespace Murvex
