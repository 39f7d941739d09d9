/*
 * Fills the value arrays of the last date in a parallel loop over turns, each with its own grid
 * iterator. Arrays and iterators are made before the loop, so the turns allocate no shared storage
 * and write to separate columns. An exception raised in a turn waits in the holder until the loop
 * is over.
 */
#include "dp/FinalStepRegressionDP.h"

#include <omp.h>

#include <stdexcept>
#include <string>

#include "grids/GridChecks.h"
#include "grids/GridIterator.h"
#include "common/OmpExceptionHolder.h"
#include "common/ParallelSection.h"

namespace Murvex {

FinalStepRegressionDP::FinalStepRegressionDP(const std::shared_ptr<SpaceGrid>& pGridCurrent, const int& nbRegime)
    : m_pGridCurrent(pGridCurrent), m_nDim(0), m_nbRegime(nbRegime) {
    if (!m_pGridCurrent) {
        throw std::invalid_argument("In FinalStepRegressionDP::FinalStepRegressionDP: no grid given");
    }
    // Read only after the null check, which is why the initialiser list first sets the dimension
    // to 0.
    m_nDim = m_pGridCurrent->getDimension();
}

std::vector<std::shared_ptr<Eigen::ArrayXXd>> FinalStepRegressionDP::operator()(
    const PayOffFunction& payOff, const Eigen::ArrayXXd& particles) const {
    // A negative count would become a huge unsigned size in the vector constructor below, so it is
    // refused first.
    if (m_nbRegime < 0) {
        throw std::invalid_argument("In FinalStepRegressionDP::operator(): the number of regimes is " +
                                    std::to_string(m_nbRegime) + ", expected 0 or more");
    }
    const char* where = "FinalStepRegressionDP::operator()";
    std::vector<std::shared_ptr<Eigen::ArrayXXd>> finalValues(m_nbRegime);
    const int nbPoints = nbPointsOfGrid(*m_pGridCurrent, where);
    if (nbPoints == 0) {
        return finalValues;
    }
    for (int ir = 0; ir < m_nbRegime; ++ir) {
        finalValues[ir] = std::make_shared<Eigen::ArrayXXd>(particles.cols(), nbPoints);
    }
    // The loop counts turns, not actual threads. If OpenMP grants fewer threads than this, one
    // thread takes several turns and every iterator is still used, so no point is missed.
    const int nbThreads = omp_get_max_threads();
    std::vector<std::shared_ptr<GridIterator>> iterators(nbThreads);
    for (int iThread = 0; iThread < nbThreads; ++iThread) {
        iterators[iThread] = m_pGridCurrent->getGridIteratorInc(iThread);
        requireIterator(iterators[iThread], "getGridIteratorInc", where);
    }
    const int nbSimul = static_cast<int>(particles.cols());

    OmpExceptionHolder holder;
    {
        ParallelSection section;
#pragma omp parallel for schedule(static)
        for (int iThread = 0; iThread < nbThreads; ++iThread) {
            holder.run([&] {
                GridIterator& iterGrid = *iterators[iThread];
                // Buffer reused within the turn: the pay-off takes an ArrayXd, so passing the
                // column expression directly would build a temporary at each call.
                Eigen::ArrayXd particle(particles.rows());
                while (iterGrid.isValid()) {
                    const Eigen::ArrayXd point = checkedCoordinate(iterGrid, m_nDim, where);
                    const int ip = checkedCount(iterGrid, nbPoints, where);
                    for (int ir = 0; ir < m_nbRegime; ++ir) {
                        for (int is = 0; is < nbSimul; ++is) {
                            particle = particles.col(is);
                            (*finalValues[ir])(is, ip) = payOff(ir, point, particle);
                        }
                    }
                    // The stride is the number of turns: with 8 turns, turn 3 handles points 3,
                    // 11, 19 and so on.
                    iterGrid.nextInc(nbThreads);
                }
            });
        }
    }
    // Called outside the guard's scope, so the restore hook has already run when the exception
    // reaches the caller.
    holder.rethrow();
    return finalValues;
}

std::vector<std::shared_ptr<Eigen::ArrayXXd>> FinalStepRegressionDP::set(const std::shared_ptr<PayOffBase>& payOff,
                                                                         const Eigen::ArrayXXd& particles) const {
    if (!payOff) {
        throw std::invalid_argument("In FinalStepRegressionDP::set: no pay-off given");
    }
    return (*this)(payOff->getFunction(), particles);
}

} // namespace Murvex
