/*
 * Keeps the state common to all regressors, which is the mean-only flag and the shared particle
 * array, along with size checks and the plain-mean arithmetic; the fits themselves are left to
 * derived classes. Whichever constructor runs, the particle pointer ends up non-null, and the size
 * queries rely on that. The two default operations, range reconstruction and column fit, go back
 * through the virtual multiple operations, so a derived class gets both by implementing those. The
 * mean helpers do not check sizes, so their callers have to do it first.
 */
#include "regression/BaseRegression.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "regression/ColumnValuesFit.h"
#include "regression/LocalRegressionBlocksDetail.h"

namespace Murvex {

BaseRegression::BaseRegression() : m_meanOnly(false), m_particles(std::make_shared<Eigen::ArrayXXd>()) {}

BaseRegression::BaseRegression(const bool& meanOnly)
    : m_meanOnly(meanOnly), m_particles(std::make_shared<Eigen::ArrayXXd>()) {}

BaseRegression::BaseRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles)
    : m_meanOnly(false) {
    // The initializer list only gives the flag a provisional value; both members get their final
    // values here, where a null pointer is turned into an empty array.
    setFlagAndParticles(meanOnly, particles);
}

BaseRegression::BaseRegression(const BaseRegression& other) : m_meanOnly(false) {
    // The particles are asked of the source through a virtual call, so a class that overrides
    // getParticles decides which array is shared. Both objects then refer to the same array.
    setFlagAndParticles(other.m_meanOnly, other.getParticles());
}

void BaseRegression::setFlagAndParticles(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles) {
    m_meanOnly = meanOnly;
    // A null pointer would be dereferenced by every particle query; an empty
    // array says "no particles" without that risk.
    m_particles = particles ? particles : std::make_shared<Eigen::ArrayXXd>();
}

void BaseRegression::requireParticles(const char* where) const {
    // Counts columns, not elements: an array of 0 rows and 5 columns passes here, although
    // getParticleOfSimulation returns an empty array for it.
    if (!hasParticles())
        throw std::invalid_argument(std::string("In ") + where + ": the regressor has no particles");
}

void BaseRegression::checkSimulationRange(int firstSimul, int nbSimul, Eigen::Index nbTotal, const char* where) {
    // The bound is written as a subtraction in Eigen::Index because firstSimul + nbSimul could
    // overflow an int. With 10 simulations, first 8 and count 3 fail since 8 > 7, while first 10
    // and count 0 pass as an empty range.
    if (firstSimul < 0 || nbSimul < 0 || firstSimul > nbTotal - nbSimul)
        throw std::out_of_range(std::string("In ") + where + ": simulations " + std::to_string(firstSimul) + " to " +
                                std::to_string(static_cast<long long>(firstSimul) + nbSimul) + " are outside [0, " +
                                std::to_string(nbTotal) + ")");
}

namespace {

std::string callerName(const char* where, const char* method) {
    return method ? std::string(where) + "::" + method : std::string(where);
}

} // namespace

bool BaseRegression::takesCoefficients(Eigen::Index nbCoefficients, bool onMeanPath) const {
    // The mean path reads coefficient 0 only, so a table fitted before the
    // regressor turned mean-only still reads as its first coefficients.
    return onMeanPath ? nbCoefficients >= 1 : nbCoefficients == getNumberOfFunction();
}

void BaseRegression::requireValuesPerSimulation(Eigen::Index nbValues, Eigen::Index nbSimul, const char* where,
                                                const char* method) {
    if (nbValues != nbSimul)
        throw std::invalid_argument("In " + callerName(where, method) + ": " + std::to_string(nbValues) +
                                    " values per function, the regressor has " + std::to_string(nbSimul) +
                                    " simulations");
}

void BaseRegression::requireCoefficientsPerFunction(Eigen::Index nbCoefficients, bool onMeanPath, const char* where,
                                                    const char* method) const {
    if (takesCoefficients(nbCoefficients, onMeanPath))
        return;
    throw std::invalid_argument("In " + callerName(where, method) + ": " + std::to_string(nbCoefficients) +
                                " coefficients per function, " +
                                (onMeanPath ? std::string("the mean needs one")
                                            : "the regressor has " + std::to_string(getNumberOfFunction()) +
                                                  " functions"));
}

void BaseRegression::requireCoordinatesPerDimension(Eigen::Index nbCoordinates, Eigen::Index dimension,
                                                    const char* where, const char* method) {
    if (nbCoordinates != dimension)
        throw std::invalid_argument("In " + callerName(where, method) + ": " + std::to_string(nbCoordinates) +
                                    " coordinates, the regressor has dimension " + std::to_string(dimension));
}

void BaseRegression::requireFiniteParticles(const Eigen::ArrayXXd& particles, const std::string& where) {
    // Blocks fixed by the size: the first bad entry found does not depend on
    // the number of threads.
    const detail::SimulationBlocks blocks(particles.size());
    // One slot per block, with -1 for no bad entry, so blocks running at the same time write to
    // different elements and need no lock.
    std::vector<Eigen::Index> first(static_cast<size_t>(blocks.size()), -1);
    const double* x = particles.data();
    blocks.run([&](Eigen::Index block, Eigen::Index begin, Eigen::Index end) {
        for (Eigen::Index i = begin; i < end; ++i)
            if (!std::isfinite(x[i])) {
                first[block] = i;
                // Ends this block only. The others still run, because one of them may hold an
                // earlier bad entry.
                return;
            }
    });
    // Reading the slots in block order, after the blocks have finished, picks the entry to report.
    // The array is column-major, so the index splits by the row count: with 2 rows, index 15 is
    // coordinate 1 of simulation 7.
    for (const Eigen::Index i : first)
        if (i >= 0)
            throw std::invalid_argument("In " + where + ": coordinate " + std::to_string(i % particles.rows()) +
                                        " of simulation " + std::to_string(i / particles.rows()) + " is not finite");
}

Eigen::ArrayXXd BaseRegression::reconstructionMultipleRange(const Eigen::ArrayXXd& coefficients,
                                                            const int& firstSimul, const int& nbSimul) const {
    // Checked first, so that a bad range is refused before the reconstruction of all simulations
    // is paid for.
    checkSimulationRange(firstSimul, nbSimul, getNbSimul(), "BaseRegression::reconstructionMultipleRange");
    // The selected columns are a view into a temporary; returning an array by value copies them
    // before that temporary is destroyed.
    return reconstructionMultiple(coefficients).middleCols(firstSimul, nbSimul);
}

Eigen::ArrayXXd BaseRegression::getCoordBasisFunctionMultipleColumns(const ColumnValues& values) const {
    // A side interface keeps the virtual slots of this class as they are.
    if (const auto* fit = dynamic_cast<const ColumnValuesFit*>(this))
        return fit->fitColumns(values);
    return fitTransposedCopy(values);
}

Eigen::ArrayXXd BaseRegression::fitTransposedCopy(const ColumnValues& values) const {
    const Eigen::ArrayXXd transposed = values.transpose();
    // With 50 simulations, 3 functions and 4 coefficients, the 50 x 3 input is fitted as 3 x 50,
    // gives 3 x 4, and is returned as 4 x 3.
    return getCoordBasisFunctionMultiple(transposed).transpose();
}

Eigen::ArrayXd BaseRegression::getParticleOfSimulation(const int& isim) const {
    // Without elements isim is not looked at; otherwise it must be a valid column index.
    if (m_particles->size() == 0)
        return Eigen::ArrayXd();
    return m_particles->col(isim);
}

// The values 1, 2 and 6 give the single coefficient 3. An empty input divides zero by zero and
// gives NaN.
Eigen::ArrayXd BaseRegression::meanCoordBasisFunction(const Eigen::ArrayXd& values) {
    return Eigen::ArrayXd::Constant(1, values.sum() / static_cast<double>(values.size()));
}

Eigen::ArrayXXd BaseRegression::meanCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) {
    return values.rowwise().sum() / static_cast<double>(values.cols());
}

Eigen::ArrayXd BaseRegression::meanAllSimulations(const Eigen::ArrayXd& values) {
    return Eigen::ArrayXd::Constant(values.size(), values.sum() / static_cast<double>(values.size()));
}

Eigen::ArrayXXd BaseRegression::meanAllSimulationsMultiple(const Eigen::ArrayXXd& values) {
    // Rows (1, 3) and (2, 6) have means 2 and 4, and are returned as (2, 2) and (4, 4).
    const Eigen::ArrayXd means = values.rowwise().sum() / static_cast<double>(values.cols());
    return means.replicate(1, values.cols());
}

Eigen::ArrayXd BaseRegression::meanReconstruction(const Eigen::ArrayXd& coefficients, int nbSimul) {
    return Eigen::ArrayXd::Constant(nbSimul, coefficients(0));
}

Eigen::ArrayXXd BaseRegression::meanReconstructionMultiple(const Eigen::ArrayXXd& coefficients, int nbSimul) {
    // Reads the first column only, so a table with more coefficients per function is accepted and
    // the rest is ignored.
    return coefficients.col(0).replicate(1, nbSimul);
}

double BaseRegression::meanAValue(const Eigen::ArrayXd& stockPoint,
                                  const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators) {
    // The point's own coordinates play no part in a mean, so only the stock point is needed. The
    // vector must hold at least one non-null interpolator.
    return interpolators[0]->apply(stockPoint);
}

} // namespace Murvex
