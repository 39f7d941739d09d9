/*
 * Compares the sizes in a bound regression call with those the regressor reports, and throws
 * before the library runs if they differ. The four checks share one pattern: return at once for a
 * regressor written in Python, read the expected size, then throw with the caller's name in the
 * message.
 */
#include "python/MurvexReg/RegressionChecks.h"

#include <stdexcept>
#include <string>

#include "python/MurvexReg/BaseRegressionWrap.h"

namespace Murvex {
namespace python {

namespace {

// The cast gives null unless the object derives from BaseRegressionWrap, so library regressors go
// on to the checks.
bool isWrittenInPython(const BaseRegression& regressor) {
    return dynamic_cast<const BaseRegressionWrap*>(&regressor) != nullptr;
}

[[noreturn]] void refuse(const char* where, const std::string& what) {
    throw std::invalid_argument(std::string("In ") + where + ": " + what);
}

} // namespace

void requireValuesOfRegressor(const BaseRegression& regressor, Eigen::Index nbValues, const char* where) {
    if (isWrittenInPython(regressor)) {
        return;
    }
    // Zero simulations means there is no count to compare with yet, so any length passes on to the
    // library.
    const int nbSimul = regressor.getNbSimul();
    if (nbSimul > 0 && nbValues != nbSimul) {
        refuse(where, std::to_string(nbValues) + " values per function, the regressor has " + std::to_string(nbSimul) +
                          " simulations");
    }
}

void requireCoefficientsOfRegressor(const BaseRegression& regressor, Eigen::Index nbCoefficients, const char* where) {
    if (isWrittenInPython(regressor)) {
        return;
    }
    // Zero gets no exemption here: a regressor with no functions accepts only an empty coefficient
    // array.
    const int nbFunction = regressor.getNumberOfFunction();
    if (nbCoefficients != nbFunction) {
        refuse(where, std::to_string(nbCoefficients) + " coefficients per function, the regressor has " +
                          std::to_string(nbFunction) + " functions");
    }
}

void requireCoordinatesOfRegressor(const BaseRegression& regressor, Eigen::Index nbCoordinates, const char* where) {
    if (isWrittenInPython(regressor)) {
        return;
    }
    const int nbDim = regressor.getDimension();
    if (nbDim > 0 && nbCoordinates != nbDim) {
        refuse(where, std::to_string(nbCoordinates) + " coordinates, the regressor has dimension " +
                          std::to_string(nbDim));
    }
}

void requireSimulationOfRegressor(const BaseRegression& regressor, int isim, const char* where) {
    if (isWrittenInPython(regressor)) {
        return;
    }
    // Numbering starts at 0, so with 1000 simulations 999 passes, while 1000 and -1 throw.
    const int nbSimul = regressor.getNbSimul();
    if (nbSimul > 0 && (isim < 0 || isim >= nbSimul)) {
        throw std::out_of_range(std::string("In ") + where + ": simulation " + std::to_string(isim) +
                                ", the regressor has " + std::to_string(nbSimul) + " simulations");
    }
}

} // namespace python
} // namespace Murvex
