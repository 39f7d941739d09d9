#include "regression/GridAndRegressedValue.h"

#include <stdexcept>

#include "grids/GridChecks.h"
#include "regression/CoefficientChecks.h"

namespace Murvex {

GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid,
                                             const std::shared_ptr<BaseRegression>& condExp)
    : m_grid(grid), m_condExp(condExp) {}

GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<BaseRegression>& condExp) : m_condExp(condExp) {}

GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid,
                                             const std::shared_ptr<BaseRegression>& condExp,
                                             const Eigen::ArrayXXd& values)
    : m_grid(grid), m_condExp(condExp) {
    if (!m_grid)
        throw std::invalid_argument("In GridAndRegressedValue::GridAndRegressedValue: the grid is null");
    if (!m_condExp)
        throw std::invalid_argument("In GridAndRegressedValue::GridAndRegressedValue: the regressor is null");
    const char* where = "GridAndRegressedValue::GridAndRegressedValue";
    requireOneValuePerPoint(*m_grid, values.cols(), where);
    detail::requireValuesOfSimulations(*m_condExp, values.rows(), where);
    // Column k: coefficient k at every grid point.
    const Eigen::ArrayXXd coefficients = m_condExp->getCoordBasisFunctionMultiple(values.transpose());
    detail::requireFittedCoefficients(*m_condExp, coefficients, values.cols(), where);
    m_interpolators.reserve(coefficients.cols());
    for (Eigen::Index k = 0; k < coefficients.cols(); ++k)
        m_interpolators.push_back(m_grid->createInterpolatorSpectral(coefficients.col(k)));
}

GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid,
                                             const std::shared_ptr<BaseRegression>& condExp,
                                             const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators)
    : m_grid(grid), m_condExp(condExp), m_interpolators(interpolators) {}

double GridAndRegressedValue::getValue(const Eigen::ArrayXd& stockPoint, const Eigen::ArrayXd& coordinates) const {
    if (!m_condExp)
        throw std::invalid_argument("In GridAndRegressedValue::getValue: the value has no regressor");
    if (m_interpolators.empty())
        throw std::invalid_argument("In GridAndRegressedValue::getValue: the value has no interpolator");
    return m_condExp->getAValue(coordinates, stockPoint, m_interpolators);
}

} // namespace Murvex
