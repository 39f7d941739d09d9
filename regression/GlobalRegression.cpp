/*
 * Fits values known at simulated particles by least squares on a polynomial basis, and evaluates
 * the fitted functions at particles or at a given point. The public calls check sizes, branch off
 * to the base class helpers in mean-only mode, and otherwise pass raw pointers with strides to
 * `fit` and coefficient rows to `evaluateOnParticles`. Both walk the particles in blocks through
 * `forEachBasisBlock`, with buffers indexed by thread number, and both use the kept table when
 * `table()` accepts it. That table depends on the flag, the basis and the particles, so
 * `makeTable` has to run after these are set.
 */
#include "regression/GlobalRegression.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>


#include "common/ParallelFor.h"
#include "regression/GlobalBasisBlocksDetail.h"
#include "regression/GlobalNormalEquationsDetail.h"

namespace Murvex {

namespace {

using detail::BasisBlocks;
using detail::forEachBasisBlock;
using detail::kBlock;
using detail::NormalEquations;
using detail::tabulate;

/// Largest basis built at all: its normal matrix alone takes 80 GB, far
/// beyond any fit that can run.
constexpr Eigen::Index kMaxNbFunctions = 100000;

/// Largest basis fitted on fewer simulations than functions: such a small
/// rank-deficient fit is solved by the QR, while a larger basis than the
/// simulations is the mark of particles given as nbSimul x dimension.
constexpr Eigen::Index kMaxNbFunctionsBeyondSimulations = 1000;

/// Largest functions x dimension^2: the exponent table is built one dimension
/// at a time, each step copying the table so far (a few seconds at the bound).
constexpr double kMaxExponentTableWork = 2e9;

/// Refuses a negative degree, and a basis whose number of functions exceeds
/// both `nbSimul` (when the particles are given, -1 otherwise) and 1000, or
/// exceeds the fixed bound, before the table is built; returns the degree.
/// Dimensions the generator refuses are left to it.
int checkedDegree(int dimension, int degree, Eigen::Index nbSimul) {
    // Degree -1 would give a basis without even the constant, fitting nothing.
    if (degree < 0)
        throw std::invalid_argument("In GlobalRegression::GlobalRegression: degree is " + std::to_string(degree) +
                                    ", expected at least 0");
    if (dimension < 1)
        return degree;
    const Eigen::Index countLimit = std::numeric_limits<int>::max() - 1;
    // The count is obtained without building the basis. It includes the constant: degree 2 in 3
    // dimensions gives 1 + 3 + 6 = 10 functions.
    const Eigen::Index nbFunctions = nbTotalDegreeFunctions(dimension, degree, countLimit);
    const std::string count = nbFunctions > countLimit ? "more than " + std::to_string(countLimit)
                                                       : std::to_string(nbFunctions);
    // Common start of the three messages below, which differ only in the bound that was exceeded.
    const std::string basis = "In GlobalRegression::GlobalRegression: the basis of total degree " +
                              std::to_string(degree) + " in " + std::to_string(dimension) + " dimensions has " +
                              count + " functions";
    // Tested before the fixed bound, so that transposed particles get the message that points at
    // the cause. Both conditions must hold: 21 functions (degree 2 in 5 dimensions) on 10
    // simulations pass, while 10001 functions (degree 1 in 10000 dimensions) on 5 simulations are
    // refused.
    if (nbSimul >= 0 && nbFunctions > nbSimul && nbFunctions > kMaxNbFunctionsBeyondSimulations)
        throw std::invalid_argument(basis + ", more than the " + std::to_string(nbSimul) +
                                    " simulations; particles are dimension x nbSimul: are they transposed?");
    if (nbFunctions > kMaxNbFunctions)
        throw std::invalid_argument(basis + ", more than " + std::to_string(kMaxNbFunctions));
    // The cast comes first so that the whole product is computed in double and cannot overflow an
    // integer. The bound can bite on a modest basis in a high dimension: degree 1 in 1300
    // dimensions has only 1301 functions, but 1301 * 1300 * 1300 is about 2.2e9 and is refused.
    if (static_cast<double>(nbFunctions) * dimension * dimension > kMaxExponentTableWork)
        throw std::invalid_argument(basis + "; its exponent table takes functions x dimensions^2 steps to "
                                            "build, more than 2e9");
    return degree;
}

} // namespace

template <class Family>
GlobalRegression<Family>::GlobalRegression() : BaseRegression() {}

// The base class is initialised before `m_basis`, so the row and column counts can already be read
// from `m_particles`. `checkedDegree` runs while the arguments of `m_basis` are evaluated, which
// is why it returns the degree: a refused basis throws before any of its table exists.
template <class Family>
GlobalRegression<Family>::GlobalRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                                           const int& degree)
    : BaseRegression(meanOnly, particles),
      m_basis(ComputeDegreeSum(), static_cast<int>(m_particles->rows()),
              checkedDegree(static_cast<int>(m_particles->rows()), degree, m_particles->cols())) {
    makeTable();
}

// Without particles there is no simulation count to compare with, and -1 turns that test off; the
// two fixed bounds still apply.
template <class Family>
GlobalRegression<Family>::GlobalRegression(const int& degree, const int& dimension)
    : BaseRegression(), m_basis(ComputeDegreeSum(), dimension, checkedDegree(dimension, degree, -1)) {}

// The basis is taken as it stands, without the degree and size checks of the other constructors.
// `m_table` stays null until `updateSimulations` supplies particles.
template <class Family>
GlobalRegression<Family>::GlobalRegression(const bool& meanOnly, const MultiVariateBasis<Family>& basis)
    : BaseRegression(meanOnly), m_basis(basis) {}

// The table is shared, not duplicated. Its elements are const through this pointer, and the extra
// reference tells a later `makeTable` on either object that the storage is not its own to
// overwrite.
template <class Family>
GlobalRegression<Family>::GlobalRegression(const GlobalRegression& other)
    : BaseRegression(other), m_basis(other.m_basis), m_table(other.m_table) {}

template <class Family>
GlobalRegression<Family>::~GlobalRegression() {}

template <class Family>
int GlobalRegression<Family>::getDimension() const {
    // The test is on the size, not on the rows, so particles with rows but no simulation also
    // answer with the basis dimension.
    return m_particles->size() == 0 ? m_basis.getDimension() : BaseRegression::getDimension();
}

template <class Family>
int GlobalRegression<Family>::getNumberOfFunction() const {
    return m_basis.getNumberOfFunction();
}

template <class Family>
void GlobalRegression<Family>::updateSimulations(const bool& meanOnly,
                                                 const std::shared_ptr<Eigen::ArrayXXd>& particles) {
    // Must come before `makeTable`, which reads the new flag and the new particles.
    setFlagAndParticles(meanOnly, particles);
    makeTable();
}

template <class Family>
void GlobalRegression<Family>::makeTable() {
    // Moving the pointer out leaves `previous` as the only reference when no copy shares the
    // table, which is what allows its storage to be reused. `m_table` is null from here on, so if
    // `tabulate` throws, the regressor holds no stale table and evaluates without one. In
    // mean-only mode the old table is simply released on return.
    std::shared_ptr<const Eigen::ArrayXXd> previous = std::move(m_table);
    m_table.reset();
    if (!m_meanOnly)
        m_table = tabulate(m_basis, *m_particles, std::move(previous));
}

template <class Family>
void GlobalRegression<Family>::checkCoefficients(Eigen::Index nbCoefficients, const char* where) const {
    requireCoefficientsPerFunction(nbCoefficients, m_meanOnly, where);
}

template <class Family>
void GlobalRegression<Family>::checkCoordinates(Eigen::Index nbCoordinates, const char* where) const {
    // The larger of the two widths is required because evaluation needs a coordinate for each of
    // them. Extra coordinates are accepted: a basis needing 3 takes points of 5 and refuses points
    // of 2.
    const Eigen::Index needed = std::max<Eigen::Index>(m_basis.getDimension(), m_basis.getSparseExponents().cols());
    if (nbCoordinates < needed)
        throw std::invalid_argument(std::string("In ") + where + ": points have " + std::to_string(nbCoordinates) +
                                    " coordinates, the basis has " + std::to_string(needed) + " dimensions");
}

// Works in four steps: each thread sums its blocks into its own `NormalEquations`, the sums are
// added up in thread order, the normal matrix is factorised once, and each fitted function is
// solved for separately. With no values the sums stay at zero and the solve gives zero
// coefficients.
template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::fit(const double* values, int nbFit, int nbValues, std::ptrdiff_t fitStride,
                                              std::ptrdiff_t simulStride, const char* where) const {
    if (nbValues > 0)
        checkCoordinates(m_particles->rows(), where);
    const BasisBlocks<Family> basis(m_basis, table(), where);
    const int nbFunctions = m_basis.getNumberOfFunction();
    // An empty basis has no system to solve; the result keeps one row per fitted function and no
    // column.
    if (nbFunctions == 0)
        return Eigen::ArrayXXd(nbFit, 0);

    // Sized from the thread count read here: a fit entered from a worker
    // thread runs its loop as a nested region, maybe with a single thread,
    // and thread numbers stay below this count.
    const int nbThreads = teamSize();
    std::vector<Eigen::MatrixXd> secondMember(nbThreads, Eigen::MatrixXd::Zero(nbFunctions, nbFit));
    // One square matrix per thread, besides the padded one inside each `NormalEquations`: 1000
    // functions take 8 MB here for every thread, so memory grows with the thread count times the
    // square of the basis size.
    std::vector<Eigen::MatrixXd> normal(nbThreads, Eigen::MatrixXd::Zero(nbFunctions, nbFunctions));
    // Every thread accumulates in buffers of its own, so that no two threads
    // write into one cache line, and hands its sums over once its share is done.
    std::vector<std::unique_ptr<NormalEquations>> equations(nbThreads);
    // Values laid out otherwise than simulation by simulation are gathered a
    // block at a time into that layout: the same numbers reach the sums.
    const bool bySimulation = fitStride == 1 && simulStride == nbFit;
    // These buffers stay empty when the values already have the layout that `NormalEquations::add`
    // reads.
    std::vector<std::vector<double>> gathered(nbThreads);
    std::vector<std::vector<double>> phi(nbThreads);
    forEachBasisBlock(
        basis, *m_particles, 0, nbValues,
        [&](int it) {
            // This lambda prepares slot `it`, which the block lambda below uses without testing
            // it, so it has to run first for that thread.
            equations[it] = std::make_unique<NormalEquations>(nbFunctions, nbFit);
            // Function k at simulation s of the block sits at k * kBlock + s, the layout `add`
            // expects. The stride stays kBlock even for a block of fewer simulations.
            phi[it].resize(static_cast<std::size_t>(nbFunctions) * kBlock);
            if (!bySimulation)
                gathered[it].resize(static_cast<std::size_t>(kBlock) * nbFit);
        },
        [&](int it, Eigen::Index first, int nb, const double* const* rows) {
            basis.compute(rows, nb, phi[it].data());
            // The loop starts at particle 0, so `first` indexes the values as well as the
            // particles.
            const double* block = values + first * simulStride;
            if (!bySimulation) {
                double* target = gathered[it].data();
                // With 2 contiguous columns of 1000 simulations, fitStride is 1000 and simulStride
                // is 1: function 1 at simulation 3 of the block is read from block[1003] and
                // written to target[1 + 3 * 2], that is target[7].
                for (int s = 0; s < nb; ++s)
                    for (int ir = 0; ir < nbFit; ++ir)
                        target[ir + static_cast<std::ptrdiff_t>(s) * nbFit] = block[ir * fitStride + s * simulStride];
                block = target;
            }
            // Only the first nb simulations of both buffers are read, so whatever an earlier,
            // longer block left behind them does not reach the sums.
            equations[it]->add(phi[it].data(), nb, block);
        });
    // A thread that ran no block left its sums at zero.
    for (int it = 0; it < nbThreads; ++it) {
        if (equations[it]) {
            // The getters cut off the padding: 10 functions are accumulated in 12 rows, and the 10
            // x 10 corner is copied here.
            normal[it] = equations[it]->getNormal();
            secondMember[it] = equations[it]->getSecondMember();
        }
    }

    // Adding in thread order, not in order of completion, keeps the rounding the same for a given
    // sharing of the blocks between threads.
    for (int it = 1; it < nbThreads; ++it) {
        normal[0] += normal[it];
        secondMember[0] += secondMember[it];
    }
    // Accumulation skips the tiles above the diagonal, so the upper part of the sum is incomplete.
    // The QR reads the whole matrix, hence the mirror of the lower triangle.
    const Eigen::MatrixXd fullNormal = normal[0].selfadjointView<Eigen::Lower>();
    // Finite particles give a non-finite sum only when the basis overflows on
    // them: the solve would return NaN coefficients.
    if (!fullNormal.allFinite())
        throw std::invalid_argument(std::string("In ") + where + ": the basis of total degree " +
                                    std::to_string(m_basis.getExponents().rowwise().sum().maxCoeff()) +
                                    " gives sums of squares that are not finite on these particles; lower the "
                                    "degree, or centre and scale the particles");

    // The matrix depends on the basis and the particles but not on the values, so one
    // factorisation serves all fitted functions. Column pivoting copes with a singular matrix: 21
    // functions on 10 simulations have rank 10 at most.
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(fullNormal);
    Eigen::ArrayXXd coefficients(nbFit, nbFunctions);
    Eigen::VectorXd rightHandSide(nbFunctions);
    for (int ir = 0; ir < nbFit; ++ir) {
        // One column at a time, so that every row takes the path of a single fit.
        rightHandSide = secondMember[0].col(ir);
        coefficients.row(ir) = qr.solve(rightHandSide).transpose().array();
    }
    return coefficients;
}

template <class Family>
const Eigen::ArrayXXd* GlobalRegression<Family>::table() const {
    // The table follows the particles it was made from; particles resized in
    // place since are evaluated without it.
    return m_table && m_table->rows() == m_particles->cols() ? m_table.get() : nullptr;
}

template <class Family>
void GlobalRegression<Family>::evaluateOnParticles(const Eigen::ArrayXXd& coefficients, int firstSimul, int nbSimul,
                                                   double* result, const char* where) const {
    checkCoefficients(coefficients.cols(), where);
    // The last particle read is firstSimul + nbSimul - 1, so a sum equal to the particle count is
    // allowed: 90 + 10 passes with 100 particles.
    if (firstSimul + nbSimul > m_particles->cols())
        throw std::invalid_argument(std::string("In ") + where + ": " + std::to_string(nbSimul) +
                                    " values, the regressor has " + std::to_string(m_particles->cols()) +
                                    " simulations");
    // Placed after the size checks, so that wrong coefficients are reported even when there is
    // nothing to evaluate.
    if (nbSimul == 0 || coefficients.rows() == 0)
        return;
    checkCoordinates(m_particles->rows(), where);
    const BasisBlocks<Family> basis(m_basis, table(), where);
    const Eigen::Index nbRows = coefficients.rows();
    const double* particles = m_particles->data();
    const Eigen::Index dimension = m_particles->rows();
    const int nbThreads = teamSize();
    // Scratch sums, one array per thread; they stay empty for a single coefficient row.
    std::vector<Eigen::ArrayXd> sums(nbThreads);
    forEachBasisBlock(
        basis, *m_particles, firstSimul, nbSimul,
        [&](int it) {
            if (nbRows > 1)
                sums[it].resize(kBlock);
        },
        [&](int it, Eigen::Index first, int nb, const double* const* rows) {
            // `first` counts from the first particle, while `result` starts at firstSimul. With
            // firstSimul 100 and 2 rows, a block beginning at particle 150 writes from result +
            // 100. Separate blocks fill separate ranges, so the threads need no lock.
            double* out = result + (first - firstSimul) * nbRows;
            for (Eigen::Index ir = 0; ir < nbRows; ++ir) {
                // A single row is summed where it goes.
                double* sum = nbRows == 1 ? out : sums[it].data();
                // The coefficients are column-major, so row ir starts at data() + ir and its
                // successive entries lie nbRows apart.
                basis.addUp(particles, dimension, first, rows, coefficients.data() + ir, nbRows, coefficients.cols(), nb,
                            sum);
                // The block's sums are contiguous, while one row of the result is strided: with 3
                // rows, sum[s] of row 1 goes to out[1 + 3 * s].
                if (nbRows > 1)
                    for (int s = 0; s < nb; ++s)
                        out[ir + s * nbRows] = sum[s];
            }
        },
        !basis.isOnePass(dimension));
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::evaluateOnParticles(const Eigen::ArrayXXd& coefficients, int firstSimul,
                                                              int nbSimul, const char* where) const {
    Eigen::ArrayXXd result(coefficients.rows(), nbSimul);
    evaluateOnParticles(coefficients, firstSimul, nbSimul, result.data(), where);
    return result;
}

template <class Family>
Eigen::ArrayXd GlobalRegression<Family>::getCoordBasisFunction(const Eigen::ArrayXd& values) const {
    const char* where = "GlobalRegression::getCoordBasisFunction";
    requireValuesPerSimulation(values.size(), where);
    if (m_meanOnly)
        return meanCoordBasisFunction(values);
    // A single function with both strides equal to 1 already counts as laid out by simulation, so
    // `fit` reads the values in place.
    return fit(values.data(), 1, static_cast<int>(values.size()), 1, 1, where).row(0).transpose();
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const {
    const char* where = "GlobalRegression::getCoordBasisFunctionMultiple";
    requireValuesPerSimulation(values.cols(), where);
    if (m_meanOnly)
        return meanCoordBasisFunctionMultiple(values);
    // Each column holds one simulation, so consecutive simulations are values.rows() apart and
    // nothing is gathered.
    return fit(values.data(), static_cast<int>(values.rows()), static_cast<int>(values.cols()), 1, values.rows(),
               where);
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::fitColumns(const ColumnValues& values) const {
    const char* where = "GlobalRegression::getCoordBasisFunctionMultipleColumns";
    requireValuesPerSimulation(values.rows(), where);
    if (m_meanOnly)
        return fitTransposedCopy(values);
    // Here a column is a function: the outer stride leads from one function to the next and the
    // inner stride from one simulation to the next. `fit` returns one row per function, and the
    // transpose restores one column per function.
    return fit(values.data(), static_cast<int>(values.cols()), static_cast<int>(values.rows()), values.outerStride(),
               values.innerStride(), where)
        .transpose();
}

template <class Family>
Eigen::ArrayXd GlobalRegression<Family>::getAllSimulations(const Eigen::ArrayXd& values) const {
    const char* where = "GlobalRegression::getAllSimulations";
    requireValuesPerSimulation(values.size(), where);
    if (m_meanOnly)
        return meanAllSimulations(values);
    const int nbValues = static_cast<int>(values.size());
    const Eigen::ArrayXXd coefficients = fit(values.data(), 1, nbValues, 1, 1, where);
    Eigen::ArrayXd result(nbValues);
    // There is one coefficient row, so the sums are written straight into `result` without a
    // scratch copy.
    evaluateOnParticles(coefficients, 0, nbValues, result.data(), where);
    return result;
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const {
    const char* where = "GlobalRegression::getAllSimulationsMultiple";
    requireValuesPerSimulation(values.cols(), where);
    if (m_meanOnly)
        return meanAllSimulationsMultiple(values);
    const int nbValues = static_cast<int>(values.cols());
    // The rows of the coefficients follow the rows of the values, so row r of the result is the
    // regression of row r of the input.
    return evaluateOnParticles(fit(values.data(), static_cast<int>(values.rows()), nbValues, 1, values.rows(), where), 0,
                               nbValues,
                               where);
}

template <class Family>
Eigen::ArrayXd GlobalRegression<Family>::reconstruction(const Eigen::ArrayXd& coefficients) const {
    const char* where = "GlobalRegression::reconstruction";
    checkCoefficients(coefficients.size(), where);
    if (m_meanOnly)
        return meanReconstruction(coefficients, getNbSimul());
    Eigen::ArrayXd result(getNbSimul());
    // The transpose turns the vector into the single coefficient row that `evaluateOnParticles`
    // expects.
    evaluateOnParticles(coefficients.transpose(), 0, getNbSimul(), result.data(), where);
    return result;
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const {
    const char* where = "GlobalRegression::reconstructionMultiple";
    checkCoefficients(coefficients.cols(), where);
    if (m_meanOnly)
        return meanReconstructionMultiple(coefficients, getNbSimul());
    return evaluateOnParticles(coefficients, 0, getNbSimul(), where);
}

template <class Family>
Eigen::ArrayXXd GlobalRegression<Family>::reconstructionMultipleRange(const Eigen::ArrayXXd& coefficients,
                                                                      const int& firstSimul, const int& nbSimul) const {
    const char* where = "GlobalRegression::reconstructionMultipleRange";
    checkCoefficients(coefficients.cols(), where);
    // Called before the mean branch, so the range is checked in both modes.
    checkSimulationRange(firstSimul, nbSimul, getNbSimul(), where);
    if (m_meanOnly)
        return meanReconstructionMultiple(coefficients, nbSimul);
    return evaluateOnParticles(coefficients, firstSimul, nbSimul, where);
}

template <class Family>
double GlobalRegression<Family>::reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const {
    const char* where = "GlobalRegression::reconstructionASim";
    checkCoefficients(coefficients.size(), where);
    // The mean is the same at every simulation, so `isim` plays no part on this path.
    if (m_meanOnly)
        return meanValue(coefficients);
    if (isim < 0 || isim >= m_particles->cols())
        throw std::out_of_range(std::string("In ") + where + ": simulation " + std::to_string(isim) +
                                " is outside [0, " + std::to_string(m_particles->cols()) + ")");
    checkCoordinates(m_particles->rows(), where);
    // Evaluates the basis directly at the particle's current coordinates, without the kept table.
    return m_basis.getValue(m_particles->col(isim), coefficients);
}

template <class Family>
double GlobalRegression<Family>::getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const {
    const char* where = "GlobalRegression::getValue";
    checkCoefficients(coefficients.size(), where);
    // Compared before the mean branch, so a point of another dimension is refused even when the
    // answer would not depend on it.
    requireCoordinatesPerDimension(coordinates.size(), m_basis.getDimension(), where);
    if (m_meanOnly)
        return meanValue(coefficients);
    checkCoordinates(coordinates.size(), where);
    return m_basis.getValue(coordinates, coefficients);
}

// Interpolates each regression coefficient at the stock point, then evaluates the resulting
// function at the coordinates as `getValue` does for plain coefficients.
template <class Family>
double GlobalRegression<Family>::getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                                           const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators) const {
    // The mean path has a single coefficient, so a continuation value built
    // in mean-only mode holds a single interpolator.
    const int nbCoefficients = m_meanOnly ? 1 : m_basis.getNumberOfFunction();
    // Only a shortage is refused; interpolators beyond the expected count are ignored, null or
    // not.
    if (static_cast<int>(interpolators.size()) < nbCoefficients)
        throw std::invalid_argument("In GlobalRegression::getAValue: " + std::to_string(interpolators.size()) +
                                    " interpolators, " + std::to_string(nbCoefficients) + " coefficients expected");
    Eigen::ArrayXd coefficients(nbCoefficients);
    for (int k = 0; k < nbCoefficients; ++k) {
        if (!interpolators[k])
            throw std::invalid_argument("In GlobalRegression::getAValue: interpolator " + std::to_string(k) +
                                        " is null");
        coefficients(k) = interpolators[k]->apply(stockPoint);
    }
    return getValue(coordinates, coefficients);
}

template <class Family>
std::shared_ptr<BaseRegression> GlobalRegression<Family>::clone() const {
    // Goes through the copy constructor, so the clone shares the kept table until one of the two
    // is given new particles.
    return std::make_shared<GlobalRegression<Family>>(*this);
}

// The member templates are defined in this source file, so other sources can link only against the
// families instantiated here. A further family needs its own line, with a matching extern
// declaration in the header.
template class GlobalRegression<Canonical>;
template class GlobalRegression<Hermite>;
template class GlobalRegression<Tchebychev>;

} // namespace Murvex
