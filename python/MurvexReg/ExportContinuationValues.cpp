/*
 * Registers the Python classes ContinuationValue and GridAndRegressedValue with Boost.Python.
 * Calls that carry a stock point or an interpolator enter through free adapter functions, which
 * compare sizes with the grid or with the stored values before the library runs; array results go
 * back through resultObject. Accessors and load methods are bound directly to the member
 * functions. A failed size check throws std::invalid_argument, which Boost.Python turns into
 * ValueError.
 */
#include <memory>

#include <Eigen/Dense>
#include <boost/python.hpp>

#include "regression/GridAndRegressedValue.h"
#include "python/MurvexReg/ContinuationValueWrap.h"
#include "python/MurvexReg/Exports.h"
#include "grids/GridChecks.h"
#include "python/common/NumpyArrayConverters.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

using GridPtr = std::shared_ptr<SpaceGrid>;
using RegressorPtr = std::shared_ptr<BaseRegression>;

// Sizes are checked against the grid when there is one; the library refuses
// calls that need a missing grid or regressor.

void requireStockPoint(const ContinuationValue& self, const Eigen::ArrayXd& stockPoint, const char* where) {
    // An object built from a regressor alone has no grid, so there is no dimension to compare with
    // and both checks are skipped. The local shared pointer keeps the grid alive while they run.
    if (const GridPtr grid = self.getGrid()) {
        // Emptiness is tested first, so a grid without points is reported as such whatever the
        // length of stockPoint. On a two-dimensional grid, 2 entries then pass the next check and
        // 3 entries throw.
        requireNonEmptyGrid(*grid, where);
        requirePointOfGrid(*grid, stockPoint, where);
    }
}

// The adapters take ContinuationValueWrap because that is the class registered below.
// ContinuationValue is not declared to Python as its base, so a parameter of that type would not
// match the object; requireStockPoint can use it since it is called from C++ alone.
bp::object allSimulationsAtPoint(const ContinuationValueWrap& self, const Eigen::ArrayXd& stockPoint) {
    requireStockPoint(self, stockPoint, "ContinuationValue::getAllSimulations");
    return resultObject(self.getAllSimulations(stockPoint));
}

bp::object allSimulationsWithInterpolator(const ContinuationValueWrap& self, const Interpolator& interpolator) {
    // The interpolator already fixes the stock position, so the grid is not consulted: the stored
    // values must have a column for every point it reads. If the highest index read is 11, at
    // least 12 columns are needed.
    requireValuesForInterpolator(interpolator, self.getValues().cols(), "ContinuationValue::getAllSimulations");
    return resultObject(self.getAllSimulations(interpolator));
}

double aSimulation(const ContinuationValueWrap& self, const int& isim, const Interpolator& interpolator) {
    requireValuesForInterpolator(interpolator, self.getValues().cols(), "ContinuationValue::getASimulation");
    return self.getASimulation(isim, interpolator);
}

double continuationValueAt(const ContinuationValueWrap& self, const Eigen::ArrayXd& stockPoint,
                           const Eigen::ArrayXd& coordinates) {
    requireStockPoint(self, stockPoint, "ContinuationValue::getValue");
    return self.getValue(stockPoint, coordinates);
}

// Serves as a constructor so that the column count is compared with the grid before the regression
// starts: 30 columns on a grid of 31 points throw, and no object is made. A grid of None arrives
// as an empty pointer, which must not be dereferenced, hence the test.
std::shared_ptr<GridAndRegressedValue> makeGridAndRegressedValue(const GridPtr& grid, const RegressorPtr& condExp,
                                                                 const ArrayView& values) {
    if (grid) {
        requireOneValuePerPoint(*grid, values.cols(), "GridAndRegressedValue::GridAndRegressedValue");
    }
    return std::make_shared<GridAndRegressedValue>(grid, condExp, values);
}

double gridAndRegressedValueAt(const GridAndRegressedValue& self, const Eigen::ArrayXd& stockPoint,
                               const Eigen::ArrayXd& coordinates) {
    if (const GridPtr grid = self.getGrid()) {
        requireNonEmptyGrid(*grid, "GridAndRegressedValue::getValue");
        requirePointOfGrid(*grid, stockPoint, "GridAndRegressedValue::getValue");
    }
    return self.getValue(stockPoint, coordinates);
}

} // namespace

void exportContinuationValues() {
    // getAllSimulations is registered twice with the same number of arguments. Boost.Python tries
    // the latest overload first, so an Interpolator goes to allSimulationsWithInterpolator, while
    // a NumPy array fails that conversion and falls through to allSimulationsAtPoint.
    bp::class_<ContinuationValueWrap>(
        "ContinuationValue",
        "Conditional expectations of values known at the points of a stock grid.\n\n"
        "ContinuationValue(grid, regressor, values): values is a (nbSimul x nbPoints) float array, one row per "
        "simulation and one column per grid point; the regression of every column is done at construction. "
        "ContinuationValue(regressor): no grid, for loadForSimulation. Raises ValueError when values has not one "
        "column per grid point.",
        bp::init<const GridPtr&, const RegressorPtr&, const ArrayView&>())
        .def(bp::init<const RegressorPtr&>())
        .def("loadForSimulation", &ContinuationValueWrap::loadForSimulation,
             bp::args("self", "grid", "regressor", "coefficients"),
             "Takes regressed coefficients (getNumberOfFunction() rows, one column per grid point) for evaluation.")
        .def("loadCondExpForSimulation", &ContinuationValueWrap::loadCondExpForSimulation,
             bp::args("self", "regressor"), "Replaces the regressor used to evaluate the coefficients.")
        .def("getAllSimulations", &allSimulationsAtPoint, bp::args("self", "stockPoint"),
             "Conditional expectation at every simulation (nbSimul x 1 float array) at stockPoint (1-D float array "
             "of the grid's dimension), interpolated on the grid.")
        .def("getAllSimulations", &allSimulationsWithInterpolator, bp::args("self", "interpolator"),
             "Conditional expectation at every simulation (nbSimul x 1 float array) interpolated by interpolator "
             "(from grid.createInterpolator).")
        .def("getASimulation", &aSimulation, bp::args("self", "isim", "interpolator"),
             "Conditional expectation (float) of simulation isim (int) interpolated by interpolator.")
        .def("getValue", &continuationValueAt, bp::args("self", "stockPoint", "coordinates"),
             "Conditional expectation (float) at stockPoint (1-D float array of the grid's dimension) and at "
             "coordinates (1-D float array of the particles' dimension).")
        .def("getGrid", &ContinuationValueWrap::getGrid, bp::args("self"), "The stock grid (None when there is none).")
        .def("getCondExp", &ContinuationValueWrap::getCondExp, bp::args("self"), "The regressor.")
        .def("getNbSimul", &ContinuationValueWrap::getNbSimul, bp::args("self"), "Number of simulations (int).")
        .def("getParticles", &ContinuationValueWrap::getParticles, bp::args("self"),
             "The regressor's particles (dimension x nbSimul float array).");

    // no_init leaves out the default constructor, and make_constructor installs the factory as the
    // three-argument __init__. The two shorter forms carry no values to compare, so they go
    // straight to the library; the differing argument counts keep the three apart.
    bp::class_<GridAndRegressedValue>(
        "GridAndRegressedValue",
        "Continuation values stored as regressed coefficients on a stock grid: what the forward simulation reads.\n\n"
        "GridAndRegressedValue(grid, regressor, values): values is (nbSimul x nbPoints), regressed at construction; "
        "GridAndRegressedValue(regressor) and GridAndRegressedValue(grid, regressor) hold no values yet. Raises "
        "ValueError when values has not one column per grid point.",
        bp::no_init)
        .def("__init__", bp::make_constructor(&makeGridAndRegressedValue))
        .def(bp::init<const RegressorPtr&>())
        .def(bp::init<const GridPtr&, const RegressorPtr&>())
        .def("getValue", &gridAndRegressedValueAt, bp::args("self", "stockPoint", "coordinates"),
             "Value (float) at stockPoint (1-D float array of the grid's dimension) and coordinates (1-D float array "
             "of the particles' dimension).")
        .def("getGrid", &GridAndRegressedValue::getGrid, bp::args("self"), "The stock grid (None when there is none).")
        .def("getRegressor", &GridAndRegressedValue::getRegressor, bp::args("self"), "The regressor.");
}

} // namespace python
} // namespace Murvex
