#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "grids/InterpolatorSpectral.h"
#include "grids/SpaceGrid.h"
#include "regression/BaseRegression.h"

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

    /// Regresses `values` (one row per simulation, one column per grid point)
    /// and makes one spectral interpolator per coefficient on the grid.
    /// Throws std::invalid_argument when the grid or the regressor is null.
    GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid, const std::shared_ptr<BaseRegression>& condExp,
                          const Eigen::ArrayXXd& values);

    /// Keeps the three; the interpolator objects are shared.
    GridAndRegressedValue(const std::shared_ptr<SpaceGrid>& grid, const std::shared_ptr<BaseRegression>& condExp,
                          const std::vector<std::shared_ptr<InterpolatorSpectral>>& interpolators);

    GridAndRegressedValue(const GridAndRegressedValue&) = default;
    GridAndRegressedValue& operator=(const GridAndRegressedValue&) = default;

    /// The regressed function at `coordinates` with its coefficients taken at
    /// `stockPoint`. Throws std::invalid_argument without regressor or interpolators.
    double getValue(const Eigen::ArrayXd& stockPoint, const Eigen::ArrayXd& coordinates) const;

    std::shared_ptr<SpaceGrid> getGrid() const { return m_grid; }
    std::shared_ptr<BaseRegression> getRegressor() const { return m_condExp; }

    /// One interpolator per regression coefficient.
    const std::vector<std::shared_ptr<InterpolatorSpectral>>& getInterpolators() const { return m_interpolators; }

private:
    std::shared_ptr<SpaceGrid> m_grid;         ///< grid of the coefficients; may be empty
    std::shared_ptr<BaseRegression> m_condExp; ///< regressor
    std::vector<std::shared_ptr<InterpolatorSpectral>> m_interpolators; ///< coefficient k as a function of the stock
};

} // namespace Murvex
