/*
 * Fits and evaluates a piecewise-constant function: a coefficient is the mean of one cell's
 * values, so evaluating it comes down to finding the right cell. The base class checks the input,
 * handles the mean path and calls these overrides once m_simToCell is filled. Fits divide by
 * m_simulPerCell, which updateCellData has to refresh after every change of the cells. At a
 * simulation the cell comes from m_simToCell, at a free point from the meshes.
 */
#include "regression/LocalConstRegression.h"

namespace Murvex {

LocalConstRegression::LocalConstRegression(const Eigen::ArrayXi& nbMesh) : LocalRegression(nbMesh) {}

LocalConstRegression::LocalConstRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                           const Eigen::ArrayXi& nbMesh)
    : LocalRegression(meanOnly, particles, nbMesh) {
    // The base constructor has assigned the cells but cannot reach this class's override while it
    // runs, so the shares are computed here. The mean path has no use for them.
    if (!isOnMeanPath())
        updateCellData();
}

LocalConstRegression::LocalConstRegression(const bool& meanOnly, const Mesh1DVector& mesh1D)
    : LocalRegression(meanOnly, mesh1D) {}

int LocalConstRegression::getNumberOfFunction() const { return isOnMeanPath() ? 1 : m_nbCell; }

void LocalConstRegression::updateCellData() {
    m_simulPerCell = countSimulationsPerCell(m_simToCell, static_cast<int>(m_cellBounds.cols()));
}

Eigen::ArrayXXd LocalConstRegression::fitCells(const Eigen::Ref<const Eigen::ArrayXXd>& values) const {
    Eigen::ArrayXXd sums = sumValuesPerCell(m_simToCell, m_nbCell, values);
    // With 8 simulations, 2 of them in a cell with values 3 and 5, the share is 0.25 and the sum
    // on the same scale is 1, which gives the mean 4. An empty cell divides 0 by 1, not by 0.
    sums.rowwise() /= m_simulPerCell.transpose();
    return sums;
}

Eigen::ArrayXXd LocalConstRegression::fitCellsColumns(const ColumnValues& values) const {
    Eigen::ArrayXXd sums = sumValuesPerCellColumns(m_simToCell, m_nbCell, values);
    sums.rowwise() /= m_simulPerCell.transpose();
    return sums;
}

Eigen::ArrayXd LocalConstRegression::valuesAtSimulations(const Eigen::ArrayXd& coefficients) const {
    return cellValuesAtParticles(m_simToCell, rowView(coefficients)).row(0).transpose();
}

Eigen::ArrayXXd LocalConstRegression::valuesAtSimulationsMultiple(const Eigen::ArrayXXd& coefficients) const {
    return cellValuesAtParticles(m_simToCell, coefficients);
}

Eigen::ArrayXXd LocalConstRegression::valuesAtSimulationRange(const Eigen::ArrayXXd& coefficients, int first, int nb) const {
    return cellValuesAtParticles(m_simToCell, coefficients, first, nb);
}

double LocalConstRegression::valueAtSimulation(const int& isim, const Eigen::ArrayXd& coefficients) const {
    // The cell number is itself the coefficient index; reconstructionASim has already checked isim
    // and the number of coefficients.
    return coefficients(m_simToCell(isim));
}

double LocalConstRegression::valueAtPoint(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const {
    return cellValuesAtPoint(coordinates, m_mesh1D, rowView(coefficients))(0);
}

double LocalConstRegression::valueFromInterpolators(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                                                    const InterpolatorVector& interpolators) const {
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
