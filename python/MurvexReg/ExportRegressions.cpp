#include <memory>

#include <Eigen/Dense>
#include <boost/python.hpp>

#include "regression/GlobalRegression.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "python/MurvexReg/BaseRegressionWrap.h"
#include "python/MurvexReg/Exports.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

using Particles = std::shared_ptr<Eigen::ArrayXXd>;

/// The accessors of the equal-count local regressions.
template <typename Regression, typename Class>
void defLocalAccessors(Class& regression) {
    regression.def("getMesh1D", +[](const Regression& self) { return self.getMesh1D(); })
        .def("getNbMesh", +[](const Regression& self) { return self.getNbMesh(); })
        .def("getSimToCell", +[](const Regression& self) { return self.getSimToCell(); });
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
    bp::class_<BaseRegressionWrap, std::shared_ptr<BaseRegressionWrap>, boost::noncopyable>(
        "BaseRegression", "A regressor; a Python subclass writes its methods.", bp::init<>())
        .def("updateSimulations", bp::pure_virtual(&BaseRegression::updateSimulations))
        .def("getCoordBasisFunction", bp::pure_virtual(&BaseRegression::getCoordBasisFunction))
        .def("getCoordBasisFunctionMultiple", bp::pure_virtual(&BaseRegression::getCoordBasisFunctionMultiple))
        .def("getAllSimulations", bp::pure_virtual(&BaseRegression::getAllSimulations))
        .def("getAllSimulationsMultiple", bp::pure_virtual(&BaseRegression::getAllSimulationsMultiple))
        .def("reconstruction", bp::pure_virtual(&BaseRegression::reconstruction))
        .def("getValue", bp::pure_virtual(&BaseRegression::getValue))
        .def("getAValue", bp::pure_virtual(&BaseRegression::getAValue))
        .def("getNbSimul", &BaseRegression::getNbSimul)
        .def("getParticles", &BaseRegression::getParticles)
        .def("getDimension", &BaseRegression::getDimension)
        .def("getNumberOfFunction", &BaseRegression::getNumberOfFunction)
        .def("reconstructionMultiple", &BaseRegression::reconstructionMultiple);

    bp::class_<LocalLinearRegression, std::shared_ptr<LocalLinearRegression>, bp::bases<BaseRegression>> linear(
        "LocalLinearRegression",
        "Affine regression per cell of a mesh of equal particle counts: (), (cells per dimension), "
        "(meanOnly, particles, cells per dimension).",
        bp::init<>());
    linear.def(bp::init<const Eigen::ArrayXi&>())
        .def(bp::init<const bool&, const Particles&, const Eigen::ArrayXi&>());
    defLocalAccessors<LocalLinearRegression>(linear);
    linear.def("getAllSimulationsConvex", &LocalLinearRegression::getAllSimulationsConvex);

    bp::class_<LocalConstRegression, std::shared_ptr<LocalConstRegression>, bp::bases<BaseRegression>> constant(
        "LocalConstRegression",
        "Constant regression per cell of a mesh of equal particle counts: (), (cells per dimension), "
        "(meanOnly, particles, cells per dimension).",
        bp::init<>());
    constant.def(bp::init<const Eigen::ArrayXi&>())
        .def(bp::init<const bool&, const Particles&, const Eigen::ArrayXi&>());
    defLocalAccessors<LocalConstRegression>(constant);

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
