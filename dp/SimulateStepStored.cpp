#include "dp/SimulateStepStored.h"

#include <stdexcept>
#include <string>

#include "dp/StepRecords.h"
#include "common/OmpExceptionHolder.h"
#include "common/ParallelSection.h"

namespace Murvex {

SimulateStepStored::SimulateStepStored(const std::string& className, gs::BinaryFileArchive& ar, int step,
                                       const std::string& recordName,
                                       const std::shared_ptr<SpaceGrid>& pGridFollowing,
                                       const std::shared_ptr<OptimizerDPBase>& pOptimize)
    : m_pGridFollowing(pGridFollowing), m_pOptimize(pOptimize) {
    if (!m_pGridFollowing || !m_pOptimize) {
        throw std::invalid_argument("In " + className + "::" + className +
                                    ": the grid and the optimizer must both be given");
    }
    m_continuationObj = detail::readStepRecord(ar, recordName, step);
}

void SimulateStepStored::moveEachState(const std::string& className, MoveOneState move,
                                       std::vector<StateWithStocks>& statesInOut, Eigen::ArrayXXd& phiInOut) const {
    const int nbSimul = static_cast<int>(statesInOut.size());
    if (nbSimul < 1) {
        return;
    }
    if (phiInOut.cols() < nbSimul) {
        throw std::invalid_argument("In " + className + "::oneStep: the function values have " +
                                    std::to_string(phiInOut.cols()) + " columns for " + std::to_string(nbSimul) +
                                    " states");
    }
    const OptimizerDPBase& optimizer = *m_pOptimize;
    OmpExceptionHolder holder;
    {
        ParallelSection section;
#pragma omp parallel for schedule(static)
        for (int is = 0; is < nbSimul; ++is) {
            holder.run([&] {
                (optimizer.*move)(m_pGridFollowing, m_continuationObj, statesInOut[is], phiInOut.col(is));
            });
        }
    }
    holder.rethrow();
}

} // namespace Murvex
