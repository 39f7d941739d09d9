#pragma once

#include <memory>

#include <Eigen/Dense>

#include "grids/Interpolator.h"
#include "grids/SpaceGrid.h"
#include "regression/BaseRegression.h"
#include "regression/CoefficientChecksDetail.h"

namespace Murvex {

/// Conditional expectations of values known at the points of a grid: for
/// every grid point the regression coefficients of that point's values over
/// the simulations. An evaluation interpolates the coefficients at a stock
/// point and hands them to the regressor.
///
/// The coefficient table has one row per regression coefficient and one column
/// per grid point. Grid and regressor are shared, never copied; a copy copies
/// the table. Evaluations are constant and may run concurrently; the `load...`
/// members must not overlap any other use. An evaluation that needs a grid or
/// a regressor the object does not hold throws std::invalid_argument.
class ContinuationValue {
public:
    /// No grid, no regressor, an empty table, 0 simulations.
    ContinuationValue() = default;

    /// No grid, an empty table and 0 simulations; the regressor is shared.
    explicit ContinuationValue(const std::shared_ptr<BaseRegression>& condExp);

    /// Regresses `values` (one row per simulation, one column per grid point)
    /// for every grid point at once. The values are read where they lie (an
    /// array, a block of its columns, a C-ordered buffer) when the regressor
    /// can, never kept. Throws std::invalid_argument for a null
    /// regressor, for values whose rows are not the regressor's simulations
    /// (when it holds some), for columns that are not the grid's points,
    /// and for a coefficient table of the wrong shape from the regressor.
    ContinuationValue(const std::shared_ptr<SpaceGrid>& grid, const std::shared_ptr<BaseRegression>& condExp,
                      const ColumnValues& values);

    ContinuationValue(const ContinuationValue&) = default;
    ContinuationValue& operator=(const ContinuationValue&) = default;

    /// Replaces grid and regressor and copies `coefficients` (one row per
    /// coefficient, one column per grid point) as the table, without any
    /// regression; the number of simulations is unchanged. Either pointer may
    /// be null (an evaluation then throws); a table without one column per
    /// grid point or one row per function of the regressor (any rows for a
    /// mean-only one) throws std::invalid_argument and leaves the object unchanged.
    virtual void loadForSimulation(const std::shared_ptr<SpaceGrid>& grid,
                                   const std::shared_ptr<BaseRegression>& condExp,
                                   const Eigen::ArrayXXd& coefficients);

    /// Replaces the regressor only; one whose functions are not the table's
    /// rows (mean-only regressors read row 0 of any table) throws std::invalid_argument.
    void loadCondExpForSimulation(const std::shared_ptr<BaseRegression>& condExp);

    /// Conditional expectation at every simulation for the stock point.
    Eigen::ArrayXd getAllSimulations(const Eigen::ArrayXd& stockPoint) const;

    /// The same with an interpolator already built on the grid at the stock point.
    Eigen::ArrayXd getAllSimulations(const Interpolator& interpolator) const;

    /// Conditional expectation at one simulation.
    double getASimulation(const int& isim, const Interpolator& interpolator) const;

    /// Conditional expectation at the stock point for the uncertainty at `coordinates`.
    double getValue(const Eigen::ArrayXd& stockPoint, const Eigen::ArrayXd& coordinates) const;

    std::shared_ptr<SpaceGrid> getGrid() const { return m_grid; }
    std::shared_ptr<BaseRegression> getCondExp() const { return m_condExp; }
    int getNbSimul() const { return m_nbSimul; }

    /// The regressor's particles.
    std::shared_ptr<Eigen::ArrayXXd> getParticles() const;

    /// The coefficient table.
    const Eigen::ArrayXXd& getValues() const { return m_values; }

private:
    /// The coefficient table of the values: one regression for every grid
    /// point together, each column of the values one point's function of
    /// the simulations.
    void regress(const ColumnValues& values);

    /// The table as a sparse grid's interpolators read it: hierarchized, one
    /// row per coefficient, when `grid` is a sparse grid and the table has one
    /// column per point; empty otherwise (the table is read as it is).
    static Eigen::ArrayXXd surplusOf(const std::shared_ptr<SpaceGrid>& grid, const Eigen::ArrayXXd& table);
    /// What the interpolators are applied to.
    const Eigen::ArrayXXd& interpolatedTable() const { return m_surplus.size() > 0 ? m_surplus : m_values; }
    /// Coefficients at the stock point of a fresh interpolator of the grid.
    Eigen::ArrayXd coefficientsAt(const Eigen::ArrayXd& stockPoint, const char* where) const;
    /// Coefficients given by `interpolator`, one per row of the table.
    Eigen::ArrayXd coefficientsFrom(const Interpolator& interpolator, const char* where) const;
    void requireCondExp(const char* where) const;

    std::shared_ptr<SpaceGrid> m_grid;         ///< grid of stock points
    std::shared_ptr<BaseRegression> m_condExp; ///< regressor of the date
    Eigen::ArrayXXd m_values;                  ///< coefficients x grid points
    Eigen::ArrayXXd m_surplus;                 ///< the table hierarchized on a sparse grid, else empty
    int m_nbSimul = 0;                         ///< simulations of the regressed values
};

} // namespace Murvex
