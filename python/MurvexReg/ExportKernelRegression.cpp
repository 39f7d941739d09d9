/*
 * Exposes the local kernel regression to Python as a kind of BaseRegression. Only constructors are
 * bound here; the other methods Python sees are inherited from the Python class of the base.
 */
#include <memory>

#include <Eigen/Dense>
#include <boost/python.hpp>

#include "regression/kernel/LocalGridKernelRegression.h"
#include "python/MurvexReg/Exports.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

void exportKernelRegression() {
    // Boost.Python looks up the base class while creating this one, so BaseRegression must be
    // registered before this function runs or the import fails. The declared base also lets an
    // instance be passed wherever a BaseRegression is expected. Holding the object by shared_ptr
    // lets C++ share ownership with Python. The constructors take 0, 2 or 4 arguments, so the
    // count alone selects one.
    bp::class_<LocalGridKernelRegression, std::shared_ptr<LocalGridKernelRegression>, bp::bases<BaseRegression>>(
        "LocalGridKernelRegression",
        "Local linear kernel regression (Epanechnikov weights, adaptive bandwidths) fitted on a grid over the "
        "principal axes of the particles, for 1 to 6 kept axes. Constructors: (); (bandwidthProportion, "
        "gridCoefficient), particles given later by updateSimulations; (meanOnly, particles, bandwidthProportion, "
        "gridCoefficient) with particles float64 (dimension, nbSimul). bandwidthProportion is the share of the "
        "particles a kernel window holds, gridCoefficient the number of grid points per simulation. Coefficients: "
        "the grid values, then the mean and the deviation of the values (one coefficient, the mean, when meanOnly "
        "is set). Raises ValueError for particles with a non-finite coordinate, a grid beyond the int range, "
        "arguments of the wrong size, or more than 6 kept axes when regressing.",
        bp::init<>())
        .def(bp::init<const double&, const double&>(
            "No particles until updateSimulations; bandwidthProportion and gridCoefficient are floats."))
        .def(bp::init<const bool&, const std::shared_ptr<Eigen::ArrayXXd>&, const double&, const double&>(
            "Builds the kernel grid on particles float64 (dimension, nbSimul) unless meanOnly (bool) is set."));
}

} // namespace python
} // namespace Murvex
