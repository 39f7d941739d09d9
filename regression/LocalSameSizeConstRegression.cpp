/*
 * Fits one constant per cell by summing the values of the particles paired with it and dividing by
 * their count. The counts are computed from the particle-to-cell pairs and must be refreshed when
 * those pairs change, before the next fit. Reconstruction copies the coefficient of a cell back to
 * its particles, while point evaluation picks the coefficient, or the interpolator, at the cell's
 * index.
 */
#include "regression/LocalSameSizeConstRegression.h"

#include "regression/LocalRegressionBlocksDetail.h"

namespace Murvex {

LocalSameSizeConstRegression::LocalSameSizeConstRegression(const Eigen::ArrayXd& lowValues,
                                                           const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(false, lowValues, step, nbStep, nbEntriesPerCell(lowValues.size())) {}

LocalSameSizeConstRegression::LocalSameSizeConstRegression(const bool& meanOnly, const Eigen::ArrayXd& lowValues,
                                                           const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(meanOnly, lowValues, step, nbStep, nbEntriesPerCell(lowValues.size())) {}

LocalSameSizeConstRegression::LocalSameSizeConstRegression(const bool& meanOnly,
                                                           const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                                           const Eigen::ArrayXd& lowValues,
                                                           const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep)
    : LocalSameSizeRegression(meanOnly, particles, lowValues, step, nbStep, nbEntriesPerCell(lowValues.size())) {
    // The base constructor cannot reach this class's override, as a virtual call made there stops
    // at the base, so the counts are made here once the pairs exist.
    if (!m_meanOnly)
        updateCellData();
}

std::shared_ptr<BaseRegression> LocalSameSizeConstRegression::clone() const {
    return std::make_shared<LocalSameSizeConstRegression>(*this);
}

void LocalSameSizeConstRegression::updateCellData() {
    m_simulPerCell = detail::countPerCell(static_cast<Eigen::Index>(m_simAndCell.size()), m_nbCell,
                                          [&](Eigen::Index i) { return m_simAndCell[i][1]; });
    // An empty cell has sum 0; a count of 1 makes its mean 0 / 1 = 0 instead of the NaN of 0 / 0.
    m_simulPerCell = (m_simulPerCell <= 0.).select(1., m_simulPerCell);
}

Eigen::ArrayXXd LocalSameSizeConstRegression::fitCells(const Eigen::Ref<const Eigen::ArrayXXd>& values) const {
    const Eigen::Index nbFunction = values.rows();
    Eigen::ArrayXXd sums = Eigen::ArrayXXd::Zero(nbFunction, m_nbCell);
    // The distance between columns can exceed the row count when the Ref views a block of a larger
    // table, so offsets use the stride and not nbFunction.
    const Eigen::Index stride = values.outerStride();
    if (nbFunction == 1) {
        for (const SimAndCell& pair : m_simAndCell)
            sums(pair[1]) += values.data()[pair[0] * stride];
    } else {
        for (const SimAndCell& pair : m_simAndCell) {
            const double* value = values.data() + pair[0] * stride;
            double* sum = sums.data() + pair[1] * nbFunction;
            for (Eigen::Index j = 0; j < nbFunction; ++j)
                sum[j] += value[j];
        }
    }
    // Values 2, 4 and 9 in cells 0, 0 and 2 of three give sums 6, 0, 9 and divisors 2, 1, 1, hence
    // the means 3, 0, 9.
    sums.rowwise() /= m_simulPerCell.transpose();
    return sums;
}

void LocalSameSizeConstRegression::valuesAtSimulations(const Eigen::Ref<const Eigen::ArrayXXd>& coefficients,
                                                       double* out) const {
    const Eigen::Index nbFunction = coefficients.rows();
    const Eigen::Index stride = coefficients.outerStride();
    // Results are written per pair, at the particle's index; finish then takes the full particle
    // count, which the pairs alone do not give.
    OutsideZeros result(out, nbFunction);
    if (nbFunction == 1) {
        for (const SimAndCell& pair : m_simAndCell)
            *result.at(pair[0]) = coefficients.data()[pair[1] * stride];
    } else {
        for (const SimAndCell& pair : m_simAndCell) {
            const double* coefficient = coefficients.data() + pair[1] * stride;
            double* entries = result.at(pair[0]);
            for (Eigen::Index j = 0; j < nbFunction; ++j)
                entries[j] = coefficient[j];
        }
    }
    result.finish(m_particles->cols());
}

double LocalSameSizeConstRegression::valueAtPoint(const double*, int cell, const Eigen::ArrayXd& coefficients) const {
    // The point does not matter once its cell is known: the function is constant there.
    return coefficients(cell);
}

double LocalSameSizeConstRegression::valueFromInterpolators(const double*, int cell, const Eigen::ArrayXd& stockPoint,
                                                            const InterpolatorVector& interpolators) const {
    return interpolatorAt(interpolators, cell).apply(stockPoint);
}

} // namespace Murvex
