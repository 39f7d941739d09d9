/*
 * Lets bound C++ functions take and return vectors of number pairs as Python sequences, and
 * registers the matrix conversion. Boost.Python converts in two stages: the first only decides
 * whether an object fits, and the second, run after acceptance, builds the vector in storage that
 * the library supplies.
 */
#include "python/MurvexGlobal/OptimizerConverters.h"

#include <array>
#include <vector>

#include <boost/python.hpp>
#include <Eigen/Dense>

#include "python/common/ConverterRegistry.h"
#include "python/common/ListConverters.h"
#include "python/common/NumpyArrayConverters.h"

namespace Murvex {
namespace python {

namespace bp = boost::python;

namespace {

using Bounds = std::vector<std::array<double, 2>>;

bool isNumber(PyObject* item) { return PyNumber_Check(item) && !PyUnicode_Check(item); }

struct BoundsFromSequence {
    static void* convertible(PyObject* obj) {
        if (!PySequence_Check(obj) || PyUnicode_Check(obj) || PyBytes_Check(obj)) {
            return nullptr;
        }
        const Py_ssize_t size = PySequence_Size(obj);
        if (size < 0) {
            // A refusal must leave no Python error pending, because overload resolution may go on
            // to try another signature.
            PyErr_Clear();
            return nullptr;
        }
        // Checks the whole shape before accepting: [[0, 1], [2, 3]] passes, [[0, 1, 2]] fails on
        // its length of 3, and an empty sequence passes and gives an empty vector.
        for (Py_ssize_t i = 0; i < size; ++i) {
            bp::handle<> pair(bp::allow_null(PySequence_GetItem(obj, i)));
            if (!pair || !PySequence_Check(pair.get()) || PyUnicode_Check(pair.get()) ||
                PySequence_Size(pair.get()) != 2) {
                PyErr_Clear();
                return nullptr;
            }
            for (Py_ssize_t k = 0; k < 2; ++k) {
                bp::handle<> bound(bp::allow_null(PySequence_GetItem(pair.get(), k)));
                if (!bound || !isNumber(bound.get())) {
                    PyErr_Clear();
                    return nullptr;
                }
            }
        }
        return obj;
    }

    static void construct(PyObject* obj, bp::converter::rvalue_from_python_stage1_data* data) {
        void* storage =
            reinterpret_cast<bp::converter::rvalue_from_python_storage<Bounds>*>(data)->storage.bytes;
        // The caller owns `obj`; `borrowed` adds a reference that the handle later gives back.
        const bp::object sequence(bp::handle<>(bp::borrowed(obj)));
        const Py_ssize_t size = bp::len(sequence);
        Bounds bounds;
        bounds.reserve(size);
        for (Py_ssize_t i = 0; i < size; ++i) {
            const bp::object pair = sequence[i];
            bounds.push_back({bp::extract<double>(pair[0])(), bp::extract<double>(pair[1])()});
        }
        // The vector is completed in a local first, so an `extract` that throws leaves the raw
        // storage untouched. The library destroys the stored vector only if `convertible` points
        // at that storage, hence the assignment comes last.
        new (storage) Bounds(std::move(bounds));
        data->convertible = storage;
    }
};

} // namespace

void registerOptimizerConverters() {
    bp::converter::registry::push_back(&BoundsFromSequence::convertible,
                                       &BoundsFromSequence::construct, bp::type_id<Bounds>());
    registerToPythonIfAbsent<Bounds, ExtremeValuesToList>();
    registerEigenArrayConverters<Eigen::MatrixXd>();
}

} // namespace python
} // namespace Murvex
