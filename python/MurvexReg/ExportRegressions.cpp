/*
 * Registers BaseRegression, which Python code can subclass, and the library regressors built on
 * it. The shared operations are bound once on the base class and reach the concrete regressor by
 * virtual call, so a derived class adds just its constructors and its own accessors. Array results
 * pass through resultObject. The base must be registered before the classes that name it in
 * bp::bases, which fixes the start of exportRegressions.
 */
#include <memory>
#include <stdexcept>
#include <string>

#include <Eigen/Dense>
#include <boost/python.hpp>

#include "regression/GlobalRegression.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "python/MurvexReg/BaseRegressionWrap.h"
#include "python/MurvexReg/Exports.h"
#include "python/common/NumpyArrayConverters.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

using Particles = std::shared_ptr<Eigen::ArrayXXd>;

/// What the binding layer answers for a pure virtual method that a Python
/// subclass does not define.
template <typename R, typename... Args>
R pureVirtualCall(BaseRegressionWrap&, Args...) {
    // The Python error has to be set before the throw: error_already_set carries no message of its
    // own and only tells Boost.Python that an error is pending.
    PyErr_SetString(PyExc_RuntimeError, "Pure virtual function called");
    bp::throw_error_already_set();
    // Not reached, as the call above throws; it ends a function that has no R to return.
    throw std::logic_error("unreachable");
}

/// Binds a sized operation twice: the checked virtual call, and for a Python
/// subclass that lacks the method (tried first) the binding layer's
/// pure-virtual-call error.
template <typename Class, typename R, typename... Args, typename Keywords>
void defChecked(Class& base, const char* name, R (*checked)(const BaseRegression&, Args...), const Keywords& keywords,
                const char* doc) {
    // The order matters, because Boost.Python tries the latest overload first. A Python subclass
    // of BaseRegression matches BaseRegressionWrap& and gets the error, while a library regressor
    // fails that conversion and reaches the other overload. In the opposite order the first
    // overload would accept both, and pureVirtualCall would never run.
    base.def(name, checked, keywords, doc).def(name, &pureVirtualCall<R, Args...>, keywords);
}

/// An equal-count local regression with its constructors and accessors.
template <typename Regression>
bp::class_<Regression, std::shared_ptr<Regression>, bp::bases<BaseRegression>> exportLocalRegression(
    const char* name, const char* doc) {
    // The shared_ptr holder lets a regressor created in Python be passed where the library takes a
    // std::shared_ptr<BaseRegression>, with shared ownership. bp::bases supplies the inherited
    // methods and the upcast.
    bp::class_<Regression, std::shared_ptr<Regression>, bp::bases<BaseRegression>> regression(name, doc,
                                                                                             bp::init<>());
    // The accessor lambdas return by value, since a deduced return type drops references; no call
    // policy is needed and Python does not point into the regressor. For nbMesh = [4, 3],
    // getMesh1D gives arrays of shapes (5, 1) and (4, 1).
    regression.def(bp::init<const Eigen::ArrayXi&>())
        .def(bp::init<const bool&, const Particles&, const Eigen::ArrayXi&>())
        .def("getMesh1D", +[](const Regression& self) { return self.getMesh1D(); }, bp::args("self"),
             "Mesh bounds of every dimension: a list of float arrays of shape (nbMesh[i] + 1, 1), increasing.")
        .def("getNbMesh", +[](const Regression& self) { return self.getNbMesh(); }, bp::args("self"),
             "Number of meshes in every dimension (int32 array of shape (d, 1)).")
        .def("getSimToCell", +[](const Regression& self) { return self.getSimToCell(); }, bp::args("self"),
             "Cell of every simulation (int32 array of shape (nbSimul, 1)).");
    // Returned so that a caller can chain further methods; the Python class stays registered if
    // the result is dropped.
    return regression;
}

template <typename Family>
void exportGlobalRegression(const char* name, const char* basis) {
    using Regression = GlobalRegression<Family>;
    // basis is used for this text alone; the computation depends on Family, so the two must be
    // kept in step at each call. The local string may end with the function, because Boost.Python
    // copies it into the class's __doc__.
    const std::string doc =
        std::string("Global regression on ") + basis + " of total degree at most degree.\n\n" + name + "(), " +
        name + "(degree, dimension), " + name +
        "(meanOnly, particles, degree): particles is a (dimension x nbSimul) float array (one row per dimension, one "
        "column per simulation); with meanOnly true every regression is the plain mean (use it at date zero, where all particles coincide). The basis is used as it is: centre "
        "and scale the particles (for example (x - mean) / std per row) before regressing, or a fit on raw prices "
        "around 100 is poor.";
    // Both arguments of the two-argument form are int, so a swapped pair converts without error:
    // (2, 3) means degree 2 in dimension 3.
    bp::class_<Regression, std::shared_ptr<Regression>, bp::bases<BaseRegression>>(name, doc.c_str(),
                                                                                  bp::init<>())
        .def(bp::init<const int&, const int&>())
        .def(bp::init<const bool&, const Particles&, const int&>());
}

} // namespace

void exportRegressions() {
    // noncopyable stops Boost.Python from registering a by-value conversion, which would need to
    // copy the object. A Python subclass with its own __init__ must call this one, or no C++
    // object stands behind it.
    bp::class_<BaseRegressionWrap, std::shared_ptr<BaseRegressionWrap>, boost::noncopyable> base(
        "BaseRegression",
        "A regressor of functions of the simulations on the particles (dimension x nbSimul float array); a Python "
        "subclass writes its methods and receives values, coefficients and coordinates as arrays of shape (n, 1).",
        bp::init<>());
    // bp::pure_virtual registers the same pair of overloads as defChecked, but starts from a
    // member function pointer; defChecked exists for operations wrapped in a lambda.
    base.def("updateSimulations", bp::pure_virtual(&BaseRegression::updateSimulations),
             bp::args("self", "meanOnly", "particles"),
             "Rebuilds the regressor on new particles (dimension x nbSimul float array); at date zero "
             "(meanOnly true) every regression is the plain mean.");
    // The unary plus turns the lambda into a function pointer, from which defChecked can deduce R
    // and Args; a bare lambda would not match its parameter.
    defChecked(base, "getCoordBasisFunction", +[](const BaseRegression& self, const Eigen::ArrayXd& values) {
        return resultObject(self.getCoordBasisFunction(values));
    }, bp::args("self", "values"),
               "Coefficients (float array of shape (getNumberOfFunction(), 1), (1, 1) in mean-only mode) of the "
               "regression of values, a 1-D float array with one entry per simulation; raises ValueError for another "
               "length.");
    // Functions lie in rows here: 3 functions on 1000 simulations are a 3 x 1000 array.
    // ContinuationValue takes the transposed layout, with simulations in rows.
    defChecked(base, "getCoordBasisFunctionMultiple", +[](const BaseRegression& self, const Eigen::ArrayXXd& values) {
        return resultObject(self.getCoordBasisFunctionMultiple(values));
    }, bp::args("self", "values"),
               "Coefficients of several functions at once: values is (functions x nbSimul), the result "
               "(functions x getNumberOfFunction()); raises ValueError for another number of columns.");
    defChecked(base, "getAllSimulations", +[](const BaseRegression& self, const Eigen::ArrayXd& values) {
        return resultObject(self.getAllSimulations(values));
    }, bp::args("self", "values"),
               "Regressed values at every simulation (nbSimul x 1 float array) of values, a 1-D float array with one "
               "entry per simulation.");
    defChecked(base, "getAllSimulationsMultiple", +[](const BaseRegression& self, const Eigen::ArrayXXd& values) {
        return resultObject(self.getAllSimulationsMultiple(values));
    }, bp::args("self", "values"),
               "Regressed values of several functions: values is (functions x nbSimul), so is the result.");
    defChecked(base, "reconstruction", +[](const BaseRegression& self, const Eigen::ArrayXd& coefficients) {
        return resultObject(self.reconstruction(coefficients));
    }, bp::args("self", "coefficients"),
               "Values at every simulation (nbSimul x 1) of the function with these coefficients (1-D float array of "
               "getNumberOfFunction() entries; in mean-only mode at least one, the first being the mean); raises "
               "ValueError for another length.");
    // Coordinates come before coefficients, and both are one-dimensional float arrays, so type
    // conversion cannot detect a swap.
    defChecked(base, "getValue",
               +[](const BaseRegression& self, const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) {
                   return self.getValue(coordinates, coefficients);
               }, bp::args("self", "coordinates", "coefficients"),
               "Value (float) at coordinates (1-D float array, one entry per particle dimension) of the function with "
               "these coefficients (as for reconstruction); raises ValueError for other lengths.");
    base.def("getAValue", bp::pure_virtual(&BaseRegression::getAValue),
             bp::args("self", "coordinates", "stockPoint", "interpolators"),
             "Value (float) at coordinates of the function whose coefficients are interpolated at stockPoint by "
             "interpolators (one per coefficient).")
        .def("getNbSimul", &BaseRegression::getNbSimul, bp::args("self"), "Number of simulations (int).")
        .def("getParticles", &BaseRegression::getParticles, bp::args("self"),
             "The particles (dimension x nbSimul float array).")
        .def("getDimension", &BaseRegression::getDimension, bp::args("self"), "Dimension of the particles (int).")
        .def("getNumberOfFunction", &BaseRegression::getNumberOfFunction, bp::args("self"),
             "Number of coefficients of a regressed function (int).")
        .def("reconstructionMultiple", +[](const BaseRegression& self, const Eigen::ArrayXXd& coefficients) {
            // Bound without a pureVirtualCall overload, so for a Python subclass the call goes on
            // to the override in BaseRegressionWrap.
            return resultObject(self.reconstructionMultiple(coefficients));
        }, bp::args("self", "coefficients"),
             "Values at every simulation of several functions: coefficients is (functions x getNumberOfFunction()), "
             "the result (functions x nbSimul).");

    exportLocalRegression<LocalLinearRegression>(
        "LocalLinearRegression",
        "Affine regression in every cell of a mesh with equal particle counts per mesh.\n\n"
        "LocalLinearRegression(), LocalLinearRegression(nbMesh), LocalLinearRegression(meanOnly, particles, "
        "nbMesh): nbMesh is an int32 array of meshes per dimension, particles a (dimension x nbSimul) float array "
        "(one row per dimension, one column per simulation); with meanOnly true every regression is the plain mean (use it at date zero, where all particles coincide). "
        "Raises ValueError when the particles' rows differ from len(nbMesh). Suited to one to three dimensions.")
        .def("getAllSimulationsConvex",
             +[](LocalLinearRegression& self, const Eigen::ArrayXd& values, const int& iterationLimit) {
                 // self is a non-const reference, unlike in the other lambdas, so callers should
                 // not assume that the regressor is left unchanged.
                 return resultObject(self.getAllSimulationsConvex(values, iterationLimit));
             }, bp::args("self", "values", "iterationLimit"),
             "Regressed values (nbSimul x 1) of values (one entry per simulation) made convex by at most "
             "iterationLimit (int) merges of cells.");
    exportLocalRegression<LocalConstRegression>(
        "LocalConstRegression",
        "Constant regression in every cell of a mesh with equal particle counts per mesh.\n\n"
        "LocalConstRegression(), LocalConstRegression(nbMesh), LocalConstRegression(meanOnly, particles, nbMesh): "
        "nbMesh is an int32 array of meshes per dimension, particles a (dimension x nbSimul) float array; with "
        "meanOnly true every regression is the mean.");
    exportSameSizeRegressions();
    exportSparseRegression();

    // Each Family gives a distinct C++ type, and therefore a Python class of its own.
    exportGlobalRegression<Hermite>("GlobalHermiteRegression", "Hermite polynomials");
    exportGlobalRegression<Canonical>("GlobalCanonicalRegression", "monomials");
    exportGlobalRegression<Tchebychev>("GlobalTchebychevRegression", "Tchebychev polynomials");
}

} // namespace python
} // namespace Murvex
