#include "regression/LocalConstRegression.h"

namespace Murvex {

LocalConstRegression::LocalConstRegression(const Eigen::ArrayXi& nbMesh) : LocalRegression(nbMesh) {}

LocalConstRegression::LocalConstRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                           const Eigen::ArrayXi& nbMesh)
    : LocalRegression(meanOnly, particles, nbMesh) {
    if (!isOnMeanPath())
        m_simulPerCell = countSimulationsPerCell(m_simToCell, static_cast<int>(m_cellBounds.cols()));
}

LocalConstRegression::LocalConstRegression(const bool& meanOnly, const Mesh1DVector& mesh1D)
    : LocalRegression(meanOnly, mesh1D) {}

int LocalConstRegression::getNumberOfFunction() const { return isOnMeanPath() ? 1 : m_nbCell; }

void LocalConstRegression::updateSimulations(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles) {
    setFlagAndParticles(meanOnly, particles);
    rebuildCells("LocalConstRegression::updateSimulations");
    if (!isOnMeanPath())
        m_simulPerCell = countSimulationsPerCell(m_simToCell, static_cast<int>(m_cellBounds.cols()));
}

Eigen::ArrayXXd LocalConstRegression::fit(const Eigen::Ref<const Eigen::ArrayXXd>& values, const char* where) const {
    requireParticles(where);
    Eigen::ArrayXXd sums = sumValuesPerCell(m_simToCell, m_nbCell, values);
    sums.rowwise() /= m_simulPerCell.transpose();
    return sums;
}

Eigen::ArrayXd LocalConstRegression::getCoordBasisFunction(const Eigen::ArrayXd& values) const {
    if (isOnMeanPath())
        return meanCoordBasisFunction(values);
    return fit(rowView(values), "LocalConstRegression::getCoordBasisFunction").row(0).transpose();
}

Eigen::ArrayXXd LocalConstRegression::getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const {
    if (isOnMeanPath())
        return meanCoordBasisFunctionMultiple(values);
    return fit(values, "LocalConstRegression::getCoordBasisFunctionMultiple");
}

Eigen::ArrayXd LocalConstRegression::getAllSimulations(const Eigen::ArrayXd& values) const {
    if (isOnMeanPath())
        return meanAllSimulations(values);
    return cellValuesAtParticles(m_simToCell, fit(rowView(values), "LocalConstRegression::getAllSimulations"))
        .row(0)
        .transpose();
}

Eigen::ArrayXXd LocalConstRegression::getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const {
    if (isOnMeanPath())
        return meanAllSimulationsMultiple(values);
    return cellValuesAtParticles(m_simToCell, fit(values, "LocalConstRegression::getAllSimulationsMultiple"));
}

Eigen::ArrayXd LocalConstRegression::reconstruction(const Eigen::ArrayXd& coefficients) const {
    if (isOnMeanPath())
        return meanReconstruction(coefficients, static_cast<int>(m_simToCell.size()));
    requireParticles("LocalConstRegression::reconstruction");
    return cellValuesAtParticles(m_simToCell, rowView(coefficients)).row(0).transpose();
}

Eigen::ArrayXXd LocalConstRegression::reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const {
    if (isOnMeanPath())
        return meanReconstructionMultiple(coefficients, static_cast<int>(m_simToCell.size()));
    requireParticles("LocalConstRegression::reconstructionMultiple");
    return cellValuesAtParticles(m_simToCell, coefficients);
}

double LocalConstRegression::reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const {
    if (isOnMeanPath())
        return meanValue(coefficients);
    requireParticles("LocalConstRegression::reconstructionASim");
    return coefficients(m_simToCell(isim));
}

double LocalConstRegression::getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const {
    if (isOnMeanPath())
        return meanValue(coefficients);
    requireMeshes("LocalConstRegression::getValue");
    return cellValuesAtPoint(coordinates, m_mesh1D, rowView(coefficients))(0);
}

double LocalConstRegression::getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                                       const InterpolatorVector& interpolators) const {
    requireInterpolators("LocalConstRegression::getAValue", interpolators);
    if (isOnMeanPath())
        return meanAValue(stockPoint, interpolators);
    requireMeshes("LocalConstRegression::getAValue");
    return applyCellInterpolator(coordinates, stockPoint, interpolators, m_mesh1D);
}

std::shared_ptr<BaseRegression> LocalConstRegression::clone() const {
    return std::make_shared<LocalConstRegression>(*this);
}

Eigen::ArrayXd LocalConstRegression::getCellCoordBasisFunction(const int&, const Eigen::ArrayXd& values) const {
    return meanCoordBasisFunction(values);
}

Eigen::ArrayXXd LocalConstRegression::getCellCoordBasisFunctionMultiple(const int&,
                                                                        const Eigen::ArrayXXd& values) const {
    return meanCoordBasisFunctionMultiple(values);
}

Eigen::ArrayXd LocalConstRegression::getCellValues(const Eigen::ArrayXd&, const int&,
                                                   const Eigen::ArrayXXd& coefficients) const {
    return coefficients.col(0);
}

} // namespace Murvex
