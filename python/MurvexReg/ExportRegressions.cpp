#include <memory>
#include <stdexcept>

#include <Eigen/Dense>
#include <boost/python.hpp>

#include "regression/GlobalRegression.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "python/MurvexReg/BaseRegressionWrap.h"
#include "python/MurvexReg/Exports.h"
#include "python/MurvexReg/RegressionChecks.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

using Particles = std::shared_ptr<Eigen::ArrayXXd>;

/// What the binding layer answers for a pure virtual method that a Python
/// subclass does not define.
template <typename R, typename... Args>
R pureVirtualCall(BaseRegressionWrap&, Args...) {
    PyErr_SetString(PyExc_RuntimeError, "Pure virtual function called");
    bp::throw_error_already_set();
    throw std::logic_error("unreachable");
}

/// Binds a sized operation twice: the checked virtual call, and for a Python
/// subclass that lacks the method (tried first) the binding layer's
/// pure-virtual-call error.
template <typename Class, typename R, typename... Args>
void defChecked(Class& base, const char* name, R (*checked)(const BaseRegression&, Args...)) {
    base.def(name, checked).def(name, &pureVirtualCall<R, Args...>);
}

/// An equal-count local regression with its constructors and accessors.
template <typename Regression>
bp::class_<Regression, std::shared_ptr<Regression>, bp::bases<BaseRegression>> exportLocalRegression(
    const char* name, const char* doc) {
    bp::class_<Regression, std::shared_ptr<Regression>, bp::bases<BaseRegression>> regression(name, doc,
                                                                                             bp::init<>());
    regression.def(bp::init<const Eigen::ArrayXi&>())
        .def(bp::init<const bool&, const Particles&, const Eigen::ArrayXi&>())
        .def("getMesh1D", +[](const Regression& self) { return self.getMesh1D(); })
        .def("getNbMesh", +[](const Regression& self) { return self.getNbMesh(); })
        .def("getSimToCell", +[](const Regression& self) { return self.getSimToCell(); });
    return regression;
}

template <typename Family>
void exportGlobalRegression(const char* name, const char* doc) {
    using Regression = GlobalRegression<Family>;
    bp::class_<Regression, std::shared_ptr<Regression>, bp::bases<BaseRegression>>(name, doc, bp::init<>())
        .def(bp::init<const int&, const int&>())
        .def(bp::init<const bool&, const Particles&, const int&>());
}

} // namespace

void exportRegressions() {
    bp::class_<BaseRegressionWrap, std::shared_ptr<BaseRegressionWrap>, boost::noncopyable> base(
        "BaseRegression", "A regressor; a Python subclass writes its methods.", bp::init<>());
    base.def("updateSimulations", bp::pure_virtual(&BaseRegression::updateSimulations));
    defChecked(base, "getCoordBasisFunction", +[](const BaseRegression& self, const Eigen::ArrayXd& values) {
        requireValuesOfRegressor(self, values.size(), "BaseRegression::getCoordBasisFunction");
        return self.getCoordBasisFunction(values);
    });
    defChecked(base, "getCoordBasisFunctionMultiple", +[](const BaseRegression& self, const Eigen::ArrayXXd& values) {
        requireValuesOfRegressor(self, values.cols(), "BaseRegression::getCoordBasisFunctionMultiple");
        return self.getCoordBasisFunctionMultiple(values);
    });
    defChecked(base, "getAllSimulations", +[](const BaseRegression& self, const Eigen::ArrayXd& values) {
        requireValuesOfRegressor(self, values.size(), "BaseRegression::getAllSimulations");
        return self.getAllSimulations(values);
    });
    defChecked(base, "getAllSimulationsMultiple", +[](const BaseRegression& self, const Eigen::ArrayXXd& values) {
        requireValuesOfRegressor(self, values.cols(), "BaseRegression::getAllSimulationsMultiple");
        return self.getAllSimulationsMultiple(values);
    });
    defChecked(base, "reconstruction", +[](const BaseRegression& self, const Eigen::ArrayXd& coefficients) {
        requireCoefficientsOfRegressor(self, coefficients.size(), "BaseRegression::reconstruction");
        return self.reconstruction(coefficients);
    });
    defChecked(base, "getValue",
               +[](const BaseRegression& self, const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) {
                   requireCoordinatesOfRegressor(self, coordinates.size(), "BaseRegression::getValue");
                   requireCoefficientsOfRegressor(self, coefficients.size(), "BaseRegression::getValue");
                   return self.getValue(coordinates, coefficients);
               });
    base.def("getAValue", bp::pure_virtual(&BaseRegression::getAValue))
        .def("getNbSimul", &BaseRegression::getNbSimul)
        .def("getParticles", &BaseRegression::getParticles)
        .def("getDimension", &BaseRegression::getDimension)
        .def("getNumberOfFunction", &BaseRegression::getNumberOfFunction)
        .def("reconstructionMultiple", +[](const BaseRegression& self, const Eigen::ArrayXXd& coefficients) {
            requireCoefficientsOfRegressor(self, coefficients.cols(), "BaseRegression::reconstructionMultiple");
            return self.reconstructionMultiple(coefficients);
        });

    exportLocalRegression<LocalLinearRegression>(
        "LocalLinearRegression",
        "Affine regression per cell of a mesh of equal particle counts: (), (cells per dimension), "
        "(meanOnly, particles, cells per dimension).")
        .def("getAllSimulationsConvex",
             +[](LocalLinearRegression& self, const Eigen::ArrayXd& values, const int& iterationLimit) {
                 requireValuesOfRegressor(self, values.size(), "LocalLinearRegression::getAllSimulationsConvex");
                 return self.getAllSimulationsConvex(values, iterationLimit);
             });
    exportLocalRegression<LocalConstRegression>(
        "LocalConstRegression",
        "Constant regression per cell of a mesh of equal particle counts: (), (cells per dimension), "
        "(meanOnly, particles, cells per dimension).");

    exportGlobalRegression<Hermite>("GlobalHermiteRegression",
                                    "Global regression on Hermite polynomials: (), (degree, dimension), "
                                    "(meanOnly, particles, degree).");
    exportGlobalRegression<Canonical>("GlobalCanonicalRegression",
                                      "Global regression on monomials: (), (degree, dimension), "
                                      "(meanOnly, particles, degree).");
    exportGlobalRegression<Tchebychev>("GlobalTchebychevRegression",
                                       "Global regression on Tchebychev polynomials: (), (degree, dimension), "
                                       "(meanOnly, particles, degree).");
}

} // namespace python
} // namespace Murvex
