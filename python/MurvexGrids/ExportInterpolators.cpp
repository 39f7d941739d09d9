/*
 * Registers the abstract interpolator with Python, then six library interpolators derived from it.
 * One template binds all six: apply and applyVec get two overloads each, and every overload checks
 * the number of values before it interpolates. Which overload runs depends on who made the object:
 * one made by the library goes through the virtual call, one made from Python goes straight to the
 * library implementation. The small name structs supply the text that the checks put in their
 * messages.
 */
#include <memory>
#include <string>

#include <boost/python.hpp>

#include "grids/GridChecks.h"
#include "python/MurvexGrids/Exports.h"
#include "python/MurvexGrids/InterpolatorWrap.h"
#include "python/MurvexGrids/LegendreInterpolatorWrap.h"
#include "python/MurvexGrids/LinearInterpolatorWrap.h"
#include "python/MurvexGrids/SparseInterpolatorWrap.h"
#include "python/common/PythonWrap.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

// Qualified names of the bound operations, for messages.
struct LinearNames {
    static constexpr const char* apply = "LinearInterpolator::apply";
    static constexpr const char* applyVec = "LinearInterpolator::applyVec";
};
struct LegendreNames {
    static constexpr const char* apply = "LegendreInterpolator::apply";
    static constexpr const char* applyVec = "LegendreInterpolator::applyVec";
};

// Name has to be a string literal, because the preprocessor pastes it next to the suffix:
// "SparseBoundInterpolatorLinear" "::apply" becomes the single literal
// "SparseBoundInterpolatorLinear::apply".
#define MURVEX_SPARSE_NAMES(Names, Name)                             \
    struct Names {                                                   \
        static constexpr const char* apply = Name "::apply";         \
        static constexpr const char* applyVec = Name "::applyVec";   \
    };
MURVEX_SPARSE_NAMES(SparseNoBoundLinearNames, "SparseNoBoundInterpolatorLinear")
MURVEX_SPARSE_NAMES(SparseNoBoundQuadraticNames, "SparseNoBoundInterpolatorQuadratic")
MURVEX_SPARSE_NAMES(SparseBoundLinearNames, "SparseBoundInterpolatorLinear")
MURVEX_SPARSE_NAMES(SparseBoundQuadraticNames, "SparseBoundInterpolatorQuadratic")
#undef MURVEX_SPARSE_NAMES

constexpr const char* kSparseDoc =
    " interpolation at one point of a sparse grid, made by grid.createInterpolator(point): apply and applyVec take "
    "the hierarchical values (grid.toHierarchize of the nodal values), one per grid point, and raise ValueError "
    "for another number. One made by the constructor has no grid: apply and applyVec raise RuntimeError.";

// These two texts are attached to the second overload of each method only, so Python's help does
// not repeat them for the first.
constexpr const char* kApplyDoc =
    "Interpolated value (float) of values, a 1-D float array with one entry per grid point; raises ValueError for "
    "another length.";
constexpr const char* kApplyVecDoc =
    "Interpolated values of a 2-D float array (functions x grid points): a float array of shape (functions, 1); "
    "raises ValueError for another number of columns.";

/// The second binding of each method (tried first) is the library
/// implementation for objects made from Python, so that an override calling
/// its base reaches the library rather than itself.
template <typename Library, typename Wrap, typename Names>
void exportConcreteInterpolator(const char* name, const char* doc) {
    // An object made by the library holds no Wrap, so the Wrap overload does not match it and
    // Boost.Python falls back to the Library one. The unary plus turns each lambda into a plain
    // function pointer, from which the binding deduces the argument types.
    bp::class_<Wrap, std::shared_ptr<Wrap>, bp::bases<Interpolator>, boost::noncopyable>(name, doc, bp::init<>())
        .def(
            "apply",
            +[](const Library& interpolator, const Eigen::ArrayXd& values) {
                // The check comes first because the length is chosen by the Python caller, and the
                // interpolation is to see only arrays of one entry per grid point.
                requireValuesForInterpolator(interpolator, values.size(), Names::apply);
                return interpolator.apply(values);
            },
            bp::args("self", "values"))
        .def(
            "apply",
            +[](const Wrap& interpolator, const Eigen::ArrayXd& values) {
                requireValuesForInterpolator(interpolator, values.size(), Names::apply);
                // The qualified name switches off virtual dispatch. A plain apply(values) would
                // find the Python override again, and an override that calls its base would
                // recurse without end.
                return interpolator.Library::apply(values);
            },
            bp::args("self", "values"), kApplyDoc)
        .def(
            "applyVec",
            +[](const Library& interpolator, const Eigen::ArrayXXd& values) {
                // Grid points lie along the columns, so cols() is checked and the number of rows
                // is free: 3 functions on a grid of 10 points come as a 3 x 10 array, and 10 is
                // the number compared.
                requireValuesForInterpolator(interpolator, values.cols(), Names::applyVec);
                return interpolator.applyVec(values);
            },
            bp::args("self", "values"))
        .def(
            "applyVec",
            +[](const Wrap& interpolator, const Eigen::ArrayXXd& values) {
                requireValuesForInterpolator(interpolator, values.cols(), Names::applyVec);
                // Qualified for the same reason as in apply: the override must not be entered
                // again from its own base call.
                return interpolator.Library::applyVec(values);
            },
            bp::args("self", "values"), kApplyVecDoc);
}

} // namespace

// The order matters: Boost.Python looks up the base class when a derived one is created, so
// Interpolator has to be registered before the six classes that list it in bases.
void exportInterpolators() {
    bp::class_<InterpolatorWrap, std::shared_ptr<InterpolatorWrap>, boost::noncopyable>(
        "Interpolator",
        "Interpolation at one point; a Python subclass writes every method and receives values as a float array of "
        "shape (nbPoints, 1) in apply, (functions, nbPoints) in applyVec.",
        bp::init<>())
        .def("apply", bp::pure_virtual(&Interpolator::apply), bp::args("self", "values"),
             "Interpolated value (float) of values, a 1-D float array with one entry per grid point.")
        .def("applyVec", bp::pure_virtual(&Interpolator::applyVec), bp::args("self", "values"),
             "Interpolated values of a 2-D float array with one row per function and one column per grid point: "
             "one entry per function (a 1-D array or an array of shape (functions, 1)).");
    registerSharedBaseToPython<Interpolator>();

    // The three template arguments belong together. A wrong Names type would still compile and
    // show only in error messages, which would then name another class.
    exportConcreteInterpolator<LinearInterpolator, LinearInterpolatorWrap, LinearNames>(
        "LinearInterpolator",
        "Multilinear interpolation at one point of a full grid; made by grid.createInterpolator(point).");
    exportConcreteInterpolator<LegendreInterpolator, LegendreInterpolatorWrap, LegendreNames>(
        "LegendreInterpolator",
        "Polynomial interpolation at one point of a Legendre grid, made by grid.createInterpolator(point): a "
        "weighted sum of the nodal values of the point's mesh, the point clamped to the grid.");
    // Degree 3 has no class of its own: its objects are presented as "Interpolator".
    const std::string sparseDoc = kSparseDoc;
    // The shared text starts with a space, so the parts join as "no boundary points: interpolation
    // at one point". The joined string is a temporary that lives until the end of the statement,
    // which keeps the c_str() pointer valid throughout the registration.
    exportConcreteInterpolator<SparseNoBoundInterpolatorLinear, SparseNoBoundInterpolatorLinearWrap,
                               SparseNoBoundLinearNames>(
        "SparseNoBoundInterpolatorLinear", ("Degree-1 (hat functions), no boundary points:" + sparseDoc).c_str());
    exportConcreteInterpolator<SparseNoBoundInterpolatorQuadratic, SparseNoBoundInterpolatorQuadraticWrap,
                               SparseNoBoundQuadraticNames>(
        "SparseNoBoundInterpolatorQuadratic", ("Degree-2 (quadratic), no boundary points:" + sparseDoc).c_str());
    exportConcreteInterpolator<SparseBoundInterpolatorLinear, SparseBoundInterpolatorLinearWrap,
                               SparseBoundLinearNames>(
        "SparseBoundInterpolatorLinear", ("Degree-1 (hat functions), with boundary points:" + sparseDoc).c_str());
    exportConcreteInterpolator<SparseBoundInterpolatorQuadratic, SparseBoundInterpolatorQuadraticWrap,
                               SparseBoundQuadraticNames>(
        "SparseBoundInterpolatorQuadratic", ("Degree-2 (quadratic), with boundary points:" + sparseDoc).c_str());
}

} // namespace python
} // namespace Murvex
