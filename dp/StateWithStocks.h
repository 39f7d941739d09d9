#pragma once

#include <Eigen/Dense>

namespace Murvex {

/// One simulated state of a forward simulation: the stock levels (a point of
/// the grid's space), the realisation of the uncertainty and the regime.
/// A value type: copies are deep and share nothing with their source.
class StateWithStocks {
public:
    StateWithStocks() : m_regime(0) {}

    /// Note the argument order (regime first), which differs from the field order.
    StateWithStocks(const int& regime, const Eigen::ArrayXd& ptStock,
                    const Eigen::ArrayXd& stochasticRealization)
        : m_ptStock(ptStock), m_stochasticRealization(stochasticRealization), m_regime(regime) {}

    const Eigen::ArrayXd& getPtStock() const { return m_ptStock; }
    const Eigen::ArrayXd& getStochasticRealization() const { return m_stochasticRealization; }
    int getRegime() const { return m_regime; }

    /// Replaces the stock levels, taking the argument's length.
    void setPtStock(const Eigen::ArrayXd& ptStock) {
        m_ptStock.resize(ptStock.size());
        m_ptStock = ptStock;
    }

    /// Replaces the stochastic realisation, taking the argument's length.
    void setStochasticRealization(const Eigen::ArrayXd& stochasticRealization) {
        m_stochasticRealization.resize(stochasticRealization.size());
        m_stochasticRealization = stochasticRealization;
    }

    void setRegime(const int& regime) { m_regime = regime; }

private:
    Eigen::ArrayXd m_ptStock;
    Eigen::ArrayXd m_stochasticRealization;
    int m_regime;
};

} // namespace Murvex
