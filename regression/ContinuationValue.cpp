#include "regression/ContinuationValue.h"

#include <stdexcept>
#include <string>

namespace Murvex {

ContinuationValue::ContinuationValue(const std::shared_ptr<BaseRegression>& condExp) : m_condExp(condExp) {}

ContinuationValue::ContinuationValue(const std::shared_ptr<SpaceGrid>& grid,
                                     const std::shared_ptr<BaseRegression>& condExp, const Eigen::ArrayXXd& values)
    : m_grid(grid), m_condExp(condExp), m_nbSimul(static_cast<int>(values.rows())) {
    regress(values);
}

void ContinuationValue::loadForSimulation(const std::shared_ptr<SpaceGrid>& grid,
                                          const std::shared_ptr<BaseRegression>& condExp,
                                          const Eigen::ArrayXXd& coefficients) {
    m_grid = grid;
    m_condExp = condExp;
    m_values = coefficients;
}

void ContinuationValue::requireCondExp(const char* where) const {
    if (!m_condExp)
        throw std::invalid_argument(std::string("In ") + where + ": the continuation value has no regressor");
}

Eigen::ArrayXd ContinuationValue::coefficientsAt(const Eigen::ArrayXd& stockPoint, const char* where) const {
    if (!m_grid)
        throw std::invalid_argument(std::string("In ") + where + ": the continuation value has no grid");
    requireCondExp(where);
    return m_grid->createInterpolator(stockPoint)->applyVec(m_values);
}

Eigen::ArrayXd ContinuationValue::getAllSimulations(const Eigen::ArrayXd& stockPoint) const {
    return m_condExp->reconstruction(coefficientsAt(stockPoint, "ContinuationValue::getAllSimulations"));
}

Eigen::ArrayXd ContinuationValue::getAllSimulations(const Interpolator& interpolator) const {
    requireCondExp("ContinuationValue::getAllSimulations");
    return m_condExp->reconstruction(interpolator.applyVec(m_values));
}

double ContinuationValue::getASimulation(const int& isim, const Interpolator& interpolator) const {
    requireCondExp("ContinuationValue::getASimulation");
    return m_condExp->reconstructionASim(isim, interpolator.applyVec(m_values));
}

double ContinuationValue::getValue(const Eigen::ArrayXd& stockPoint, const Eigen::ArrayXd& coordinates) const {
    return m_condExp->getValue(coordinates, coefficientsAt(stockPoint, "ContinuationValue::getValue"));
}

std::shared_ptr<Eigen::ArrayXXd> ContinuationValue::getParticles() const {
    requireCondExp("ContinuationValue::getParticles");
    return m_condExp->getParticles();
}

} // namespace Murvex
