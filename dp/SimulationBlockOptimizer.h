#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "grids/SpaceGrid.h"
#include "regression/ContinuationValue.h"

namespace Murvex {

/// What a native optimizer adds, beside `OptimizerDPBase`, when it can
/// compute one grid point for a block of simulations on its own: the backward
/// step then deals (point, block of simulations) tasks out to its threads, so
/// that every thread has work when the grid has few points, and the blocks
/// stay in the caches. Same concurrency contract as `stepOptimize`.
class SimulationBlockOptimizer {
public:
    virtual ~SimulationBlockOptimizer() = default;

    /// `stepOptimize` at `point` for the simulations firstSimul ..
    /// firstSimul + nbSimul - 1 only: row i of both results belongs to
    /// simulation firstSimul + i and holds the bits `stepOptimize` gives that
    /// simulation. At least nbSimul rows; columns as `stepOptimize`.
    virtual std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> stepOptimizeSimulations(
        const std::shared_ptr<SpaceGrid>& grid, const Eigen::ArrayXd& point,
        const std::vector<ContinuationValue>& condExp, const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn,
        const int& firstSimul, const int& nbSimul) const = 0;
};

} // namespace Murvex
