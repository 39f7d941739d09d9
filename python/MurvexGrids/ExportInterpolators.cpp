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
        "Interpolator", "Interpolation at one point; a Python subclass writes every method.", bp::init<>())
        .def("apply", bp::pure_virtual(&Interpolator::apply))
        .def("applyVec", bp::pure_virtual(&Interpolator::applyVec));
    registerSharedBaseToPython<Interpolator>();

    // The second binding of each method (tried first) is the library
    // implementation for objects made from Python, so that an override calling
    // its base reaches the library rather than itself.
    bp::class_<LinearInterpolatorWrap, std::shared_ptr<LinearInterpolatorWrap>, bp::bases<Interpolator>,
               boost::noncopyable>("LinearInterpolator", "Multilinear interpolation at one point of a full grid.",
                                   bp::init<>())
        .def("apply", +[](const LinearInterpolator& interpolator, const Eigen::ArrayXd& values) {
            requireValuesForInterpolator(interpolator, values.size(), "LinearInterpolator::apply");
            return interpolator.apply(values);
        })
        .def("apply", +[](const LinearInterpolatorWrap& interpolator, const Eigen::ArrayXd& values) {
            requireValuesForInterpolator(interpolator, values.size(), "LinearInterpolator::apply");
            return interpolator.LinearInterpolator::apply(values);
        })
        .def("applyVec", +[](const LinearInterpolator& interpolator, const Eigen::ArrayXXd& values) {
            requireValuesForInterpolator(interpolator, values.cols(), "LinearInterpolator::applyVec");
            return interpolator.applyVec(values);
        })
        .def("applyVec", +[](const LinearInterpolatorWrap& interpolator, const Eigen::ArrayXXd& values) {
            requireValuesForInterpolator(interpolator, values.cols(), "LinearInterpolator::applyVec");
            return interpolator.LinearInterpolator::applyVec(values);
        });
}

} // namespace python
} // namespace Murvex
