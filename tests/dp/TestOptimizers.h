#pragma once

#include <omp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "dp/OptimizerDPBase.h"
#include "grids/RegularSpaceGrid.h"

namespace Murvex {
namespace dptest {

/// The grid the recording optimizer works on: points 0, 1, ..., nbPoints - 1.
inline std::shared_ptr<SpaceGrid> lineGrid(int nbPoints) {
    return std::make_shared<RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Ones(1),
                                              Eigen::ArrayXi::Constant(1, nbPoints - 1));
}

/// Optimizer on a one-dimensional grid whose coordinates are the point
/// numbers (lower bound 0, step 1): its results are known functions of the
/// point, and it records which thread computed each point.
///   values(is, ir)   = 1000 ir + point + is / 1000
///   controls(is, ic) = -(100 ic + point)
///   stepSimulate: stock += 1, regime += 1, phi(0) += regime (before the change)
class RecordingOptimizer : public OptimizerDPBase {
public:
    RecordingOptimizer(int nbRegime, int nbControl, int nbPoints)
        : m_nbRegime(nbRegime), m_nbControl(nbControl), m_calls(nbPoints), m_thread(nbPoints) {
        for (int ip = 0; ip < nbPoints; ++ip) {
            m_calls[ip] = 0;
            m_thread[ip] = -1;
        }
    }

    /// Points at which stepOptimize throws std::runtime_error("point <n>").
    std::set<int> throwAt;
    /// Rows and columns given back when not negative (to test refused shapes).
    int resultRows = -1;
    int resultCols = -1;
    /// Adds the first continuation value at the point to every value, so the
    /// results depend on the regressions.
    bool addContinuation = false;

    int calls(int ip) const { return m_calls[ip]; }
    int thread(int ip) const { return m_thread[ip]; }
    int lastNbCondExp() const { return m_nbCondExp; }
    int simulateCalls() const { return m_simulateCalls; }
    /// The first continuation value as the last stepOptimize call saw it.
    ContinuationValue lastContinuation() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastContinuation;
    }

    Eigen::Array<bool, -1, 1> getDimensionToSplit() const override {
        return Eigen::Array<bool, -1, 1>::Constant(1, true);
    }
    std::vector<std::array<double, 2>> getCone(
        const std::vector<std::array<double, 2>>& region) const override {
        return region;
    }
    void stepSimulateControl(const std::shared_ptr<SpaceGrid>& grid,
                             const std::vector<GridAndRegressedValue>& controls,
                             StateWithStocks& state,
                             Eigen::Ref<Eigen::ArrayXd> phiInOut) const override {
        stepSimulate(grid, controls, state, phiInOut);
        phiInOut(0) += 0.5;
    }
    int getNbRegime() const override { return m_nbRegime; }
    std::shared_ptr<SimulatorDPBase> getSimulator() const override { return nullptr; }
    int getNbControl() const override { return m_nbControl; }
    int getSimuFuncSize() const override { return 1; }

    std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> stepOptimize(
        const std::shared_ptr<SpaceGrid>&, const Eigen::ArrayXd& point,
        const std::vector<ContinuationValue>& condExp,
        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>&) const override {
        const int ip = static_cast<int>(point(0) + 0.5);
        ++m_calls[ip];
        m_thread[ip] = omp_get_thread_num();
        m_nbCondExp = static_cast<int>(condExp.size());
        if (!condExp.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastContinuation = condExp[0];
        }
        if (throwAt.count(ip) != 0) {
            throw std::runtime_error("point " + std::to_string(ip));
        }
        const int nbSimul = condExp.empty() ? 4 : condExp[0].getNbSimul();
        const int rows = resultRows >= 0 ? resultRows : nbSimul;
        Eigen::ArrayXXd values(rows, resultCols >= 0 ? resultCols : m_nbRegime);
        for (int ir = 0; ir < values.cols(); ++ir) {
            for (int is = 0; is < rows; ++is) {
                values(is, ir) = 1000. * ir + point(0) + is / 1000.;
            }
        }
        if (addContinuation && !condExp.empty()) {
            const Eigen::ArrayXd expectation = condExp[0].getAllSimulations(point);
            values.colwise() += expectation.head(rows);
        }
        Eigen::ArrayXXd controls(rows, resultCols >= 0 ? resultCols : m_nbControl);
        for (int ic = 0; ic < controls.cols(); ++ic) {
            controls.col(ic).setConstant(-(100. * ic + point(0)));
        }
        return {values, controls};
    }

    void stepSimulate(const std::shared_ptr<SpaceGrid>&, const std::vector<GridAndRegressedValue>&,
                      StateWithStocks& state, Eigen::Ref<Eigen::ArrayXd> phiInOut) const override {
        ++m_simulateCalls;
        if (state.getRegime() < 0) {
            throw std::invalid_argument("regime " + std::to_string(state.getRegime()));
        }
        state.setPtStock(state.getPtStock() + 1.);
        phiInOut(0) += state.getRegime();
        state.setRegime(state.getRegime() + 1);
    }

private:
    int m_nbRegime;
    int m_nbControl;
    mutable std::vector<std::atomic<int>> m_calls;
    mutable std::vector<std::atomic<int>> m_thread;
    mutable std::atomic<int> m_nbCondExp{-1};
    mutable std::atomic<int> m_simulateCalls{0};
    mutable std::mutex m_mutex;
    mutable ContinuationValue m_lastContinuation;
};

} // namespace dptest
} // namespace Murvex
