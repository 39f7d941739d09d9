/*
 * Fills the last date's values by evaluating the pay-off for each regime, grid point and particle.
 * The grid is first walked serially into plain arrays, then the result arrays are allocated, and
 * only then do threads share out the points. Each point owns one column, so threads write to
 * separate elements without locking.
 */
#include "dp/FinalStepRegressionDP.h"

#include <stdexcept>
#include <string>

#include "common/ParallelFor.h"
#include "dp/GridWalkDetail.h"
#include "grids/GridChecks.h"

namespace Murvex {

FinalStepRegressionDP::FinalStepRegressionDP(const std::shared_ptr<SpaceGrid>& pGridCurrent, const int& nbRegime)
    : m_pGridCurrent(pGridCurrent), m_nDim(0), m_nbRegime(nbRegime) {
    // The dimension is read in the body rather than in the initialiser list, so that a null grid
    // is refused before it is dereferenced.
    if (!m_pGridCurrent) {
        throw std::invalid_argument("In FinalStepRegressionDP::FinalStepRegressionDP: no grid given");
    }
    m_nDim = m_pGridCurrent->getDimension();
}

std::vector<std::shared_ptr<Eigen::ArrayXXd>> FinalStepRegressionDP::operator()(
    const PayOffFunction& payOff, const Eigen::ArrayXXd& particles) const {
    // Checked before the count sizes the vector, where a negative number would convert to a huge
    // size. Zero is accepted and gives an empty result.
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
    const detail::GridWalk walk = detail::walkGrid(*m_pGridCurrent, nbPoints, m_nDim, where);
    const int nbSimul = static_cast<int>(particles.cols());
    for (int ir = 0; ir < m_nbRegime; ++ir) {
        finalValues[ir] = std::make_shared<Eigen::ArrayXXd>(Eigen::ArrayXXd::Zero(nbSimul, nbPoints));
    }
    // Turn t takes the points t, t + T, ... of the walk.
    const int nbThreads = teamSize();
    // One scratch particle per thread, sized once in the prepare step, so that copying a column
    // does not allocate for every evaluation.
    std::vector<Eigen::ArrayXd> particle(nbThreads);
    // The loop runs over turns, not points: with 10 points and 4 threads, turn 1 takes k = 1, 5, 9
    // and turn 3 takes k = 3, 7. Should the runtime grant fewer threads, all turns still run;
    // turns beyond the last point do nothing.
    parallelFor(
        nbThreads, nbThreads, [&](int iThread) { particle[iThread].resize(particles.rows()); },
        [&](int iThread, int turn) {
            for (int k = turn; k < nbPoints; k += nbThreads) {
                const Eigen::ArrayXd& point = walk.coordinates[k];
                // The column is the grid's own point number, which may differ from the walk
                // position k.
                const int ip = walk.counts[k];
                for (int ir = 0; ir < m_nbRegime; ++ir) {
                    for (int is = 0; is < nbSimul; ++is) {
                        particle[iThread] = particles.col(is);
                        (*finalValues[ir])(is, ip) = payOff(ir, point, particle[iThread]);
                    }
                }
            }
        });
    return finalValues;
}

std::vector<std::shared_ptr<Eigen::ArrayXXd>> FinalStepRegressionDP::set(const std::shared_ptr<PayOffBase>& payOff,
                                                                         const Eigen::ArrayXXd& particles) const {
    if (!payOff) {
        throw std::invalid_argument("In FinalStepRegressionDP::set: no pay-off given");
    }
    // The function is fetched once here, and the worker threads then share that single object.
    return (*this)(payOff->getFunction(), particles);
}

} // namespace Murvex
