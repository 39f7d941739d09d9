/*
 * Loads the stored values of one step when built, then uses them unchanged to move simulated
 * states in parallel. The constructor checks the grid and the optimizer before it reads the
 * archive, so moveEachState has only its own arguments left to check. The derived class passes its
 * name for the messages and a member pointer that chooses the optimizer's method.
 */
#include "dp/SimulateStepStored.h"

#include <stdexcept>
#include <string>

#include "common/ParallelFor.h"
#include "dp/StepRecordsDetail.h"

namespace Murvex {

SimulateStepStored::SimulateStepStored(const std::string& className, gs::BinaryFileArchive& ar, int step,
                                       const std::string& recordName,
                                       const std::shared_ptr<SpaceGrid>& pGridFollowing,
                                       const std::shared_ptr<OptimizerDPBase>& pOptimize)
    : m_pGridFollowing(pGridFollowing), m_pOptimize(pOptimize) {
    // Must come before the dimension check, which dereferences the grid.
    if (!m_pGridFollowing || !m_pOptimize) {
        throw std::invalid_argument("In " + className + "::" + className +
                                    ": the grid and the optimizer must both be given");
    }
    // The optimizer reads the stock levels of a state as a point of the grid.
    if (m_pGridFollowing->getDimension() < 1) {
        throw std::invalid_argument("In " + className + "::" + className + ": the grid has dimension " +
                                    std::to_string(m_pGridFollowing->getDimension()) + ", expected at least 1");
    }
    m_continuationObj = detail::readStepRecord(ar, recordName, step);
}

void SimulateStepStored::moveEachState(const std::string& className, MoveOneState move,
                                       std::vector<StateWithStocks>& statesInOut, Eigen::ArrayXXd& phiInOut) const {
    // Without states the call returns before the column check, so phiInOut may then have any
    // shape.
    const int nbSimul = static_cast<int>(statesInOut.size());
    if (nbSimul < 1) {
        return;
    }
    const std::string where = "In " + className + "::oneStep: ";
    if (phiInOut.cols() < nbSimul) {
        throw std::invalid_argument(where + "the function values have " + std::to_string(phiInOut.cols()) +
                                    " columns for " + std::to_string(nbSimul) + " states");
    }
    // The optimizer reads the stock levels as a point of the grid.
    const int nbDim = m_pGridFollowing->getDimension();
    // All states are checked before the first one moves, so a wrong length in the last state still
    // leaves every state and column untouched.
    for (int is = 0; is < nbSimul; ++is) {
        if (statesInOut[is].getPtStock().size() != nbDim) {
            throw std::invalid_argument(where + "state " + std::to_string(is) + " has " +
                                        std::to_string(statesInOut[is].getPtStock().size()) +
                                        " stock levels, the grid has dimension " + std::to_string(nbDim));
        }
    }
    const OptimizerDPBase& optimizer = *m_pOptimize;
    // Turn is writes only state is and column is, so turns share no written element; with 3 states
    // and 5 columns, columns 3 and 4 stay as they are.
    parallelFor(nbSimul, 0, [&](int, int is) {
        (optimizer.*move)(m_pGridFollowing, m_continuationObj, statesInOut[is], phiInOut.col(is));
    });
}

} // namespace Murvex
