#include "python/MurvexGlobal/OptimizerArguments.h"

#include <string>

#include <boost/python/numpy.hpp>

#include "python/MurvexReg/ContinuationValueWrap.h"
#include "python/common/NumpyArrayConverters.h"

namespace Murvex {
namespace python {

namespace bp = boost::python;
namespace np = boost::python::numpy;

namespace {

template <typename Array>
void releaseKeptArray(PyObject* capsule) {
    delete static_cast<std::shared_ptr<Array>*>(PyCapsule_GetPointer(capsule, nullptr));
}

/// A capsule owning a copy of the pointer: a view kept by Python keeps its
/// array alive after the step is over.
template <typename Array>
bp::object ownerOf(const std::shared_ptr<Array>& array) {
    return bp::object(bp::handle<>(PyCapsule_New(new std::shared_ptr<Array>(array), nullptr, &releaseKeptArray<Array>)));
}

// The regression module's Python class holds a ContinuationValueWrap, which
// adds no data: the copy goes through the base part.
bp::object continuationValueToPython(const ContinuationValue& value) {
    ContinuationValueWrap copy(value.getCondExp());
    static_cast<ContinuationValue&>(copy) = value;
    return bp::object(copy);
}

} // namespace

bp::list continuationValuesToList(const std::vector<ContinuationValue>& condExp) {
    bp::list result;
    for (const ContinuationValue& value : condExp) {
        result.append(continuationValueToPython(value));
    }
    return result;
}

bp::list gridAndRegressedValuesToList(const std::vector<GridAndRegressedValue>& values) {
    bp::list result;
    for (const GridAndRegressedValue& value : values) {
        result.append(bp::object(value));
    }
    return result;
}

bp::list readOnlyViews(const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& arrays) {
    bp::list result;
    for (const std::shared_ptr<Eigen::ArrayXXd>& array : arrays) {
        if (!array) {
            result.append(bp::object());
            continue;
        }
        const bp::object owner = ownerOf(array);
        const Py_intptr_t rows = array->rows();
        const Py_intptr_t elementSize = sizeof(double);
        const double* data = array->data();
        result.append(np::from_data(data, np::dtype::get_builtin<double>(),
                                    bp::make_tuple(rows, array->cols()),
                                    bp::make_tuple(elementSize, rows * elementSize), owner));
    }
    return result;
}

OwnedColumn::OwnedColumn(Eigen::Ref<const Eigen::ArrayXd> column)
    : m_view(columnCopyToNumpy(column)), m_data(dataOfNumpy(m_view)) {}

void OwnedColumn::refill(Eigen::Ref<const Eigen::ArrayXd> column) {
    if (!refillColumnOfNumpy(m_view, m_data, column)) {
        *this = OwnedColumn(column);
    }
}

void OwnedColumn::writeBack(Eigen::Ref<Eigen::ArrayXd> column, const char* method) const {
    if (!copyColumnFromNumpy(m_view, column)) {
        const std::string message = std::string("In OptimizerDPBaseWrap::") + method + ": phi no longer holds its " +
                                    std::to_string(column.size()) + " float64 values";
        PyErr_SetString(PyExc_ValueError, message.c_str());
        bp::throw_error_already_set();
    }
}

namespace {

// One array of a Python result, read where it lies and copied once (the
// conversion to an Eigen array and its return would copy twice). What does
// not convert raises the conversion's own TypeError.
Eigen::ArrayXXd resultArray(const bp::object& item) {
    const bp::extract<ArrayView> view(item);
    if (!view.check()) {
        return bp::extract<Eigen::ArrayXXd>(item)();
    }
    return Eigen::ArrayXXd(view());
}

} // namespace

std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> toArrayPair(const bp::object& result) {
    PyObject* raw = result.ptr();
    if (!(PyTuple_Check(raw) || PyList_Check(raw)) || PyObject_Length(raw) != 2) {
        PyErr_SetString(PyExc_TypeError,
                        "In OptimizerDPBaseWrap::stepOptimize: the Python method must return a "
                        "tuple or list of two arrays (values, controls)");
        bp::throw_error_already_set();
    }
    return {resultArray(result[0]), resultArray(result[1])};
}

namespace {

// The C++ object a library object of Python holds (its first holder: the one
// extraction finds), null for any other object.
const void* holderOf(PyObject* item) {
    static PyTypeObject* const instanceType = reinterpret_cast<PyTypeObject*>(bp::objects::class_type().get());
    if (!PyObject_TypeCheck(item, instanceType)) {
        return nullptr;
    }
    return reinterpret_cast<bp::objects::instance<>*>(item)->objects;
}

} // namespace

void ListSnapshot::take(std::initializer_list<const bp::list*> lists) {
    m_items.clear();
    m_holders.clear();
    for (const bp::list* list : lists) {
        const Py_ssize_t length = PyList_GET_SIZE(list->ptr());
        for (Py_ssize_t i = 0; i < length; ++i) {
            PyObject* item = PyList_GET_ITEM(list->ptr(), i);
            m_items.emplace_back(bp::handle<>(bp::borrowed(item)));
            m_holders.push_back(holderOf(item));
        }
    }
}

bool ListSnapshot::same(std::initializer_list<const bp::list*> lists) const {
    std::size_t k = 0;
    for (const bp::list* list : lists) {
        const Py_ssize_t length = PyList_GET_SIZE(list->ptr());
        for (Py_ssize_t i = 0; i < length; ++i, ++k) {
            PyObject* item = PyList_GET_ITEM(list->ptr(), i);
            if (k >= m_items.size() || m_items[k].ptr() != item || m_holders[k] != holderOf(item)) {
                return false;
            }
        }
    }
    return k == m_items.size();
}

const StepArguments& StepArguments::of(const std::vector<ContinuationValue>& condExp,
                                       const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn) {
    if (m_condExp != &condExp || !m_snapshot.same({&m_condExpList, &m_views})) {
        m_condExpList = continuationValuesToList(condExp);
        m_views = readOnlyViews(phiIn);
        m_snapshot.take({&m_condExpList, &m_views});
        m_condExp = &condExp;
    }
    return *this;
}

std::optional<SimulateArguments::Lent> SimulateArguments::lend(const StateWithStocks& state,
                                                               Eigen::Ref<const Eigen::ArrayXd> column) {
    if (m_lent) {
        return std::nullopt;
    }
    // The held state is found again for every call: calling __init__ on it
    // from Python gives it another.
    if (m_state.is_none()) {
        m_state = bp::object(state);
    } else {
        StateWithStocks& held = bp::extract<StateWithStocks&>(m_state);
        held = state;
    }
    if (m_column) {
        m_column->refill(column);
    } else {
        m_column.emplace(column);
    }
    m_lent = true;
    return Lent{&m_state, &*m_column};
}

namespace {

// Whether anything but the one reference of the step refers to `object`. The
// weak references are read in place: this runs for every path.
bool heldElsewhere(const bp::object& object) {
    PyObject* raw = object.ptr();
    const Py_ssize_t offset = Py_TYPE(raw)->tp_weaklistoffset;
    return Py_REFCNT(raw) > 1 ||
           (offset > 0 && *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(raw) + offset) != nullptr);
}

} // namespace

void SimulateArguments::giveBack() {
    m_lent = false;
    // Refilling a kept object would change what Python sees of an earlier
    // path, and writing it later would change a later one.
    if (heldElsewhere(m_state)) {
        m_state = bp::object();
    }
    if (m_column && heldElsewhere(m_column->view())) {
        m_column.reset();
    }
}

const SimulateArguments& SimulateArguments::of(const std::shared_ptr<SpaceGrid>& grid,
                                               const std::vector<GridAndRegressedValue>& values) {
    if (m_values != &values || m_grid != grid.get() || !m_snapshot.same({&m_list, &m_gridList})) {
        m_gridObject = bp::object(grid);
        m_gridList = bp::list();
        m_gridList.append(m_gridObject);
        m_list = gridAndRegressedValuesToList(values);
        m_snapshot.take({&m_list, &m_gridList});
        m_values = &values;
        m_grid = grid.get();
    }
    return *this;
}

} // namespace python
} // namespace Murvex
