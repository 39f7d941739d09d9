#include "python/MurvexGlobal/OptimizerArguments.h"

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

OwnedColumn::OwnedColumn(Eigen::Ref<const Eigen::ArrayXd> column) : m_copy(std::make_shared<Eigen::ArrayXd>(column)) {
    const Py_intptr_t elementSize = sizeof(double);
    m_view = np::from_data(m_copy->data(), np::dtype::get_builtin<double>(),
                           bp::make_tuple(static_cast<Py_intptr_t>(m_copy->size())), bp::make_tuple(elementSize),
                           ownerOf(m_copy));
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

// The items of the lists, in order. They are held, so that an item the
// optimizer removed cannot be freed and its address taken by a new one.
std::vector<bp::object> itemsOf(const bp::list& first, const bp::list& second) {
    std::vector<bp::object> items;
    for (const bp::list* list : {&first, &second}) {
        const Py_ssize_t length = PyList_GET_SIZE(list->ptr());
        for (Py_ssize_t i = 0; i < length; ++i) {
            items.emplace_back(bp::handle<>(bp::borrowed(PyList_GET_ITEM(list->ptr(), i))));
        }
    }
    return items;
}

bool sameItems(const std::vector<bp::object>& a, const std::vector<bp::object>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].ptr() != b[i].ptr()) {
            return false;
        }
    }
    return true;
}

} // namespace

const StepArguments& StepArguments::of(const std::vector<ContinuationValue>& condExp,
                                       const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn) {
    if (m_condExp != &condExp || !sameItems(itemsOf(m_condExpList, m_views), m_items)) {
        m_condExpList = continuationValuesToList(condExp);
        m_views = readOnlyViews(phiIn);
        m_items = itemsOf(m_condExpList, m_views);
        m_condExp = &condExp;
    }
    return *this;
}

} // namespace python
} // namespace Murvex
