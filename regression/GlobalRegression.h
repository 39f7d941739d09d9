#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "regression/BaseRegression.h"
#include "regression/ColumnValuesFit.h"
#include "regression/MultiVariateBasis.h"
#include "regression/Polynomials.h"

namespace Murvex {

/// Least-squares regression on one polynomial over the whole particle space:
/// the basis holds every product of one-dimensional polynomials of `Family`
/// whose degrees add up to at most the total degree (`ComputeDegreeSum`
/// order). Instantiated for `Canonical`, `Hermite` and `Tchebychev`.
///
/// Particles are dimension x nbSimul, column-major, shared. The canonical
/// regressor keeps the powers of degree 3 and more of its basis at its
/// particles, computed once when the particles are set (by the constructor or
/// `updateSimulations`, which writes over them when no copy shares them and
/// the size is unchanged), within twice the memory of the particles and
/// shared by copies; the particles must not change in place while it holds them.
/// Every call that takes values assembles its normal equations anew, in an
/// OpenMP loop over the particles with one normal matrix per thread summed in
/// thread order, and solves them by QR with column pivoting, so a
/// rank-deficient system gives zero coefficients beyond the numerical rank.
/// A multiple fit assembles and factorises the normal matrix once for all its
/// rows; each row's coefficients are bit for bit those of a single fit.
///
/// In mean-only mode every coefficient vector has one entry, the mean, while
/// `getNumberOfFunction` still answers the size of the basis. The constant
/// operations keep no state and may run concurrently.
///
/// Bad sizes raise std::invalid_argument (std::out_of_range for a simulation
/// index): values other than one per simulation, particles with fewer rows
/// than the basis has dimensions, a point of another dimension, coefficients
/// other than one per function (at least one on the mean path), too few
/// interpolators. A fit whose sums of squares are not finite (a degree too
/// high for the scale of the particles) raises std::invalid_argument.
template <class Family>
class GlobalRegression : public BaseRegression, public ColumnValuesFit {
public:
    /// No particles, `meanOnly` false, empty basis.
    GlobalRegression();

    /// Shares the particles; the basis has their row count as dimension and
    /// the given total degree. Nothing is fitted. A negative degree, a basis of
    /// more than 1000 functions and more functions than simulations (transposed
    /// particles), or of more than 100000 functions, throws
    /// std::invalid_argument before it is built.
    GlobalRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles, const int& degree);

    /// No particles, `meanOnly` false, basis of the given total degree and
    /// dimension; a negative degree or more than 100000 functions throws
    /// std::invalid_argument.
    GlobalRegression(const int& degree, const int& dimension);

    /// Reader form: no particles, the basis copied.
    GlobalRegression(const bool& meanOnly, const MultiVariateBasis<Family>& basis);

    /// Copies the flag and the basis, shares the particles.
    GlobalRegression(const GlobalRegression& other);

    ~GlobalRegression() override;

    /// The particles' row count; without particles (a regressor restored
    /// from an archive or built from a dimension) the basis dimension.
    int getDimension() const override;

    /// Size of the basis, also in mean-only mode.
    int getNumberOfFunction() const override;

    /// Replaces the flag and the particles; the basis stays as built.
    void updateSimulations(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles) override;

    /// Fit of the values on the first values.size() particles.
    Eigen::ArrayXd getCoordBasisFunction(const Eigen::ArrayXd& values) const override;
    Eigen::ArrayXXd getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const override;
    Eigen::ArrayXd getAllSimulations(const Eigen::ArrayXd& values) const override;
    Eigen::ArrayXXd getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const override;
    Eigen::ArrayXd reconstruction(const Eigen::ArrayXd& coefficients) const override;
    Eigen::ArrayXXd reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const override;
    double reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const override;
    double getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const override;
    double getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                     const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators) const override;
    std::shared_ptr<BaseRegression> clone() const override;
    Eigen::ArrayXXd reconstructionMultipleRange(const Eigen::ArrayXXd& coefficients, const int& firstSimul,
                                                const int& nbSimul) const override;

    /// Fit of values held one column per function, read in place (mean-only
    /// mode fits a transposed copy).
    Eigen::ArrayXXd fitColumns(const ColumnValues& values) const override;

    const MultiVariateBasis<Family>& getBasis() const { return m_basis; }

private:
    /// Coefficients (one row per function, nbFunctions columns) of `nbFit`
    /// functions of `nbValues` simulations; value r of simulation s is
    /// values[r * fitStride + s * simulStride]. The callers check that
    /// `nbValues` is the number of simulations, on the mean path too.
    Eigen::ArrayXXd fit(const double* values, int nbFit, int nbValues, std::ptrdiff_t fitStride,
                        std::ptrdiff_t simulStride, const char* where) const;

    /// Row r of the result: the regressed function of coefficient row r at
    /// the particles firstSimul .. firstSimul + nbSimul - 1.
    Eigen::ArrayXXd evaluateOnParticles(const Eigen::ArrayXXd& coefficients, int firstSimul, int nbSimul,
                                        const char* where) const;

    /// The same into `result`, column-major (rows of coefficients x nbSimul).
    void evaluateOnParticles(const Eigen::ArrayXXd& coefficients, int firstSimul, int nbSimul, double* result,
                             const char* where) const;

    /// Rebuilds the kept values from the particles (none in mean-only mode).
    void makeTable();

    /// The kept values when they belong to the current particles, else null.
    const Eigen::ArrayXXd* table() const;

    void checkCoefficients(Eigen::Index nbCoefficients, const char* where) const;
    void checkCoordinates(Eigen::Index nbCoordinates, const char* where) const;

    MultiVariateBasis<Family> m_basis;
    std::shared_ptr<const Eigen::ArrayXXd> m_table; // nbSimul x tabulated pairs, or null
};

extern template class GlobalRegression<Canonical>;
extern template class GlobalRegression<Hermite>;
extern template class GlobalRegression<Tchebychev>;

} // namespace Murvex
