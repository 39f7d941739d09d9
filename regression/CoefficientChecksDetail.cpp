/*
 * Compares the sizes of arrays and indices exchanged with a regressor against what its public
 * interface reports, and throws with the caller's name on a mismatch. A regressor reporting zero
 * simulations or dimension zero has nothing to compare with, so the checks on values, simulation
 * index and coordinates let the input through. The checks on coefficient tables and fitted results
 * apply regardless.
 */
#include "regression/CoefficientChecksDetail.h"

#include <stdexcept>
#include <string>

namespace Murvex {
namespace detail {

// Mean-only counts as one coefficient whatever getNumberOfFunction returns.
int nbCoefficientOf(const BaseRegression& condExp) {
    return condExp.getMeanOnly() ? 1 : condExp.getNumberOfFunction();
}

void requireValuesOfSimulations(const BaseRegression& condExp, Eigen::Index nbRows, const char* where) {
    const int nbSimul = condExp.getNbSimul();
    if (nbSimul > 0)
        BaseRegression::requireValuesPerSimulation(nbRows, nbSimul, where);
}

void requireTableOfRegressor(const BaseRegression& condExp, Eigen::Index nbRows, const char* where) {
    // In mean-only mode one row or more is enough, so a table of 4 rows still passes; otherwise
    // the row count must match exactly.
    if (!condExp.takesCoefficients(nbRows, condExp.getMeanOnly()))
        throw std::invalid_argument(std::string("In ") + where + ": the coefficient table has " +
                                    std::to_string(nbRows) + " rows, the regressor has " +
                                    std::to_string(condExp.getNumberOfFunction()) + " functions");
}

void requireCoordinatesOfRegressor(const BaseRegression& condExp, Eigen::Index nbCoordinates, const char* where) {
    const int nbDim = condExp.getDimension();
    if (nbDim > 0)
        BaseRegression::requireCoordinatesPerDimension(nbCoordinates, nbDim, where);
}

void requireSimulationOfRegressor(const BaseRegression& condExp, int isim, const char* where) {
    const int nbSimul = condExp.getNbSimul();
    // With 50 simulations, 0 to 49 pass, while -1 and 50 throw.
    if (nbSimul > 0 && (isim < 0 || isim >= nbSimul))
        throw std::out_of_range(std::string("In ") + where + ": simulation " + std::to_string(isim) +
                                ", the regressor has " + std::to_string(nbSimul) + " simulations");
}

void requireFittedCoefficients(const BaseRegression& condExp, const Eigen::ArrayXXd& fitted, Eigen::Index nbPoints,
                               const char* where) {
    const int nbCoefficient = nbCoefficientOf(condExp);
    // Both sizes must match exactly, even in mean-only mode. For 3 points and 4 coefficients, a
    // transposed 4 x 3 result is refused.
    if (fitted.rows() != nbPoints || fitted.cols() != nbCoefficient)
        throw std::invalid_argument(std::string("In ") + where + ": getCoordBasisFunctionMultiple gave " +
                                    std::to_string(fitted.rows()) + " x " + std::to_string(fitted.cols()) +
                                    " coefficients, expected " + std::to_string(nbPoints) + " x " +
                                    std::to_string(nbCoefficient) + " (functions x coefficients)");
}

} // namespace detail
} // namespace Murvex
