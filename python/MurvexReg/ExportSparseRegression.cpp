/*
 * Registers the sparse-grid regression, with constructors for an empty object, for parameters
 * alone and for parameters with particles. The operations are inherited from BaseRegression, so
 * its Python class must be registered before exportSparseRegression runs. The parameter form goes
 * through a factory function, the other two bind C++ constructors directly.
 */
#include <memory>

#include <Eigen/Dense>
#include <boost/python.hpp>

#include "regression/SparseRegression.h"
#include "python/MurvexReg/Exports.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

/// The parameter form with meshes of equal particle counts.
std::shared_ptr<SparseRegression> fromParameters(const int& level, const Eigen::ArrayXd& weights, const int& degree) {
    // The fourth constructor argument is fixed here, so Python callers give three values and
    // cannot change it.
    return std::make_shared<SparseRegression>(level, weights, degree, false);
}

} // namespace

void exportSparseRegression() {
    // make_constructor turns the factory into an __init__ overload: the shared_ptr it returns
    // becomes the holder of the new object, which is why it must match the class's shared_ptr
    // holder. The overloads take zero, three and five arguments, so the count selects one.
    bp::class_<SparseRegression, std::shared_ptr<SparseRegression>, bp::bases<BaseRegression>>(
        "SparseRegression",
        "Regression on the hierarchical basis of a sparse grid without boundary points over the unit cube.\n\n"
        "SparseRegression(), SparseRegression(level, weights, degree), "
        "SparseRegression(meanOnly, particles, level, weights, degree): level is the maximum level (int, at least "
        "1), weights a 1-D float array with one entry per dimension (a larger weight gives that dimension fewer "
        "levels), degree the degree of the basis (int: 1 linear, 2 quadratic, 3 cubic). particles is a "
        "(dimension x nbSimul) float array with one row per weight; each coordinate is mapped onto [0, 1] by a "
        "mesh of equal particle counts. With meanOnly true every regression is the plain mean. "
        "getNumberOfFunction() is the number of grid points; coefficient arrays have that many entries (one "
        "column per point in the multiple forms), values one entry per simulation. Raises ValueError for a level "
        "below 1, particles whose rows differ from the weights' length or without simulations, values, "
        "coefficients or coordinates of the wrong size, and a fit before any particles.",
        bp::init<>())
        .def("__init__", bp::make_constructor(&fromParameters))
        .def(bp::init<const bool&, const std::shared_ptr<Eigen::ArrayXXd>&, const int&, const Eigen::ArrayXd&,
                      const int&>());
}

} // namespace python
} // namespace Murvex
