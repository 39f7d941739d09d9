#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "grids/InterpolatorSpectral.h"
#include "grids/SpaceGrid.h"
#include "regression/BaseRegression.h"
#include "regression/ContinuationValue.h"

namespace Murvex {

/// Continuation values held as functions on a grid, the form archives store:
/// one spectral interpolator per regression coefficient gives that
/// coefficient at any stock point. Grid, regressor and interpolators are
/// shared by copies. The interpolators point back to the grid without owning
/// it; this object keeps the grid alive. Constant after construction and safe
/// to evaluate from several threads.
class GridAndRegressedValue {
public:
    /// No grid, no regressor, no interpolator.
    GridAndRegressedValue() = default;

    /// Shares both; no interpolator (the archive reader fills the object).
    GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid, const std::shared_ptr<BaseRegression>& condExp);

    /// No grid and no interpolator.
    explicit GridAndRegressedValue(const std::shared_ptr<BaseRegression>& condExp);

    /// Regresses `values` (one row per simulation, one column per grid point,
    /// read where they lie when the regressor can) and makes one spectral
    /// interpolator per coefficient on the grid.
    /// Throws std::invalid_argument when the grid or the regressor is null.
    GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid, const std::shared_ptr<BaseRegression>& condExp,
                          const ColumnValues& values);

    /// The coefficient table of a continuation value (one row per
    /// coefficient, one column per grid point) with its grid and regressor,
    /// without a regression: the same interpolators as regressing its values.
    /// Throws std::invalid_argument when the grid or the regressor is null.
    explicit GridAndRegressedValue(const ContinuationValue& value);

    /// Keeps the three; the interpolator objects are shared.
    GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid, const std::shared_ptr<BaseRegression>& condExp,
                          const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators);

    GridAndRegressedValue(const GridAndRegressedValue&) = default;
    GridAndRegressedValue& operator=(const GridAndRegressedValue&) = default;

    /// The regressed function at `coordinates` with its coefficients taken at
    /// `stockPoint`. Throws std::invalid_argument without regressor or interpolators.
    /// When the interpolators are the held grid's own and the regressor is one
    /// of the library's, the stock point is located once and every coefficient
    /// interpolated from there without allocation (the same bits as applying
    /// each interpolator): on regular and general grids, and on Legendre and
    /// sparse grids for the global regressors (a local regressor applies the
    /// interpolators of its cell). A kernel regressor on a regular, general
    /// or Legendre grid gets only the coefficients it asks for.
    double getValue(const Eigen::ArrayXd& stockPoint, const Eigen::ArrayXd& coordinates) const;

    std::shared_ptr<SpaceGrid> getGrid() const { return m_grid; }
    std::shared_ptr<BaseRegression> getRegressor() const { return m_condExp; }

    /// One interpolator per regression coefficient.
    const std::vector<std::shared_ptr<InterpolatorSpectral>>& getInterpolators() const { return m_interpolators; }

private:
    std::shared_ptr<SpaceGrid> m_grid;         ///< grid of the coefficients; may be empty
    std::shared_ptr<BaseRegression> m_condExp; ///< regressor
    std::vector<std::shared_ptr<InterpolatorSpectral>> m_interpolators; ///< coefficient k as a function of the stock

    /// How `getValue` locates the stock point once for every coefficient.
    enum class Location { eachInterpolator, regular, general, legendre, sparseBound, sparseNoBound };
    Location m_location = Location::eachInterpolator;
    /// Whether the regressor evaluates from the coefficients of one cell only
    /// (a local regressor): it then applies the few interpolators it needs
    /// itself, cheaper than evaluating every Legendre or sparse one.
    bool m_cellCoefficients = false;
    /// Whether the regressor is a kernel regressor, which asks for the
    /// coefficients of the corners of one cell of its grid only.
    bool m_kernelCorners = false;

    /// Row k: interpolator k's nodal values (linear) or surpluses (sparse),
    /// one column per grid point; empty for the other locations.
    Eigen::ArrayXXd m_coefficients;

    void requireGridAndRegressor() const;
    /// Fills the interpolators from the table, and `m_coefficients` with it.
    void setCoefficients(Eigen::ArrayXXd coefficients);
    /// Chooses the location and fills `m_coefficients` from the interpolators.
    void gatherCoefficients();
    Location locationOfInterpolators() const;
    /// The coefficients at `stockPoint` into `coefficients` (one per
    /// interpolator); false when the interpolators have to be applied one by one.
    bool interpolateCoefficients(const Eigen::ArrayXd& stockPoint, Eigen::ArrayXd& coefficients) const;
    /// The kernel regressor's value, each coefficient it asks for
    /// interpolated at `stockPoint` as `interpolateCoefficients` does; false
    /// when the location does not serve.
    bool kernelValue(const Eigen::ArrayXd& stockPoint, const Eigen::ArrayXd& coordinates, double& value) const;
};

} // namespace Murvex
