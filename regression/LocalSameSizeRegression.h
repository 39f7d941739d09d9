#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <Eigen/Dense>

#include "regression/BaseRegression.h"
#include "regression/LocalRegressionCells.h"

namespace Murvex {

namespace detail {

/// Runs kernel(std::integral_constant<int, Dim>()) with Dim the dimension when
/// it is 1, 2 or 3 (loops fixed at compile time), and 0 otherwise.
template <class Kernel>
void withDimension(Eigen::Index nbDim, Kernel&& kernel) {
    if (nbDim == 1) kernel(std::integral_constant<int, 1>());
    else if (nbDim == 2) kernel(std::integral_constant<int, 2>());
    else if (nbDim == 3) kernel(std::integral_constant<int, 3>());
    else kernel(std::integral_constant<int, 0>());
}

} // namespace detail

/// Why a grid of cells of equal size is refused, or an empty text when it is
/// accepted: lower corner, step and numbers of steps of unequal lengths, a
/// number of steps below 1, a lower corner that is not finite, a step that is
/// not above 0, or more cells than the cell tables of `nbPerCell` entries per
/// cell can index with an int.
std::string sameSizeGridFault(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                              const Eigen::ArrayXi& nbStep, long long nbPerCell);

/// Base of the regressors on a fixed regular grid of cells chosen by the
/// caller: a lower corner, a step and a number of steps per dimension. In
/// dimension k cell index i covers [low_k + i step_k, low_k + (i + 1) step_k);
/// cells are numbered with dimension 0 fastest. A particle lies in the cell
/// that contains it or in none: particles outside the grid (the upper face and
/// NaN coordinates included) take part in no fit and reconstruct to 0, and
/// points outside the grid evaluate to 0.
///
/// Particles are d x nbSimul (d the length of the lower corner), shared with
/// the caller. The regressor keeps the cell of every simulation (-1 outside)
/// and the (simulation, cell) pairs of the particles inside, in increasing
/// simulation order; every fit loops over those pairs only. With `meanOnly`
/// set every operation gives the plain mean.
///
/// Construction refuses an invalid grid (see `sameSizeGridFault`) and
/// particles whose number of rows is not d, with std::invalid_argument; so
/// does `updateSimulations`. Fits and reconstructions off the mean path need
/// particles, values of one entry per simulation and coefficients of
/// `getNumberOfFunction()` entries (std::invalid_argument otherwise, and
/// std::out_of_range for a simulation index outside the particles).
/// All operations but `updateSimulations` are constant and may run concurrently.
/// Building the cells and their matrices runs parallel loops over blocks of
/// simulations; the results do not depend on the number of threads.
class LocalSameSizeRegression : public BaseRegression {
public:
    ~LocalSameSizeRegression() override {}

    void updateSimulations(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles) override;
    Eigen::ArrayXd getCoordBasisFunction(const Eigen::ArrayXd& values) const override;
    Eigen::ArrayXXd getCoordBasisFunctionMultiple(const Eigen::ArrayXXd& values) const override;
    Eigen::ArrayXd getAllSimulations(const Eigen::ArrayXd& values) const override;
    Eigen::ArrayXXd getAllSimulationsMultiple(const Eigen::ArrayXXd& values) const override;
    Eigen::ArrayXd reconstruction(const Eigen::ArrayXd& coefficients) const override;
    Eigen::ArrayXXd reconstructionMultiple(const Eigen::ArrayXXd& coefficients) const override;
    double reconstructionASim(const int& isim, const Eigen::ArrayXd& coefficients) const override;
    double getValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& coefficients) const override;
    double getAValue(const Eigen::ArrayXd& coordinates, const Eigen::ArrayXd& stockPoint,
                     const InterpolatorVector& interpolators) const override;

    /// The cell of a point of d coordinates, or -1 when it lies outside the grid.
    int cellOfPoint(const Eigen::ArrayXd& point) const;

    /// Lower corner of the grid (d entries).
    const Eigen::ArrayXd& getLowValues() const { return m_lowValues; }
    /// Width of the cells in every dimension (d entries).
    const Eigen::ArrayXd& getStep() const { return m_step; }
    /// Number of cells in every dimension (d entries).
    const Eigen::ArrayXi& getNbStep() const { return m_nbStep; }
    /// Number of cells: the product of the numbers of steps (1 without dimension).
    int getNbCell() const { return m_nbCell; }

protected:
    /// One (simulation, cell) pair of a particle inside the grid.
    using SimAndCell = std::array<int, 2>;

    /// No dimension, one cell, no particles.
    LocalSameSizeRegression();

    /// The grid only; no particles until `updateSimulations`. `nbPerCell` is
    /// the number of entries the derived regressor keeps per cell.
    LocalSameSizeRegression(const bool& meanOnly, const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                            const Eigen::ArrayXi& nbStep, long long nbPerCell);

    /// The grid and the particles, assigned to cells unless `meanOnly`.
    LocalSameSizeRegression(const bool& meanOnly, const std::shared_ptr<Eigen::ArrayXXd>& particles,
                            const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep,
                            long long nbPerCell);

    /// Shares the particles, copies the grid, the pairs and the cells.
    LocalSameSizeRegression(const LocalSameSizeRegression& other) = default;

    /// Rebuilds the cell of every simulation and the pairs from the particles,
    /// in one pass over them.
    void assignParticlesToCells(const Eigen::ArrayXXd& particles);

    // Hooks of the derived regressors, called off the mean path with checked sizes.

    /// Class name that prefixes the messages ("In <name>::<method>: ...").
    virtual const char* className() const = 0;
    /// Rebuilds what the derived regressor keeps per cell from the pairs.
    virtual void updateCellData() = 0;
    /// Per-cell coefficients of every row (function) of the values (functions x N).
    virtual Eigen::ArrayXXd fitCells(const Eigen::Ref<const Eigen::ArrayXXd>& values) const = 0;
    /// Every row of coefficients evaluated at every particle into `out`
    /// (functions x N, column-major), 0 outside; every entry is written.
    virtual void valuesAtSimulations(const Eigen::Ref<const Eigen::ArrayXXd>& coefficients, double* out) const = 0;
    /// The regressed function at a point of the cell `cell`.
    virtual double valueAtPoint(const double* point, int cell, const Eigen::ArrayXd& coefficients) const = 0;
    /// The regressed function at a point of the cell `cell` with coefficient k
    /// given by `interpolators[k]` at the stock point.
    virtual double valueFromInterpolators(const double* point, int cell, const Eigen::ArrayXd& stockPoint,
                                          const InterpolatorVector& interpolators) const = 0;

    /// Output of functions x N values written pair by pair, in increasing
    /// simulation order: `at` gives the entries of a simulation and fills
    /// with 0 those of the simulations skipped since the last one (outside
    /// the grid); `finish` fills the rest.
    class OutsideZeros {
    public:
        OutsideZeros(double* out, Eigen::Index nbFunction) : m_out(out), m_nbFunction(nbFunction) {}
        double* at(Eigen::Index isim) {
            // A plain loop: the gap is mostly empty, a call would cost more.
            for (Eigen::Index i = m_next * m_nbFunction; i < isim * m_nbFunction; ++i)
                m_out[i] = 0.;
            m_next = isim + 1;
            return m_out + isim * m_nbFunction;
        }
        void finish(Eigen::Index nbSimul) {
            std::fill(m_out + m_next * m_nbFunction, m_out + nbSimul * m_nbFunction, 0.);
        }

    private:
        double* m_out;
        Eigen::Index m_nbFunction;
        Eigen::Index m_next = 0;
    };

    /// Interpolator k, refused with std::invalid_argument when it is null.
    const InterpolatorSpectral& interpolatorAt(const InterpolatorVector& interpolators, Eigen::Index k) const;

    /// A vector seen as a one-row array, without a copy.
    static Eigen::Map<const Eigen::ArrayXXd> rowView(const Eigen::ArrayXd& values) {
        return Eigen::Map<const Eigen::ArrayXXd>(values.data(), 1, values.size());
    }

    /// Lower corner of the cell of every dimension, d x C, for the local basis.
    Eigen::ArrayXXd cellCorners() const;

    Eigen::ArrayXd m_lowValues;          ///< lower corner of the grid
    Eigen::ArrayXd m_step;               ///< cell width per dimension
    Eigen::ArrayXi m_nbStep;             ///< cells per dimension
    int m_nbCell;                        ///< product of the cells per dimension
    std::vector<SimAndCell> m_simAndCell; ///< particles inside, in increasing simulation order
    Eigen::ArrayXi m_simToCell;          ///< cell of every simulation, -1 outside

private:
    /// Refuses particles off the mean path whose number of rows is not d, or
    /// whose simulations an int cannot number; `where` names the caller.
    void checkParticleShape(const std::string& where) const;
    /// `checkParticleShape` naming "<className()>::<method>".
    void checkParticles(const char* method) const;
    /// Refuses a regressor without particles and values whose count is not
    /// the number of simulations, on the mean path too.
    void checkValues(Eigen::Index nbValues, const char* method) const;
    /// Refuses coefficient counts other than `getNumberOfFunction()` (at least one on the mean path).
    void checkCoefficients(Eigen::Index nbCoefficients, const char* method) const;
    /// Refuses a point of another dimension than the grid's, on the mean path too.
    void checkCoordinates(Eigen::Index nbCoordinates, const char* method) const;
    /// `valuesAtSimulations` into a new functions x N array (a column for one function).
    template <class Result>
    Result evaluate(const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) const;
    /// `evaluate` after the checks.
    template <class Result>
    Result reconstruct(const Eigen::Ref<const Eigen::ArrayXXd>& coefficients, const char* method) const;
    /// "<className()>::<method>".
    std::string qualifiedName(const char* method) const;
};

} // namespace Murvex
