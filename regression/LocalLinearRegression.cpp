/*
 * Regresses values on one affine function per cell, with a constant and one slope per dimension.
 * `updateCellData` prepares and factors a small linear system for each cell, and the fits then
 * only build second members and solve. The factors, `m_simToCell` and the cell lists must describe
 * the same assignment of simulations, so whatever moves simulations has to refresh them before the
 * next fit. `getAllSimulationsConvex` does this in a loop, alternating fits with reassignments.
 */
#include "regression/LocalLinearRegression.h"

#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace Murvex {

LocalLinearRegression::LocalLinearRegression(const Eigen::ArrayXi& nbMesh) : LocalRegression(nbMesh) {}

LocalLinearRegression::LocalLinearRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                             const Eigen::ArrayXi& nbMesh)
    : LocalRegression(meanOnly, particles, nbMesh) {
    // Called from this body because a virtual call made while the base is being constructed would
    // not reach this override.
    if (!isOnMeanPath())
        updateCellData();
}

LocalLinearRegression::LocalLinearRegression(const bool& meanOnly, const Mesh1DVector& mesh1D)
    : LocalRegression(meanOnly, mesh1D) {}

void LocalLinearRegression::updateCellData() {
    // Number of coefficients per cell: two dimensions give p = 3, hence 9 matrix entries and 3
    // diagonal entries for each cell.
    const Eigen::Index p = m_nbMesh.size() + 1;
    if (!hasParticles()) {
        // Nothing to fit; the fits refuse to run without particles.
        m_cellMatrices = Eigen::ArrayXXd::Zero(p * p, m_cellBounds.cols());
        m_factorDiagonal = Eigen::ArrayXXd::Zero(p, m_cellBounds.cols());
        return;
    }
    m_cellMatrices = buildCellMatrices(*m_particles, m_simToCell, m_cellBounds);
    Eigen::Array<bool, Eigen::Dynamic, 1> singular;
    // The solves take the matrices and the diagonal as a pair, so both are renewed together
    // whenever the assignment changes.
    choleskyOfCellMatrices(m_cellMatrices, m_factorDiagonal, singular);
}

int LocalLinearRegression::getNumberOfFunction() const {
    // With 12 cells in two dimensions this gives 12 * 3 = 36 coefficients.
    return isOnMeanPath() ? 1 : m_nbCell * static_cast<int>(m_nbMesh.size() + 1);
}

Eigen::ArrayXXd LocalLinearRegression::fitCells(const Eigen::Ref<const Eigen::ArrayXXd>& values) const {
    // The factors do not depend on the values, so fitting again on the same cells costs only new
    // second members and the solves.
    return solveCellSystemsMultiple(m_cellMatrices, m_factorDiagonal,
                                    buildCellSecondMembers(*m_particles, m_simToCell, m_cellBounds, values, cellLists()));
}

Eigen::ArrayXXd LocalLinearRegression::fitCellsColumns(const ColumnValues& values) const {
    return solveCellSystemsMultiple(m_cellMatrices, m_factorDiagonal,
                                    buildCellSecondMembersColumns(*m_particles, m_simToCell, m_cellBounds, values, cellLists()));
}

Eigen::ArrayXd LocalLinearRegression::valuesAtSimulations(const Eigen::ArrayXd& coefficients) const {
    return linearValuesAtSimulations(*m_particles, m_simToCell, m_cellBounds, coefficients);
}

Eigen::ArrayXXd LocalLinearRegression::valuesAtSimulationsMultiple(const Eigen::ArrayXXd& coefficients) const {
    return reconstructOnCells(*m_particles, m_simToCell, m_cellBounds, coefficients);
}

Eigen::ArrayXXd LocalLinearRegression::valuesAtSimulationRange(const Eigen::ArrayXXd& coefficients, int first, int nb) const {
    return reconstructOnCells(*m_particles, m_simToCell, m_cellBounds, coefficients, first, nb);
}

double LocalLinearRegression::valueAtSimulation(const int& isim, const Eigen::ArrayXd& coefficients) const {
    return linearValueAtSimulation(isim, *m_particles, m_simToCell, m_cellBounds, coefficients);
}

double LocalLinearRegression::valueAtPoint(const Eigen::ArrayXd& coordinates,
                                           const Eigen::ArrayXd& coefficients) const {
    // The vector is viewed as a table of one row, hence the single result at index 0. The cell
    // comes from the meshes rather than from `m_simToCell`, so the point need not be a simulation.
    return linearValuesAtPoint(coordinates, m_mesh1D, rowView(coefficients))(0);
}

double LocalLinearRegression::valueFromInterpolators(const Eigen::ArrayXd& coordinates,
                                                     const Eigen::ArrayXd& stockPoint,
                                                     const InterpolatorVector& interpolators) const {
    return applyCellInterpolatorsLinear(coordinates, stockPoint, interpolators, m_mesh1D);
}

std::shared_ptr<BaseRegression> LocalLinearRegression::clone() const {
    return std::make_shared<LocalLinearRegression>(*this);
}

Eigen::ArrayXd LocalLinearRegression::getCellCoordBasisFunction(const int& cell, const Eigen::ArrayXd& values) const {
    if (isOnMeanPath())
        return meanCoordBasisFunction(values);
    // Same view as a one-row table, so this fit and the multiple one share a single computation.
    return getCellCoordBasisFunctionMultiple(cell, rowView(values)).row(0).transpose();
}

Eigen::ArrayXXd LocalLinearRegression::getCellCoordBasisFunctionMultiple(const int& cell,
                                                                         const Eigen::ArrayXXd& values) const {
    if (isOnMeanPath())
        return meanCoordBasisFunctionMultiple(values);
    requireSimulations("getCellCoordBasisFunctionMultiple");
    const CellSimulations simulations = getSimulationsOfCell(cell);
    const OneCellBounds bounds = m_cellBounds.col(cell);
    // The divisor is the number of all simulations, not of those in the cell: 1000 even if the
    // cell holds 50. It has to match the scaling of the cell matrices, otherwise the coefficients
    // come out multiplied by the ratio.
    const Eigen::ArrayXXd secondMember = buildOneCellSecondMember(*m_particles, simulations, bounds, values) /
                                         static_cast<double>(m_particles->cols());
    Eigen::ArrayXXd coefficients(values.rows(), secondMember.cols());
    // One row per set of values, each solved with the same factors of this cell.
    for (Eigen::Index j = 0; j < values.rows(); ++j)
        coefficients.row(j) =
            solveOneCellSystem(cell, m_cellMatrices, m_factorDiagonal, secondMember.row(j).transpose()).transpose();
    return coefficients;
}

Eigen::ArrayXd LocalLinearRegression::getCellValues(const Eigen::ArrayXd& point, const int& cell,
                                                    const Eigen::ArrayXXd& coefficients) const {
    // On the mean path the single coefficient per row is the value, so neither the point nor the
    // cell is looked at.
    if (isOnMeanPath())
        return coefficients.col(0);
    requireCells("getCellValues");
    // With 12 cells, 0 to 11 are accepted. The check precedes the column access below, which would
    // otherwise read outside the bounds.
    if (cell < 0 || cell >= m_nbCell)
        throw std::out_of_range("In LocalLinearRegression::getCellValues: cell " + std::to_string(cell) +
                                " outside [0, " + std::to_string(m_nbCell) + ")");
    const OneCellBounds bounds = m_cellBounds.col(cell);
    return linearValuesInCell(point, bounds, coefficients);
}

// Moves each simulation to the cell whose affine function, extended beyond that cell, is the
// largest at its position, as a convex piecewise affine function is the maximum of its pieces.
// Only row 0 of `coefficients` is read, and the bounds stay unchanged, so a simulation may end
// outside those of its new cell.
void LocalLinearRegression::reassignToMaxCell(const Eigen::ArrayXXd& coefficients) {
    const int nbDim = static_cast<int>(m_particles->rows());
    const int p = nbDim + 1;
    const Eigen::Index nbCell = m_cellBounds.cols();
    const double* coefficient = coefficients.data();
    const Eigen::Index rowStride = coefficients.rows();
    for (Eigen::Index is = 0; is < m_particles->cols(); ++is) {
        const double* x = m_particles->data() + is * nbDim;
        // Minus infinity lets any finite value win; a value that does not
        // compare (NaN everywhere) keeps the simulation in its cell.
        double best = -std::numeric_limits<double>::infinity();
        for (Eigen::Index c = 0; c < nbCell; ++c) {
            const std::array<double, 2>* bounds = m_cellBounds.data() + c * nbDim;
            // Storage is column-major, so going from one coefficient to the next skips a whole
            // column. In two dimensions, cell 4 has its constant in column 12 and its slopes in
            // columns 13 and 14.
            double value = coefficient[c * p * rowStride];
            for (int id = 0; id < nbDim; ++id)
                value += coefficient[(c * p + id + 1) * rowStride] *
                         localCoordinate(x[id], bounds[id][0], bounds[id][1]);
            // The comparison is strict, so a tie goes to the lowest cell: values 1.5, 2 and 2
            // select cell 1.
            if (value > best) {
                best = value;
                m_simToCell(is) = static_cast<int>(c);
            }
        }
    }
}

// Not a pure evaluation: the new assignment and its factors stay in the object and serve later
// fits. With a limit of 0 the loop is skipped and the ordinary fit is returned.
Eigen::ArrayXd LocalLinearRegression::getAllSimulationsConvex(const Eigen::ArrayXd& values, const int& iterationLimit) {
    requireValues("getAllSimulationsConvex", values.size());
    if (isOnMeanPath())
        return meanAllSimulations(values);
    Eigen::ArrayXi previous = m_simToCell;
    const Eigen::Map<const Eigen::ArrayXXd> row = rowView(values);
    Eigen::ArrayXXd coefficients = fitCells(row);
    for (int iteration = 0; iteration < iterationLimit; ++iteration) {
        reassignToMaxCell(coefficients);
        long long change = 0;
        // Absolute differences keep opposite moves from cancelling: one simulation going from cell
        // 2 to 3 and another from 3 to 2 count 2, not 0. The sum is zero only if no simulation
        // moved.
        for (Eigen::Index is = 0; is < m_simToCell.size(); ++is)
            change += std::llabs(static_cast<long long>(previous(is)) - m_simToCell(is));
        if (change > 0) {
            // Matrices and lists are both rebuilt before the fit, which reads them along with the
            // new `m_simToCell`.
            updateCellData();
            fillCellLists();
            coefficients = fitCells(row);
        }
        previous = m_simToCell;
        if (change == 0)
            break;
    }
    // At either exit the coefficients belong to the current assignment: a move was followed by a
    // new fit, and without one the last fit still holds.
    return linearValuesAtSimulations(*m_particles, m_simToCell, m_cellBounds, coefficients.row(0).transpose());
}

} // namespace Murvex
