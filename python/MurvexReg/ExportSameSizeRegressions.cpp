/*
 * Registers the two regressions on a fixed grid of equal cells through one template, which gives
 * both the same constructors. Their operations are inherited from BaseRegression, whose Python
 * class must exist before exportSameSizeRegressions runs; exportRegressions calls it after that
 * registration. The grid arrays go straight from Python to the library constructors.
 */
#include <memory>

#include <Eigen/Dense>
#include <boost/python.hpp>

#include "regression/LocalSameSizeConstRegression.h"
#include "regression/LocalSameSizeLinearRegression.h"
#include "python/MurvexReg/Exports.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

/// A regression on cells of equal size with its four constructors; the
/// library validates the grid and the particles.
template <typename Regression>
void exportSameSizeRegression(const char* name, const char* doc) {
    // The forms take zero, three, five and four arguments, so the count alone selects one. Only
    // the five-argument form receives particles, and it takes them by shared pointer.
    bp::class_<Regression, std::shared_ptr<Regression>, bp::bases<BaseRegression>>(name, doc, bp::init<>())
        .def(bp::init<const Eigen::ArrayXd&, const Eigen::ArrayXd&, const Eigen::ArrayXi&>())
        .def(bp::init<const bool&, const std::shared_ptr<Eigen::ArrayXXd>&, const Eigen::ArrayXd&,
                      const Eigen::ArrayXd&, const Eigen::ArrayXi&>())
        .def(bp::init<const bool&, const Eigen::ArrayXd&, const Eigen::ArrayXd&, const Eigen::ArrayXi&>());
}

} // namespace

void exportSameSizeRegressions() {
    // For example, lowValues 0, step 0.5 and nbStep 4 in one dimension cover [0, 2): cell 1 is
    // [0.5, 1), and a particle at exactly 2 is outside. In two dimensions, 4 by 3 steps make 12
    // cells with 3 coefficients each, so 36 functions.
    exportSameSizeRegression<LocalSameSizeLinearRegression>(
        "LocalSameSizeLinearRegression",
        "Affine regression in every cell of a fixed grid of cells of equal size.\n\n"
        "LocalSameSizeLinearRegression(), LocalSameSizeLinearRegression(lowValues, step, nbStep), "
        "LocalSameSizeLinearRegression(meanOnly, particles, lowValues, step, nbStep), "
        "LocalSameSizeLinearRegression(meanOnly, lowValues, step, nbStep): lowValues and step are 1-D float arrays "
        "and nbStep a 1-D int32 array, one entry per dimension; in dimension k cell i covers "
        "[lowValues[k] + i step[k], lowValues[k] + (i + 1) step[k]). particles is a (dimension x nbSimul) float "
        "array; with meanOnly true every regression is the plain mean. A particle outside the grid (its upper face "
        "included) takes part in no fit and regresses to 0; so does a point outside the grid. "
        "getNumberOfFunction() is (dimension + 1) per cell. Raises ValueError for arrays of unequal lengths, "
        "nbStep entries below 1, steps not above 0, or particles whose rows differ from the grid's dimension.");
    // A cell needs one coefficient here, its mean, so the same 4 by 3 grid gives 12 functions. The
    // argument order matches the linear class, so the two can be exchanged in a script.
    exportSameSizeRegression<LocalSameSizeConstRegression>(
        "LocalSameSizeConstRegression",
        "Constant regression (the mean of its particles) in every cell of a fixed grid of cells of equal size.\n\n"
        "LocalSameSizeConstRegression(), LocalSameSizeConstRegression(lowValues, step, nbStep), "
        "LocalSameSizeConstRegression(meanOnly, particles, lowValues, step, nbStep), "
        "LocalSameSizeConstRegression(meanOnly, lowValues, step, nbStep): lowValues and step are 1-D float arrays "
        "and nbStep a 1-D int32 array, one entry per dimension; particles is a (dimension x nbSimul) float array; "
        "with meanOnly true every regression is the plain mean. An empty cell, a particle outside the grid and a "
        "point outside it regress to 0. getNumberOfFunction() is the number of cells. Raises ValueError as "
        "LocalSameSizeLinearRegression does.");
}

} // namespace python
} // namespace Murvex
