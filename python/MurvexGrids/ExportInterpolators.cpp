#include <memory>

#include <boost/python.hpp>

#include "python/common/ArgumentChecks.h"
#include "python/MurvexGrids/Exports.h"
#include "python/MurvexGrids/InterpolatorWrap.h"
#include "python/MurvexGrids/LinearInterpolatorWrap.h"
#include "python/common/PythonWrap.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

void exportInterpolators() {
    bp::class_<InterpolatorWrap, std::shared_ptr<InterpolatorWrap>, boost::noncopyable>(
        "Interpolator", "Interpolation at one point; a Python subclass writes every method.",
        bp::init<>())
        .def("apply", bp::pure_virtual(&Interpolator::apply), bp::args("self", "values"),
             "Interpolated value (float) of values, a 1-D float array with one entry per grid point.")
        .def("applyVec", bp::pure_virtual(&Interpolator::applyVec), bp::args("self", "values"),
             "Interpolated values of a 2-D float array with one row per function and one column per grid point: "
             "a 1-D array with one entry per function.");
    registerSharedBaseToPython<Interpolator>();

    // The second binding of each method (tried first) is the library
    // implementation for objects made from Python, so that an override calling
    // its base reaches the library rather than itself.
    bp::class_<LinearInterpolatorWrap, std::shared_ptr<LinearInterpolatorWrap>, bp::bases<Interpolator>,
               boost::noncopyable>("LinearInterpolator",
                                   "Multilinear interpolation at one point of a full grid; made by "
                                   "grid.createInterpolator(point).",
                                   bp::init<>())
        .def("apply", +[](const LinearInterpolator& interpolator, const Eigen::ArrayXd& values) {
            requireValuesForInterpolator(interpolator, values.size(), "LinearInterpolator::apply");
            return interpolator.apply(values);
        }, bp::args("self", "values"))
        .def("apply", +[](const LinearInterpolatorWrap& interpolator, const Eigen::ArrayXd& values) {
            requireValuesForInterpolator(interpolator, values.size(), "LinearInterpolator::apply");
            return interpolator.LinearInterpolator::apply(values);
        }, bp::args("self", "values"),
             "Interpolated value (float) of values, a 1-D float array with one entry per grid point; raises "
             "ValueError for another length.")
        .def("applyVec", +[](const LinearInterpolator& interpolator, const Eigen::ArrayXXd& values) {
            requireValuesForInterpolator(interpolator, values.cols(), "LinearInterpolator::applyVec");
            return interpolator.applyVec(values);
        }, bp::args("self", "values"))
        .def("applyVec", +[](const LinearInterpolatorWrap& interpolator, const Eigen::ArrayXXd& values) {
            requireValuesForInterpolator(interpolator, values.cols(), "LinearInterpolator::applyVec");
            return interpolator.LinearInterpolator::applyVec(values);
        }, bp::args("self", "values"),
             "Interpolated values of a 2-D float array (functions x grid points): a 1-D array with one entry per "
             "function; raises ValueError for another number of columns.");
}

} // namespace python
} // namespace Murvex
