#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "dp/OptimizerDPBase.h"
#include "dp/PayOffBase.h"
#include "dp/SimulationBlockOptimizer.h"
#include "dp/SimulationSizes.h"

namespace Murvex {

/// Native optimizer of a gas storage with one stock: at every date the
/// storage injects `injection`, withdraws `withdrawal` or does nothing,
/// within [0, maxLevel]. Buying (injecting) q at price p costs q p; selling
/// gives q p. The log price is ln F(t) + X(t) - var(t) / 2 with X a
/// mean-reverting process (speed `meanReversion`, volatility `sigma`, X(0) = 0),
/// so that E[price(t)] = F(t); the particles are X at the date.
///
/// The date is set with `setStep` before each backward or forward step; the
/// other operations are const and safe to call from several threads. A point
/// is also computed for a block of simulations, with the same bits.
/// Forward simulation: a state's stochastic realisation holds the whole path
/// of X (one entry per date); function value 0 accumulates the discounted gains.
class GasStorageOptimizer : public OptimizerDPBase, public SimulationBlockOptimizer {
public:
    GasStorageOptimizer(double injection, double withdrawal, double maxLevel, const Eigen::ArrayXd& forward,
                        double dt, double rate, double sigma, double meanReversion)
        : m_injection(injection),
          m_withdrawal(withdrawal),
          m_maxLevel(maxLevel),
          m_forward(forward),
          m_dt(dt),
          m_rate(rate),
          m_sigma(sigma),
          m_meanReversion(meanReversion) {
        if (forward.size() == 0 || dt <= 0. || injection < 0. || withdrawal < 0. || maxLevel <= 0.) {
            throw std::invalid_argument(
                "In GasStorageOptimizer::GasStorageOptimizer: needs a forward curve, a positive time step and "
                "non-negative rates");
        }
    }

    /// Date index of the next step (0 = today, forward.size() - 1 = the last date).
    void setStep(const int& step) {
        if (step < 0 || step >= m_forward.size()) {
            throw std::out_of_range("In GasStorageOptimizer::setStep: date " + std::to_string(step) +
                                    " outside the forward curve of " + std::to_string(m_forward.size()) +
                                    " dates");
        }
        m_step = step;
    }
    int getStep() const { return m_step; }

    /// Spot price at the current date for the values x of the mean-reverting factor.
    Eigen::ArrayXd price(const Eigen::ArrayXd& x) const {
        return m_forward(m_step) * (x - 0.5 * variance()).exp();
    }

    /// Variance of the factor at the current date.
    double variance() const {
        const double t = m_step * m_dt;
        return m_sigma * m_sigma / (2. * m_meanReversion) * (1. - std::exp(-2. * m_meanReversion * t));
    }

    Eigen::Array<bool, -1, 1> getDimensionToSplit() const override {
        return Eigen::Array<bool, -1, 1>::Constant(1, true);
    }

    std::vector<std::array<double, 2>> getCone(
        const std::vector<std::array<double, 2>>& region) const override {
        std::vector<std::array<double, 2>> cone(region);
        for (std::array<double, 2>& bounds : cone) {
            bounds[0] = std::max(0., bounds[0] - m_withdrawal);
            bounds[1] = std::min(m_maxLevel, bounds[1] + m_injection);
        }
        return cone;
    }

    int getNbRegime() const override { return 1; }
    int getNbControl() const override { return 1; }
    int getSimuFuncSize() const override { return 1; }
    std::shared_ptr<SimulatorDPBase> getSimulator() const override { return nullptr; }

    std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> stepOptimize(
        const std::shared_ptr<SpaceGrid>& grid, const Eigen::ArrayXd& point,
        const std::vector<ContinuationValue>& condExp,
        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn) const override {
        const std::shared_ptr<BaseRegression> regressor = condExp.at(0).getCondExp();
        const int nbSimul = regressor ? regressor->getNbSimul() : 0;
        return stepOptimizeSimulations(grid, point, condExp, phiIn, 0, nbSimul);
    }

    std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> stepOptimizeSimulations(
        const std::shared_ptr<SpaceGrid>&, const Eigen::ArrayXd& point,
        const std::vector<ContinuationValue>& condExp, const std::vector<std::shared_ptr<Eigen::ArrayXXd>>&,
        const int& firstSimul, const int& nbSimul) const override {
        const ContinuationValue& continuation = condExp.at(0);
        const std::shared_ptr<SpaceGrid> grid = continuation.getGrid();
        const std::shared_ptr<BaseRegression> regressor = continuation.getCondExp();
        if (!grid || !regressor) {
            throw std::invalid_argument("In GasStorageOptimizer::stepOptimize: the continuation value needs a grid "
                                        "and a regressor");
        }
        if (point.size() != 1) {
            throw std::invalid_argument("In GasStorageOptimizer::stepOptimize: the point has " +
                                        std::to_string(point.size()) + " coordinates, the storage has one stock");
        }
        const std::shared_ptr<Eigen::ArrayXXd> particles = regressor->getParticles();
        if (particles->rows() < 1) {
            throw std::invalid_argument("In GasStorageOptimizer::stepOptimize: the particles have no row");
        }
        const double discount = std::exp(-m_rate * m_dt);
        const std::vector<double> moves = actions(point(0));
        const int nbMove = static_cast<int>(moves.size());
        // The regression coefficients of every move's next stock, one row
        // each, so that one reconstruction gives all the expectations: one
        // pass over the simulations and one array instead of one per move.
        // Each row gets the same values as a reconstruction of its own.
        const Eigen::ArrayXXd& table = continuation.getValues();
        Eigen::ArrayXXd coefficients(nbMove, table.rows());
        Eigen::ArrayXd next(1);
        for (int iq = 0; iq < nbMove; ++iq) {
            next(0) = point(0) + moves[iq];
            const std::shared_ptr<Interpolator> interpolator = grid->createInterpolator(next);
            if (!interpolator) {
                throw std::invalid_argument("In GasStorageOptimizer::stepOptimize: the grid gave no interpolator");
            }
            const Eigen::ArrayXd atNext = interpolator->applyVec(table);
            if (atNext.size() != table.rows()) {
                throw std::invalid_argument("In GasStorageOptimizer::stepOptimize: applyVec gave " +
                                            std::to_string(atNext.size()) + " coefficients, expected " +
                                            std::to_string(table.rows()));
            }
            coefficients.row(iq) = atNext.transpose();
        }
        const Eigen::ArrayXXd expected = regressor->reconstructionMultipleRange(coefficients, firstSimul, nbSimul);
        if (expected.rows() != nbMove || expected.cols() != nbSimul) {
            throw std::invalid_argument("In GasStorageOptimizer::stepOptimize: reconstructionMultipleRange gave " +
                                        std::to_string(expected.rows()) + " x " + std::to_string(expected.cols()) +
                                        " values, expected " + std::to_string(nbMove) + " x " +
                                        std::to_string(nbSimul));
        }
        const double forward = m_forward(m_step);
        const double halfVariance = 0.5 * variance();
        // One pass over the simulations for all moves, the price computed on the way:
        // the step is bound by memory traffic.
        Eigen::ArrayXXd values(nbSimul, 1);
        Eigen::ArrayXXd controls(nbSimul, 1);
        for (int is = 0; is < nbSimul; ++is) {
            const double spot = forward * std::exp((*particles)(0, firstSimul + is) - halfVariance);
            const double* expectation = expected.data() + static_cast<Eigen::Index>(is) * nbMove;
            double best = -std::numeric_limits<double>::infinity();
            double bestMove = 0.;
            for (int iq = 0; iq < nbMove; ++iq) {
                const double total = -moves[iq] * spot + discount * expectation[iq];
                if (total > best) {
                    best = total;
                    bestMove = moves[iq];
                }
            }
            values(is, 0) = best;
            controls(is, 0) = bestMove;
        }
        // Moved, not copied: a copy would double the memory traffic of the step.
        return {std::move(values), std::move(controls)};
    }

    void stepSimulate(const std::shared_ptr<SpaceGrid>&, const std::vector<GridAndRegressedValue>& continuation,
                      StateWithStocks& state, Eigen::Ref<Eigen::ArrayXd> phiInOut) const override {
        requireSimulationSizes("GasStorageOptimizer::stepSimulate", simulationSizes(), continuation, state,
                               phiInOut.size());
        const Eigen::ArrayXd x = state.getStochasticRealization().segment(m_step, 1);
        const double spot = price(x)(0);
        const double discount = std::exp(-m_rate * m_dt);
        const double stock = state.getPtStock()(0);
        double best = -std::numeric_limits<double>::infinity();
        double bestAction = 0.;
        Eigen::ArrayXd next(1);
        for (const double q : actions(stock)) {
            next(0) = stock + q;
            const double total = -q * spot + discount * continuation[0].getValue(next, x);
            if (total > best) {
                best = total;
                bestAction = q;
            }
        }
        apply(bestAction, spot, state, phiInOut);
    }

    void stepSimulateControl(const std::shared_ptr<SpaceGrid>&, const std::vector<GridAndRegressedValue>& controls,
                             StateWithStocks& state, Eigen::Ref<Eigen::ArrayXd> phiInOut) const override {
        requireSimulationSizes("GasStorageOptimizer::stepSimulateControl", simulationSizes(), controls, state,
                               phiInOut.size());
        const Eigen::ArrayXd x = state.getStochasticRealization().segment(m_step, 1);
        const double stock = state.getPtStock()(0);
        // The interpolated control is kept within what the storage allows.
        double q = controls[0].getValue(state.getPtStock(), x);
        q = std::min(std::max(q, std::max(-m_withdrawal, -stock)), std::min(m_injection, m_maxLevel - stock));
        apply(q, price(x)(0), state, phiInOut);
    }

private:
    // One stored function, one stock, the factor's path up to the date, one gain.
    SimulationSizes simulationSizes() const { return {1, 1, m_step + 1, 1}; }

    // Admissible moves from a stock level; a small tolerance keeps the grid's end points.
    std::vector<double> actions(double stock) const {
        constexpr double tolerance = 1e-9;
        std::vector<double> result{0.};
        if (stock + m_injection <= m_maxLevel + tolerance) result.push_back(m_injection);
        if (stock - m_withdrawal >= -tolerance) result.push_back(-m_withdrawal);
        return result;
    }

    void apply(double q, double spot, StateWithStocks& state, Eigen::Ref<Eigen::ArrayXd> phiInOut) const {
        phiInOut(0) += std::exp(-m_rate * m_step * m_dt) * (-q * spot);
        state.setPtStock(state.getPtStock() + q);
    }

    double m_injection;
    double m_withdrawal;
    double m_maxLevel;
    Eigen::ArrayXd m_forward;
    double m_dt;
    double m_rate;
    double m_sigma;
    double m_meanReversion;
    int m_step = 0;
};

/// Final pay-off of the storage: gas left at the last date is worthless.
class WorthlessGasPayOff : public PayOffBase {
public:
    PayOffFunction getFunction() const override {
        return [](const int&, const Eigen::ArrayXd&, const Eigen::ArrayXd&) { return 0.; };
    }
};

} // namespace Murvex
