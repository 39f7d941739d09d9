#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "dp/OptimizerDPBase.h"
#include "dp/PayOffBase.h"
#include "dp/SimulationSizes.h"

namespace Murvex {
namespace pytest {

/// Optimizer whose results are known functions of the point:
///   values(is, ir)   = 1000 ir + sum(point) + is
///   controls(is, ic) = -(100 ic + sum(point))
/// stepSimulate / stepSimulateControl: stock += 1, regime += 1,
/// phi(0) += the old regime (+ 0.5 for the control step).
class KnownOptimizer : public OptimizerDPBase {
public:
    KnownOptimizer(int nbRegime, int nbControl, int nbSimul)
        : m_nbRegime(nbRegime), m_nbControl(nbControl), m_nbSimul(nbSimul) {}

    Eigen::Array<bool, -1, 1> getDimensionToSplit() const override {
        return Eigen::Array<bool, -1, 1>::Constant(2, false);
    }
    std::vector<std::array<double, 2>> getCone(const std::vector<std::array<double, 2>>& region) const override {
        std::vector<std::array<double, 2>> cone(region);
        for (auto& bounds : cone) {
            bounds[0] -= 1.;
            bounds[1] += 1.;
        }
        return cone;
    }
    void stepSimulateControl(const std::shared_ptr<SpaceGrid>& grid, const std::vector<GridAndRegressedValue>& c,
                             StateWithStocks& state, Eigen::Ref<Eigen::ArrayXd> phi) const override {
        stepSimulate(grid, c, state, phi);
        phi(0) += 0.5;
    }
    int getNbRegime() const override { return m_nbRegime; }
    std::shared_ptr<SimulatorDPBase> getSimulator() const override { return nullptr; }
    int getNbControl() const override { return m_nbControl; }
    int getSimuFuncSize() const override { return 1; }

    std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> stepOptimize(
        const std::shared_ptr<SpaceGrid>&, const Eigen::ArrayXd& point, const std::vector<ContinuationValue>&,
        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>&) const override {
        Eigen::ArrayXXd values(m_nbSimul, std::max(m_nbRegime, 0));
        for (int ir = 0; ir < values.cols(); ++ir) {
            for (int is = 0; is < m_nbSimul; ++is) values(is, ir) = 1000. * ir + point.sum() + is;
        }
        Eigen::ArrayXXd controls(m_nbSimul, std::max(m_nbControl, 0));
        for (int ic = 0; ic < controls.cols(); ++ic) controls.col(ic).setConstant(-(100. * ic + point.sum()));
        return {values, controls};
    }
    void stepSimulate(const std::shared_ptr<SpaceGrid>&, const std::vector<GridAndRegressedValue>& stored,
                      StateWithStocks& state, Eigen::Ref<Eigen::ArrayXd> phi) const override {
        requireSimulationSizes("KnownOptimizer::stepSimulate", {0, static_cast<int>(state.getPtStock().size()), 0, 1},
                               stored, state, phi.size());
        state.setPtStock(state.getPtStock() + 1.);
        phi(0) += state.getRegime();
        state.setRegime(state.getRegime() + 1);
    }

private:
    int m_nbRegime;
    int m_nbControl;
    int m_nbSimul;
};

/// Pay-off 100 regime + sum(point) + sum(particle).
class SumPayOff : public PayOffBase {
public:
    PayOffFunction getFunction() const override {
        return [](const int& regime, const Eigen::ArrayXd& point, const Eigen::ArrayXd& particle) {
            return 100. * regime + point.sum() + particle.sum();
        };
    }
};

/// Bermudan put on one asset, exercised at the dates of the steps: the
/// particles are the asset prices at the date (1 x nbSimul), the grid has a
/// single point. Backward: Longstaff-Schwartz (exercise when the pay-off is
/// positive and at least the discounted regressed continuation; otherwise the
/// discounted realised value of the next date is kept). Control 0: 1 where
/// exercised. Forward: the state's realisation is the whole price path; row 0
/// of the function values is the discounted pay-off received, row 1 is 1 once
/// exercised.
class AmericanPutOptimizer : public OptimizerDPBase {
public:
    AmericanPutOptimizer(double strike, double rate, double dt) : m_strike(strike), m_rate(rate), m_dt(dt) {}

    void setStep(const int& step) { m_step = step; }

    Eigen::Array<bool, -1, 1> getDimensionToSplit() const override {
        return Eigen::Array<bool, -1, 1>::Constant(1, true);
    }
    std::vector<std::array<double, 2>> getCone(const std::vector<std::array<double, 2>>& region) const override {
        return region;
    }
    int getNbRegime() const override { return 1; }
    std::shared_ptr<SimulatorDPBase> getSimulator() const override { return nullptr; }
    int getNbControl() const override { return 1; }
    int getSimuFuncSize() const override { return 2; }

    std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> stepOptimize(
        const std::shared_ptr<SpaceGrid>&, const Eigen::ArrayXd& point, const std::vector<ContinuationValue>& condExp,
        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn) const override {
        if (condExp.empty() || phiIn.empty() || !phiIn[0] || phiIn[0]->cols() < 1) {
            throw std::invalid_argument("In AmericanPutOptimizer::stepOptimize: one regime of previous values needed");
        }
        const Eigen::ArrayXd spot = condExp[0].getParticles()->row(0).transpose();
        const Eigen::ArrayXd payOff = (m_strike - spot).max(0.);
        const double discount = std::exp(-m_rate * m_dt);
        const Eigen::ArrayXd continuation = discount * condExp[0].getAllSimulations(point);
        const Eigen::ArrayXd realised = discount * phiIn[0]->col(0);
        const Eigen::Array<bool, -1, 1> exercise = (payOff > 0.) && (payOff >= continuation);
        std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> result;
        result.first = exercise.select(payOff, realised);
        result.second = exercise.cast<double>();
        return result;
    }

    void stepSimulate(const std::shared_ptr<SpaceGrid>&, const std::vector<GridAndRegressedValue>& continuation,
                      StateWithStocks& state, Eigen::Ref<Eigen::ArrayXd> phi) const override {
        requireSimulationSizes("AmericanPutOptimizer::stepSimulate", simulationSizes(), continuation, state, phi.size());
        if (phi(1) > 0.) {
            return;
        }
        const Eigen::ArrayXd spot = state.getStochasticRealization().segment(m_step, 1);
        const double payOff = std::max(m_strike - spot(0), 0.);
        const double value = std::exp(-m_rate * m_dt) * continuation[0].getValue(state.getPtStock(), spot);
        if (payOff > 0. && payOff >= value) {
            phi(0) = std::exp(-m_rate * m_dt * m_step) * payOff;
            phi(1) = 1.;
        }
    }

    void stepSimulateControl(const std::shared_ptr<SpaceGrid>&, const std::vector<GridAndRegressedValue>& controls,
                             StateWithStocks& state, Eigen::Ref<Eigen::ArrayXd> phi) const override {
        requireSimulationSizes("AmericanPutOptimizer::stepSimulateControl", simulationSizes(), controls, state,
                               phi.size());
        if (phi(1) > 0.) {
            return;
        }
        const Eigen::ArrayXd spot = state.getStochasticRealization().segment(m_step, 1);
        if (controls[0].getValue(state.getPtStock(), spot) > 0.5) {
            phi(0) = std::exp(-m_rate * m_dt * m_step) * std::max(m_strike - spot(0), 0.);
            phi(1) = 1.;
        }
    }

private:
    // One stored function, the one stock of the grid, the path up to the date, pay-off and exercise flag.
    SimulationSizes simulationSizes() const { return {1, 1, m_step + 1, 2}; }

    double m_strike;
    double m_rate;
    double m_dt;
    int m_step = 0;
};

} // namespace pytest
} // namespace Murvex
