#include "regression/GridAndRegressedValue.h"

#include <stdexcept>
#include <utility>

#include "grids/GridChecks.h"
#include "grids/Interpolator.h"
#include "grids/LinearInterpolator.h"
#include "grids/LinearInterpolatorSpectral.h"
#include "regression/CoefficientChecks.h"
#include "regression/ColumnValuesFit.h"

namespace Murvex {

GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid,
                                             const std::shared_ptr<BaseRegression>& condExp)
    : m_grid(grid), m_condExp(condExp) {}

GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<BaseRegression>& condExp) : m_condExp(condExp) {}

GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid,
                                             const std::shared_ptr<BaseRegression>& condExp,
                                             const ColumnValues& values)
    : m_grid(grid), m_condExp(condExp) {
    requireGridAndRegressor();
    const char* where = "GridAndRegressedValue::GridAndRegressedValue";
    requireOneValuePerPoint(*m_grid, values.cols(), where);
    detail::requireValuesOfSimulations(*m_condExp, values.rows(), where);
    Eigen::ArrayXXd coefficients = m_condExp->getCoordBasisFunctionMultipleColumns(values);
    detail::requireFittedCoefficients(*m_condExp, coefficients.transpose(), values.cols(), where);
    setCoefficients(std::move(coefficients));
}

GridAndRegressedValue::GridAndRegressedValue(const ContinuationValue& value)
    : m_grid(value.getGrid()), m_condExp(value.getCondExp()) {
    requireGridAndRegressor();
    setCoefficients(value.getValues());
}

GridAndRegressedValue::GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid,
                                             const std::shared_ptr<BaseRegression>& condExp,
                                             const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators)
    : m_grid(grid), m_condExp(condExp), m_interpolators(interpolators) {
    gatherCoefficients();
}

void GridAndRegressedValue::requireGridAndRegressor() const {
    if (!m_grid)
        throw std::invalid_argument("In GridAndRegressedValue::GridAndRegressedValue: the grid is null");
    if (!m_condExp)
        throw std::invalid_argument("In GridAndRegressedValue::GridAndRegressedValue: the regressor is null");
}

void GridAndRegressedValue::setCoefficients(Eigen::ArrayXXd coefficients) {
    // Row k: coefficient k at every grid point.
    m_interpolators.reserve(coefficients.rows());
    for (Eigen::Index k = 0; k < coefficients.rows(); ++k)
        m_interpolators.push_back(m_grid->createInterpolatorSpectral(coefficients.row(k).transpose()));
    m_coefficients = std::move(coefficients);
    gatherCoefficients();
}

void GridAndRegressedValue::gatherCoefficients() {
    // Locating once is only the same computation when the interpolators
    // interpolate linearly on this grid and the regressor's evaluation from
    // interpolators is its evaluation from the interpolated coefficients, as
    // for the library's regressors (a regressor written in Python keeps its
    // own getAValue).
    const bool sameComputation = [&] {
        if (!m_grid || !m_condExp || m_interpolators.empty() || !dynamic_cast<const ColumnValuesFit*>(m_condExp.get()))
            return false;
        for (const auto& interpolator : m_interpolators) {
            const auto* linear = dynamic_cast<const LinearInterpolatorSpectral*>(interpolator.get());
            if (!linear || !linear->getGrid() || linear->getGrid() != dynamic_cast<const FullGrid*>(m_grid.get()) ||
                linear->getValues().size() != static_cast<Eigen::Index>(m_grid->getNbPoints()))
                return false;
        }
        return true;
    }();
    if (!sameComputation) {
        m_coefficients.resize(0, 0);
        return;
    }
    if (m_coefficients.rows() == static_cast<Eigen::Index>(m_interpolators.size()))
        return;
    m_coefficients.resize(static_cast<Eigen::Index>(m_interpolators.size()), m_grid->getNbPoints());
    for (size_t k = 0; k < m_interpolators.size(); ++k)
        m_coefficients.row(static_cast<Eigen::Index>(k)) =
            static_cast<const LinearInterpolatorSpectral&>(*m_interpolators[k]).getValues().transpose();
}

double GridAndRegressedValue::getValue(const Eigen::ArrayXd& stockPoint, const Eigen::ArrayXd& coordinates) const {
    if (!m_condExp)
        throw std::invalid_argument("In GridAndRegressedValue::getValue: the value has no regressor");
    if (m_interpolators.empty())
        throw std::invalid_argument("In GridAndRegressedValue::getValue: the value has no interpolator");
    // The regressor is shared and may have been rebuilt since: the table is
    // used only while it has a row per coefficient the regressor asks for.
    const Eigen::Index nbCoefficients = m_coefficients.rows();
    if (m_coefficients.size() == 0 ||
        !(nbCoefficients == m_condExp->getNumberOfFunction() || (nbCoefficients == 1 && m_condExp->getMeanOnly())))
        return m_condExp->getAValue(coordinates, stockPoint, m_interpolators);
    // One buffer per thread, reused from call to call.
    thread_local Eigen::ArrayXd coefficients;
    coefficients.resize(m_coefficients.rows());
    const std::shared_ptr<Interpolator> interpolator = m_grid->createInterpolator(stockPoint);
    if (const auto* linear = dynamic_cast<const LinearInterpolator*>(interpolator.get())) {
        // applyVec's sums, into the reused buffer.
        coefficients.setZero();
        for (const auto& [weight, ip] : linear->getWeightAndPoint())
            coefficients += weight * m_coefficients.col(ip);
    } else {
        coefficients = interpolator->applyVec(m_coefficients);
    }
    return m_condExp->getValue(coordinates, coefficients);
}

} // namespace Murvex
