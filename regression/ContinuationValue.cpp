/*
 * Fits one regression per grid point in a single call and keeps the coefficients as a table, then
 * evaluates by interpolating that table at a stock point and passing the resulting coefficients to
 * the regressor. Construction and loading both end with a pair of tables that must stay in step:
 * the coefficients as given, and their hierarchized copy when the grid is sparse. The evaluations
 * that start from a stock point build an interpolator first, then join the path of those that are
 * handed one. Shapes and null pointers are checked before the regressor or the interpolator is
 * used.
 */
#include "regression/ContinuationValue.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "grids/GridChecks.h"
#include "grids/sparse/SparseSpaceGrid.h"
#include "regression/CoefficientChecksDetail.h"

namespace Murvex {

// A null regressor is accepted here and refused at the first evaluation.
ContinuationValue::ContinuationValue(const std::shared_ptr<BaseRegression>& condExp) : m_condExp(condExp) {}

ContinuationValue::ContinuationValue(const std::shared_ptr<SpaceGrid>& grid,
                                     const std::shared_ptr<BaseRegression>& condExp, const ColumnValues& values)
    : m_grid(grid), m_condExp(condExp), m_nbSimul(static_cast<int>(values.rows())) {
    const char* where = "ContinuationValue::ContinuationValue";
    requireCondExp(where);
    // A null grid is allowed: the fit still runs, and only evaluations from a stock point, which
    // must build an interpolator, then throw.
    if (m_grid) {
        requireOneValuePerPoint(*m_grid, values.cols(), where);
    }
    regress(values);
    // Must follow the regression, since it reads the table just filled.
    m_surplus = surplusOf(m_grid, m_values);
}

Eigen::ArrayXXd ContinuationValue::surplusOf(const std::shared_ptr<SpaceGrid>& grid, const Eigen::ArrayXXd& table) {
    // A sparse grid interpolates hierarchical values, not the values at its points.
    const auto* sparse = dynamic_cast<const SparseSpaceGrid*>(grid.get());
    // An empty result makes interpolatedTable() fall back to the plain table. With a null grid the
    // cast gives null, so that case ends here too. A 3 x 50 table on a sparse grid of 50 points
    // goes on to give a 3 x 50 surplus.
    if (sparse == nullptr || table.size() == 0 || static_cast<size_t>(table.cols()) != sparse->getNbPoints())
        return Eigen::ArrayXXd();
    // Hierarchizing overwrites its argument, so it works on a copy: the plain table is still what
    // getValues() returns.
    Eigen::ArrayXXd surplus = table;
    sparse->toHierarchizeVec(surplus);
    return surplus;
}

void ContinuationValue::regress(const ColumnValues& values) {
    const char* where = "ContinuationValue::ContinuationValue";
    requireCondExp(where);
    detail::requireValuesOfSimulations(*m_condExp, values.rows(), where);
    m_values = m_condExp->getCoordBasisFunctionMultipleColumns(values);
    // The check wants one row per function while the table has one column per function, hence the
    // transpose. With 4 coefficients and 10 grid points, the 4 x 10 table is checked as 10 x 4.
    detail::requireFittedCoefficients(*m_condExp, m_values.transpose(), values.cols(), where);
}

void ContinuationValue::loadForSimulation(const std::shared_ptr<SpaceGrid>& grid,
                                          const std::shared_ptr<BaseRegression>& condExp,
                                          const Eigen::ArrayXXd& coefficients) {
    const char* where = "ContinuationValue::loadForSimulation";
    if (grid) {
        requireOneValuePerPoint(*grid, coefficients.cols(), where);
    }
    if (condExp) {
        detail::requireTableOfRegressor(*condExp, coefficients.rows(), where);
    }
    // Computed into a local before any member is assigned, so that a refused argument leaves the
    // old grid, regressor and tables together.
    Eigen::ArrayXXd surplus = surplusOf(grid, coefficients);
    m_grid = grid;
    m_condExp = condExp;
    m_values = coefficients;
    m_surplus = std::move(surplus);
}

void ContinuationValue::loadCondExpForSimulation(const std::shared_ptr<BaseRegression>& condExp) {
    // With an empty table there are no rows to compare, so any regressor is taken; a null one is
    // stored unchecked. The surplus needs no update, as it depends on the grid and the table only.
    if (condExp && m_values.size() > 0) {
        detail::requireTableOfRegressor(*condExp, m_values.rows(), "ContinuationValue::loadCondExpForSimulation");
    }
    m_condExp = condExp;
}

void ContinuationValue::requireCondExp(const char* where) const {
    if (!m_condExp)
        throw std::invalid_argument(std::string("In ") + where + ": the continuation value has no regressor");
}

Eigen::ArrayXd ContinuationValue::coefficientsAt(const Eigen::ArrayXd& stockPoint, const char* where) const {
    if (!m_grid)
        throw std::invalid_argument(std::string("In ") + where + ": the continuation value has no grid");
    // Checked again in coefficientsFrom; doing it here reports a missing regressor ahead of any
    // complaint about the point.
    requireCondExp(where);
    requireNonEmptyGrid(*m_grid, where);
    requirePointOfGrid(*m_grid, stockPoint, where);
    const std::shared_ptr<Interpolator> interpolator = m_grid->createInterpolator(stockPoint);
    if (!interpolator)
        throw std::invalid_argument(std::string("In ") + where + ": the grid's createInterpolator gave no interpolator");
    return coefficientsFrom(*interpolator, where);
}

Eigen::ArrayXd ContinuationValue::coefficientsFrom(const Interpolator& interpolator, const char* where) const {
    requireCondExp(where);
    // Also refuses the table of a continuation value made from a regressor alone.
    detail::requireTableOfRegressor(*m_condExp, m_values.rows(), where);
    // Either table has the same shape, so the checks against the rows of m_values hold for both.
    const Eigen::ArrayXXd& table = interpolatedTable();
    requireValuesForInterpolator(interpolator, table.cols(), where);
    Eigen::ArrayXd coefficients = interpolator.applyVec(table);
    // One interpolated value is due per row: a table of 4 rows must give 4 coefficients, whatever
    // its number of grid points.
    if (coefficients.size() != m_values.rows())
        throw std::invalid_argument(std::string("In ") + where + ": the interpolator's applyVec gave " +
                                    std::to_string(coefficients.size()) + " values for " +
                                    std::to_string(m_values.rows()) + " coefficients");
    return coefficients;
}

Eigen::ArrayXd ContinuationValue::getAllSimulations(const Eigen::ArrayXd& stockPoint) const {
    const Eigen::ArrayXd coefficients = coefficientsAt(stockPoint, "ContinuationValue::getAllSimulations");
    return m_condExp->reconstruction(coefficients);
}

Eigen::ArrayXd ContinuationValue::getAllSimulations(const Interpolator& interpolator) const {
    const Eigen::ArrayXd coefficients = coefficientsFrom(interpolator, "ContinuationValue::getAllSimulations");
    return m_condExp->reconstruction(coefficients);
}

double ContinuationValue::getASimulation(const int& isim, const Interpolator& interpolator) const {
    const Eigen::ArrayXd coefficients = coefficientsFrom(interpolator, "ContinuationValue::getASimulation");
    // Comes after coefficientsFrom, which has already thrown if the regressor is null, so the
    // dereference is valid.
    detail::requireSimulationOfRegressor(*m_condExp, isim, "ContinuationValue::getASimulation");
    return m_condExp->reconstructionASim(isim, coefficients);
}

double ContinuationValue::getValue(const Eigen::ArrayXd& stockPoint, const Eigen::ArrayXd& coordinates) const {
    const Eigen::ArrayXd coefficients = coefficientsAt(stockPoint, "ContinuationValue::getValue");
    detail::requireCoordinatesOfRegressor(*m_condExp, coordinates.size(), "ContinuationValue::getValue");
    return m_condExp->getValue(coordinates, coefficients);
}

std::shared_ptr<Eigen::ArrayXXd> ContinuationValue::getParticles() const {
    // Turns a null regressor into an exception instead of a null dereference.
    requireCondExp("ContinuationValue::getParticles");
    return m_condExp->getParticles();
}

} // namespace Murvex
