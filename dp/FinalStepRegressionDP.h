#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "dp/PayOffBase.h"
#include "grids/SpaceGrid.h"

namespace Murvex {

/// The last date of a backward recursion: the pay-off evaluated at every point
/// of the grid, for every regime and every particle, in the layout that the
/// backward step takes as its previous values. Not polymorphic.
class FinalStepRegressionDP {
public:
    /// Throws `std::invalid_argument` when the grid is empty (null).
    FinalStepRegressionDP(const std::shared_ptr<SpaceGrid>& pGridCurrent, const int& nbRegime);

    /// `particles`: one column per simulation. Returns one array per regime
    /// with one row per simulation and one column per grid point (element
    /// (k, n) = payOff(regime, point n, particle k)); empty entries when the
    /// grid has no point. The grid is walked once on the calling thread
    /// (`detail::walkGrid`) and the k-th point of the walk is evaluated by
    /// turn k mod T of the parallel loop. Throws `std::invalid_argument` for a
    /// negative number of regimes and for a walk that does not visit every
    /// point exactly once; an exception of the pay-off is rethrown after the
    /// loop and nothing is returned.
    std::vector<std::shared_ptr<Eigen::ArrayXXd>> operator()(const PayOffFunction& payOff,
                                                             const Eigen::ArrayXXd& particles) const;

    /// Evaluates the function of `payOff` (asked once).
    std::vector<std::shared_ptr<Eigen::ArrayXXd>> set(const std::shared_ptr<PayOffBase>& payOff,
                                                      const Eigen::ArrayXXd& particles) const;

    const std::shared_ptr<SpaceGrid>& getGrid() const { return m_pGridCurrent; }
    int getNbRegime() const { return m_nbRegime; }

private:
    std::shared_ptr<SpaceGrid> m_pGridCurrent;
    int m_nDim;
    int m_nbRegime;
};

} // namespace Murvex
