#include "regression/LocalSameSizeConstRegression.h"

namespace Murvex {

LocalSameSizeConstRegression::LocalSameSizeConstRegression(const Eigen::ArrayXd& lowValues,
                                                           const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(false, lowValues, step, nbStep, 1) {}

LocalSameSizeConstRegression::LocalSameSizeConstRegression(const bool& meanOnly, const Eigen::ArrayXd& lowValues,
                                                           const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(meanOnly, lowValues, step, nbStep, 1) {}

LocalSameSizeConstRegression::LocalSameSizeConstRegression(const bool& meanOnly,
                                                           const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                                           const Eigen::ArrayXd& lowValues,
                                                           const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(meanOnly, particles, lowValues, step, nbStep, 1) {
    if (!m_meanOnly)
        updateCellData();
}

std::shared_ptr<BaseRegression> LocalSameSizeConstRegression::clone() const {
    return std::make_shared<LocalSameSizeConstRegression>(*this);
}

void LocalSameSizeConstRegression::updateCellData() {
    m_simulPerCell = Eigen::ArrayXd::Zero(m_nbCell);
    for (const SimAndCell& pair : m_simAndCell)
        m_simulPerCell(pair[1]) += 1.;
    m_simulPerCell = (m_simulPerCell <= 0.).select(1., m_simulPerCell);
}

Eigen::ArrayXXd LocalSameSizeConstRegression::fitCells(const Eigen::Ref<const Eigen::ArrayXXd>& values) const {
    const Eigen::Index nbFunction = values.rows();
    Eigen::ArrayXXd sums = Eigen::ArrayXXd::Zero(nbFunction, m_nbCell);
    for (const SimAndCell& pair : m_simAndCell) {
        const double* value = values.data() + pair[0] * values.outerStride();
        double* sum = sums.data() + pair[1] * nbFunction;
        for (Eigen::Index j = 0; j < nbFunction; ++j)
            sum[j] += value[j];
    }
    sums.rowwise() /= m_simulPerCell.transpose();
    return sums;
}

Eigen::ArrayXXd LocalSameSizeConstRegression::valuesAtSimulations(
    const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) const {
    const Eigen::Index nbFunction = coefficients.rows();
    Eigen::ArrayXXd result = Eigen::ArrayXXd::Zero(nbFunction, m_particles->cols());
    for (const SimAndCell& pair : m_simAndCell) {
        const double* coefficient = coefficients.data() + pair[1] * coefficients.outerStride();
        double* out = result.data() + pair[0] * nbFunction;
        for (Eigen::Index j = 0; j < nbFunction; ++j)
            out[j] = coefficient[j];
    }
    return result;
}

double LocalSameSizeConstRegression::valueAtPoint(const double*, int cell, const Eigen::ArrayXd& coefficients) const {
    return coefficients(cell);
}

double LocalSameSizeConstRegression::valueFromInterpolators(const double*, int cell, const Eigen::ArrayXd& stockPoint,
                                                            const InterpolatorVector& interpolators) const {
    return interpolators[cell]->apply(stockPoint);
}

} // namespace Murvex
