/*
 * Carries states between Python and C++: a list is read into a vector before a step, and the
 * resulting pair goes back as a two-item list.
 */
#include "python/MurvexGlobal/StateConverters.h"

namespace Murvex {
namespace python {

namespace bp = boost::python;

std::vector<StateWithStocks> listToStateVector(const bp::list& states) {
    std::vector<StateWithStocks> result;
    result.reserve(bp::len(states));
    for (bp::ssize_t i = 0; i < bp::len(states); ++i) {
        result.push_back(bp::extract<StateWithStocks>(states[i])());
    }
    return result;
}

PyObject* StatesAndArrayToList::convert(
    const std::pair<std::vector<StateWithStocks>, Eigen::ArrayXXd>& value) {
    bp::list states;
    for (const StateWithStocks& state : value.first) {
        states.append(bp::object(state));
    }
    bp::list result;
    result.append(states);
    result.append(bp::object(value.second));
    // The local list drops its own reference on return; the extra one passes to Boost.Python,
    // which takes ownership.
    return bp::incref(result.ptr());
}

} // namespace python
} // namespace Murvex
