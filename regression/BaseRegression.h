#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "grids/InterpolatorSpectral.h"

namespace Murvex {

/// Several functions of the simulations read where they lie: one row per
/// simulation, one column per function, any strides (a column-major array or
/// block of columns, or a C-ordered (simulations x functions) buffer).
using ColumnValues = Eigen::Ref<const Eigen::ArrayXXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;

/// Abstract regressor: estimates conditional expectations with respect to a
/// cloud of Monte Carlo particles (one row per dimension, one column per
/// simulation, column-major). The particles are shared with the caller and
/// with clones, never copied.
///
/// Orientation: a function of the simulations is an `Eigen::ArrayXd` with one
/// value per simulation; several functions are an `Eigen::ArrayXXd` with one
/// row per function. Coefficients have `getNumberOfFunction()` entries; several
/// coefficient vectors have one row per function.
///
/// A regressor without particles holds a non-null, empty particle array
/// (0 x 0), never a null pointer. When `meanOnly` is set every regressor
/// degenerates to the plain mean of the values with a single coefficient; the
/// protected `mean...` helpers give that shared behaviour.
///
/// All operations but `updateSimulations` are constant and may run
/// concurrently; `updateSimulations` must not overlap any other use.
class BaseRegression {
public:
    virtual ~BaseRegression() {}

    /// The particles pointer (shared, not copied); never null.
    virtual std::shared_ptr<Eigen::ArrayXXd> getParticles() const { return m_particles; }

    /// Number of rows of the particles.
    virtual int getDimension() const { return static_cast<int>(m_particles->rows()); }

    /// Number of columns of the particles.
    virtual int getNbSimul() const { return static_cast<int>(m_particles->cols()); }

    /// A copy of one column of the particles; an empty array when the particle
    /// array has no element.
    virtual Eigen::ArrayXd getParticleOfSimulation(const int& isim) const;

    /// Number of coefficients `getCoordBasisFunction` returns.
    virtual int getNumberOfFunction() const = 0;

    /// Replaces the flag and the particles and, unless `meanOnly`, rebuilds
    /// everything derived from the particles. A null pointer means no particles.
    virtual void updateSimulations(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles) = 0;

    /// Regression coefficients of `values` (one per simulation).
    virtual Eigen::ArrayXd getCoordBasisFunction(const Eigen::ArrayXd& values) const = 0;

    /// One row of coefficients per row (function) of `values`.
    virtual Eigen::ArrayXXd getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const = 0;

    /// Conditional expectation at every simulation.
    virtual Eigen::ArrayXd getAllSimulations(const Eigen::ArrayXd& values) const = 0;

    /// Conditional expectations, one row per function.
    virtual Eigen::ArrayXXd getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const = 0;

    /// Regressed function at every particle.
    virtual Eigen::ArrayXd reconstruction(const Eigen::ArrayXd& coefficients) const = 0;

    /// Regressed functions at every particle, one row per function.
    virtual Eigen::ArrayXXd reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const = 0;

    /// Regressed function at one particle.
    virtual double reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const = 0;

    /// Regressed function at any point of the particle space.
    virtual double getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const = 0;

    /// Regressed function at `coordinates` with coefficient k given by
    /// `interpolators[k]` applied at `stockPoint`.
    virtual double getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                             const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators) const = 0;

    /// A copy of all data, sharing the particles.
    virtual std::shared_ptr<BaseRegression> clone() const = 0;

    /// Regressed functions (one row of coefficients each) at the simulations
    /// firstSimul .. firstSimul + nbSimul - 1, one column each, with the bits
    /// of the same columns of `reconstructionMultiple`, so that several
    /// threads can share the simulations of one call. This default cuts them
    /// out of `reconstructionMultiple`. Throws std::out_of_range for a range
    /// outside the simulations.
    virtual Eigen::ArrayXXd reconstructionMultipleRange(const Eigen::ArrayXXd& coefficients, const int& firstSimul,
                                                        const int& nbSimul) const;

    /// Whether the regressor gives the plain mean only.
    bool getMeanOnly() const { return m_meanOnly; }

    /// Whether functions of `nbCoefficients` coefficients suit the regressor:
    /// `getNumberOfFunction()` of them or, on the mean path (`getMeanOnly()`,
    /// or a regressor without cells or basis), at least one.
    bool takesCoefficients(Eigen::Index nbCoefficients, bool onMeanPath) const;

    // Size rules of every regressor, on the mean path as on the others, each
    // with its one message (std::invalid_argument). The caller is named
    // "<where>" or, when `method` is given, "<where>::<method>".

    /// Refuses a point of another dimension than `dimension`:
    /// "In <caller>: 3 coordinates, the regressor has dimension 2".
    static void requireCoordinatesPerDimension(Eigen::Index nbCoordinates, Eigen::Index dimension, const char* where,
                                               const char* method = nullptr);
    /// Refuses anything but one value per simulation of `nbSimul`:
    /// "In <caller>: 3 values per function, the regressor has 50 simulations".
    static void requireValuesPerSimulation(Eigen::Index nbValues, Eigen::Index nbSimul, const char* where,
                                           const char* method = nullptr);

    /// Coefficients of the functions held one per column of `values`
    /// (nbSimul x functions, read in place): one column of coefficients per
    /// function, bit for bit the transpose of
    /// `getCoordBasisFunctionMultiple(values.transpose())`. A regressor that
    /// also derives from `ColumnValuesFit` reads the values where they lie;
    /// any other fits a transposed copy through its virtual multiple fit.
    Eigen::ArrayXXd getCoordBasisFunctionMultipleColumns(const ColumnValues& values) const;

protected:
    /// No particles, `meanOnly` false.
    BaseRegression();

    /// No particles, the given flag (reader forms).
    explicit BaseRegression(const bool& meanOnly);

    /// The given flag and shared particles; a null pointer means no particles.
    BaseRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles);

    /// Copies the flag and takes the particles through the source's `getParticles`.
    BaseRegression(const BaseRegression& other);

    BaseRegression& operator=(const BaseRegression&) = delete;

    /// Stores the flag and the particles (a null pointer becomes an empty array).
    void setFlagAndParticles(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles);

    /// Whether the regressor holds at least one simulation.
    bool hasParticles() const { return m_particles->cols() > 0; }

    /// The number of coordinates of a point for a regressor of dimension
    /// `dimension` (0 when it knows none): that one, else the rows of its
    /// particles, else -1 when neither is known and any point reads as well.
    Eigen::Index pointDimension(Eigen::Index dimension) const {
        return dimension > 0 ? dimension : hasParticles() ? m_particles->rows() : -1;
    }

    /// The default column fit: the virtual multiple fit of a transposed copy.
    Eigen::ArrayXXd fitTransposedCopy(const ColumnValues& values) const;

    /// Throws std::invalid_argument "In <where>: the regressor has no particles"
    /// when it holds no simulation.
    void requireParticles(const char* where) const;

    /// Throws std::out_of_range "In <where>: ..." unless 0 <= firstSimul,
    /// 0 <= nbSimul and firstSimul + nbSimul <= nbTotal.
    static void checkSimulationRange(int firstSimul, int nbSimul, Eigen::Index nbTotal, const char* where);

    // Size checks against the regressor's own sizes (the rules above).

    /// One value per simulation of the regressor.
    void requireValuesPerSimulation(Eigen::Index nbValues, const char* where, const char* method = nullptr) const {
        requireValuesPerSimulation(nbValues, getNbSimul(), where, method);
    }
    /// Refuses what `takesCoefficients` refuses:
    /// "In <caller>: 3 coefficients per function, the regressor has 4 functions"
    /// ("..., the mean needs one" on the mean path).
    void requireCoefficientsPerFunction(Eigen::Index nbCoefficients, bool onMeanPath, const char* where,
                                        const char* method = nullptr) const;
    /// Refuses particles with a NaN or infinite coordinate, which fall in no
    /// cell and have no rank: "In <where>: coordinate 1 of simulation 7 is not
    /// finite" for the first in memory order.
    static void requireFiniteParticles(const Eigen::ArrayXXd& particles, const std::string& where);

    // Mean-only behaviour shared by every regressor.

    /// One coefficient: the mean of the values.
    static Eigen::ArrayXd meanCoordBasisFunction(const Eigen::ArrayXd& values);
    /// One column: the mean of each row.
    static Eigen::ArrayXXd meanCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values);
    /// The mean repeated once per value.
    static Eigen::ArrayXd meanAllSimulations(const Eigen::ArrayXd& values);
    /// Each row's mean repeated along its row.
    static Eigen::ArrayXXd meanAllSimulationsMultiple(const Eigen::ArrayXXd& values);
    /// Coefficient 0 repeated `nbSimul` times.
    static Eigen::ArrayXd meanReconstruction(const Eigen::ArrayXd& coefficients, int nbSimul);
    /// Row f filled with coefficient (f, 0), `nbSimul` columns.
    static Eigen::ArrayXXd meanReconstructionMultiple(const Eigen::ArrayXXd& coefficients, int nbSimul);
    /// Coefficient 0.
    static double meanValue(const Eigen::ArrayXd& coefficients) { return coefficients(0); }
    /// Interpolator 0 applied at the stock point.
    static double meanAValue(const Eigen::ArrayXd& stockPoint,
                             const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators);

    bool m_meanOnly;                              ///< plain mean only
    std::shared_ptr<Eigen::ArrayXXd> m_particles; ///< dimension x nbSimul, shared, never null
};

} // namespace Murvex
