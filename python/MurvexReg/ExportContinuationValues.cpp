#include <memory>

#include <Eigen/Dense>
#include <boost/python.hpp>

#include "regression/GridAndRegressedValue.h"
#include "python/MurvexReg/ContinuationValueWrap.h"
#include "python/MurvexReg/Exports.h"
#include "python/MurvexReg/RegressionChecks.h"
#include "python/common/ArgumentChecks.h"

namespace bp = boost::python;

namespace Murvex {
namespace python {

namespace {

using GridPtr = std::shared_ptr<SpaceGrid>;
using RegressorPtr = std::shared_ptr<BaseRegression>;

// Sizes are checked against the grid when there is one; the library refuses
// calls that need a missing grid or regressor.

void loadForSimulation(ContinuationValueWrap& self, const GridPtr& grid, const RegressorPtr& condExp,
                       const Eigen::ArrayXXd& coefficients) {
    if (grid) {
        requireOneValuePerPoint(*grid, coefficients.cols(), "ContinuationValue::loadForSimulation");
    }
    self.loadForSimulation(grid, condExp, coefficients);
}

void requireStockPoint(const ContinuationValue& self, const Eigen::ArrayXd& stockPoint, const char* where) {
    if (const GridPtr grid = self.getGrid()) {
        requireNonEmptyGrid(*grid, where);
        requirePointOfGrid(*grid, stockPoint, where);
    }
}

Eigen::ArrayXd allSimulationsAtPoint(const ContinuationValueWrap& self, const Eigen::ArrayXd& stockPoint) {
    requireStockPoint(self, stockPoint, "ContinuationValue::getAllSimulations");
    return self.getAllSimulations(stockPoint);
}

Eigen::ArrayXd allSimulationsWithInterpolator(const ContinuationValueWrap& self, const Interpolator& interpolator) {
    requireValuesForInterpolator(interpolator, self.getValues().cols(), "ContinuationValue::getAllSimulations");
    return self.getAllSimulations(interpolator);
}

double aSimulation(const ContinuationValueWrap& self, const int& isim, const Interpolator& interpolator) {
    requireValuesForInterpolator(interpolator, self.getValues().cols(), "ContinuationValue::getASimulation");
    if (const RegressorPtr condExp = self.getCondExp()) {
        requireSimulationOfRegressor(*condExp, isim, "ContinuationValue::getASimulation");
    }
    return self.getASimulation(isim, interpolator);
}

double continuationValueAt(const ContinuationValueWrap& self, const Eigen::ArrayXd& stockPoint,
                           const Eigen::ArrayXd& coordinates) {
    requireStockPoint(self, stockPoint, "ContinuationValue::getValue");
    if (const RegressorPtr condExp = self.getCondExp()) {
        requireCoordinatesOfRegressor(*condExp, coordinates.size(), "ContinuationValue::getValue");
    }
    return self.getValue(stockPoint, coordinates);
}

std::shared_ptr<GridAndRegressedValue> makeGridAndRegressedValue(const GridPtr& grid, const RegressorPtr& condExp,
                                                                 const Eigen::ArrayXXd& values) {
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
    if (const RegressorPtr condExp = self.getRegressor()) {
        requireCoordinatesOfRegressor(*condExp, coordinates.size(), "GridAndRegressedValue::getValue");
    }
    return self.getValue(stockPoint, coordinates);
}

} // namespace

void exportContinuationValues() {
    bp::class_<ContinuationValueWrap>(
        "ContinuationValue",
        "Conditional expectations of values known at grid points: (grid, regressor, values with one row per "
        "simulation and one column per grid point), (regressor).",
        bp::init<const GridPtr&, const RegressorPtr&, const Eigen::ArrayXXd&>())
        .def(bp::init<const RegressorPtr&>())
        .def("loadForSimulation", &loadForSimulation)
        .def("loadCondExpForSimulation", &ContinuationValueWrap::loadCondExpForSimulation)
        .def("getAllSimulations", &allSimulationsAtPoint)
        .def("getAllSimulations", &allSimulationsWithInterpolator)
        .def("getASimulation", &aSimulation)
        .def("getValue", &continuationValueAt)
        .def("getGrid", &ContinuationValueWrap::getGrid)
        .def("getCondExp", &ContinuationValueWrap::getCondExp)
        .def("getNbSimul", &ContinuationValueWrap::getNbSimul)
        .def("getParticles", &ContinuationValueWrap::getParticles);

    bp::class_<GridAndRegressedValue>(
        "GridAndRegressedValue",
        "Continuation values as functions on a grid: (grid, regressor, values), (regressor), (grid, regressor).",
        bp::no_init)
        .def("__init__", bp::make_constructor(&makeGridAndRegressedValue))
        .def(bp::init<const RegressorPtr&>())
        .def(bp::init<const GridPtr&, const RegressorPtr&>())
        .def("getValue", &gridAndRegressedValueAt)
        .def("getGrid", &GridAndRegressedValue::getGrid)
        .def("getRegressor", &GridAndRegressedValue::getRegressor);
}

} // namespace python
} // namespace Murvex
