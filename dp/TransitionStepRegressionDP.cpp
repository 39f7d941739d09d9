#include "dp/TransitionStepRegressionDP.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>

#include "common/HugePages.h"
#include "common/ParallelFor.h"
#include "dp/GridWalkDetail.h"
#include "dp/SimulationBlockOptimizer.h"
#include "dp/StepRecordsDetail.h"
#include "grids/GridChecks.h"
#include "regression/ColumnValuesFit.h"
#include "regression/ContinuationValue.h"

namespace Murvex {

namespace {

using ArrayVector = std::vector<std::shared_ptr<Eigen::ArrayXXd>>;

void checkValues(const char* where, const char* what, const ArrayVector& arrays, int nbSimul, int nbPoints) {
    for (size_t i = 0; i < arrays.size(); ++i) {
        if (!arrays[i]) {
            throw std::invalid_argument(std::string("In ") + where + ": " + what + " " + std::to_string(i) +
                                        " is empty");
        }
        if (arrays[i]->rows() != nbSimul || arrays[i]->cols() != nbPoints) {
            throw std::invalid_argument(std::string("In ") + where + ": " + what + " " + std::to_string(i) + " has " +
                                        std::to_string(arrays[i]->rows()) + " rows and " +
                                        std::to_string(arrays[i]->cols()) + " columns, expected " +
                                        std::to_string(nbSimul) + " rows (simulations) and " +
                                        std::to_string(nbPoints) + " columns (grid points)");
        }
    }
}

// The result arrays of a step have the same shape date after date, and the
// values of one date are the previous values of the next, dropped after it.
// A dropped array comes back here and the next step takes it instead of
// page-faulting fresh memory at every date. A few arrays are kept at most;
// the pool is never destroyed, as arrays may come back at exit.
class ResultPool {
public:
    static ResultPool& instance() {
        static ResultPool* pool = new ResultPool();
        return *pool;
    }

    /// An array of the shape, its values unset.
    std::shared_ptr<Eigen::ArrayXXd> take(Eigen::Index rows, Eigen::Index cols) {
        std::unique_ptr<Eigen::ArrayXXd> array;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = std::find_if(m_free.begin(), m_free.end(), [&](const auto& kept) {
                return kept->rows() == rows && kept->cols() == cols;
            });
            if (found != m_free.end()) {
                array = std::move(*found);
                m_free.erase(found);
            }
        }
        if (!array) {
            array = std::make_unique<Eigen::ArrayXXd>(rows, cols);
            adviseHugePages(array->data(), static_cast<std::size_t>(array->size()) * sizeof(double));
        }
        return std::shared_ptr<Eigen::ArrayXXd>(array.release(),
                                                [](Eigen::ArrayXXd* dropped) { instance().give(dropped); });
    }

private:
    static constexpr std::size_t kMaxArrays = 4;

    void give(Eigen::ArrayXXd* dropped) noexcept {
        std::unique_ptr<Eigen::ArrayXXd> array(dropped);
        std::unique_ptr<Eigen::ArrayXXd> oldest;
        const std::lock_guard<std::mutex> lock(m_mutex);
        try {
            m_free.push_back(std::move(array));
        } catch (...) {
            return;
        }
        if (m_free.size() > kMaxArrays) {
            oldest = std::move(m_free.front());
            m_free.pop_front();
        }
    }

    std::mutex m_mutex;
    std::deque<std::unique_ptr<Eigen::ArrayXXd>> m_free;
};

// An array of values to regress (one column per point of its grid).
struct GridValues {
    const std::shared_ptr<SpaceGrid>* grid;
    const Eigen::ArrayXXd* values;
};

void appendGridValues(std::vector<GridValues>& list, const std::shared_ptr<SpaceGrid>& grid, const ArrayVector& arrays) {
    for (const auto& array : arrays) {
        list.push_back({&grid, array.get()});
    }
}

// The continuation values of the arrays. The regression of every grid point
// is independent of the others, so the columns of all the arrays, taken one
// array after the other, are cut into as many blocks as threads, regressed in
// parallel (the regressor's const operations are thread-safe) and joined into
// one coefficient table per array. Few arrays of few columns still keep every
// thread busy, and no serial pass bounds the step's speed-up. A regressor
// that fits columns apart gives the coefficients of one regression of each
// array; another may differ in rounding, its own parallel sums running on one
// thread inside a block (the callers then pass one array at a time, so that
// its blocks do not depend on the other arrays). A block is regressed
// straight from its columns, with no copy of its own.
std::vector<ContinuationValue> continuationValues(const std::vector<GridValues>& arrays,
                                                  const std::shared_ptr<BaseRegression>& condExp, int nbThreads) {
    std::vector<Eigen::Index> offsets(arrays.size() + 1, 0);
    for (size_t ia = 0; ia < arrays.size(); ++ia) {
        offsets[ia + 1] = offsets[ia] + arrays[ia].values->cols();
    }
    const Eigen::Index nbColumns = offsets.back();
    const int nbBlocks = static_cast<int>(std::min<Eigen::Index>(nbThreads, nbColumns));
    std::vector<ContinuationValue> result;
    result.reserve(arrays.size());
    if (nbBlocks < 2) {
        for (const GridValues& array : arrays) {
            result.emplace_back(*array.grid, condExp, *array.values);
        }
        return result;
    }
    // Block ib holds the columns [first(ib), first(ib + 1)) of the sequence;
    // pieces[ia][ib] is its part of array ia, if any.
    const auto first = [&](int ib) { return ib * nbColumns / nbBlocks; };
    std::vector<std::vector<ContinuationValue>> pieces(arrays.size(), std::vector<ContinuationValue>(nbBlocks));
    // One thread per block: fewer blocks than threads wake no idle thread.
    parallelFor(nbBlocks, nbBlocks, [&](int, int ib) {
        for (size_t ia = 0; ia < arrays.size(); ++ia) {
            const Eigen::Index low = std::max(first(ib), offsets[ia]);
            const Eigen::Index high = std::min(first(ib + 1), offsets[ia + 1]);
            // A piece has fewer columns than the grid has points: the
            // grid comes with the joined table.
            if (low < high) {
                pieces[ia][ib] =
                    ContinuationValue(nullptr, condExp, arrays[ia].values->middleCols(low - offsets[ia], high - low));
            }
        }
    });
    for (size_t ia = 0; ia < arrays.size(); ++ia) {
        const Eigen::ArrayXXd& values = *arrays[ia].values;
        if (values.cols() == 0) {
            result.emplace_back(*arrays[ia].grid, condExp, values);
            continue;
        }
        int ib = 0;
        while (first(ib + 1) <= offsets[ia]) {
            ++ib;
        }
        const ContinuationValue& head = pieces[ia][ib];
        Eigen::ArrayXXd table(head.getValues().rows(), values.cols());
        for (Eigen::Index column = 0; column < values.cols(); ++ib) {
            const Eigen::ArrayXXd& piece = pieces[ia][ib].getValues();
            table.middleCols(column, piece.cols()) = piece;
            column += piece.cols();
        }
        result.push_back(head);
        result.back().loadForSimulation(*arrays[ia].grid, condExp, table);
    }
    return result;
}

// Whether the regressor's coefficients of some columns are those of a
// regression of all of them, bit for bit.
bool fitsColumnsApart(const BaseRegression& condExp) {
    const auto* columnFit = dynamic_cast<const ColumnValuesFit*>(&condExp);
    return columnFit != nullptr && columnFit->fitsColumnsApart();
}

// Blocks of simulations per grid point for an optimizer that computes blocks:
// as many that the (point, block) tasks are a multiple of the thread count, so
// that dealing them out cyclically gives every thread the same number, and
// enough that a block's arrays stay in the caches. 1 when blocks do not pay.
int blocksPerPoint(int nbPoints, int nbThreads, int nbSimul) {
    constexpr int kMinBlock = 1024;
    constexpr int kMaxBlock = 32768;
    if (nbThreads < 2 || nbSimul < 2 * kMinBlock)
        return 1;
    int nbBlocks = nbThreads / std::gcd(nbPoints, nbThreads);
    nbBlocks *= (nbSimul / nbBlocks + kMaxBlock - 1) / kMaxBlock;
    return std::max(1, std::min(nbBlocks, nbSimul / kMinBlock));
}

// The optimizer's result for nbRows simulations at point ip, checked: at
// least nbRows rows (more are not read) and one column per regime and per
// control, since a column more would be dropped unseen. Without regimes and
// controls the result is not used, so no shape is wrong.
void checkOptimizerResult(const std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd>& result, int ip, int nbRows, int nbRegime,
                          int nbControl) {
    if (nbRegime == 0 && nbControl == 0) {
        return;
    }
    const auto shapes = [&] {
        return "In TransitionStepRegressionDP::oneStep: stepOptimize at point " + std::to_string(ip) +
               " returned values of " + std::to_string(result.first.rows()) + " x " +
               std::to_string(result.first.cols()) + " and controls of " + std::to_string(result.second.rows()) +
               " x " + std::to_string(result.second.cols());
    };
    if ((nbRegime > 0 && (result.first.rows() < nbRows || result.first.cols() < nbRegime)) ||
        (nbControl > 0 && (result.second.rows() < nbRows || result.second.cols() < nbControl))) {
        throw std::invalid_argument(shapes() + ", expected at least " + std::to_string(nbRows) + " x " +
                                    std::to_string(nbRegime) + " and " + std::to_string(nbRows) + " x " +
                                    std::to_string(nbControl));
    }
    if (result.first.cols() > nbRegime || result.second.cols() > nbControl) {
        throw std::invalid_argument(shapes() + ", expected " + std::to_string(nbRegime) +
                                    " value columns (getNbRegime) and " + std::to_string(nbControl) +
                                    " control columns (getNbControl)");
    }
}

// Copies rows 0 .. nbRows - 1 of column i of the optimizer's results into rows
// first .. first + nbRows - 1 of column ip of array i.
void storeResult(const std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd>& result, int ip, int first, int nbRows,
                 const ArrayVector& values, const ArrayVector& controls) {
    for (size_t ir = 0; ir < values.size(); ++ir) {
        values[ir]->col(ip).segment(first, nbRows) = result.first.col(ir).head(nbRows);
    }
    for (size_t ic = 0; ic < controls.size(); ++ic) {
        controls[ic]->col(ip).segment(first, nbRows) = result.second.col(ic).head(nbRows);
    }
}

} // namespace

TransitionStepRegressionDP::TransitionStepRegressionDP(const std::shared_ptr<SpaceGrid>& pGridCurrent,
                                                       const std::shared_ptr<SpaceGrid>& pGridPrevious,
                                                       const std::shared_ptr<OptimizerDPBase>& pOptimize)
    : m_pGridCurrent(pGridCurrent), m_pGridPrevious(pGridPrevious), m_pOptimize(pOptimize) {
    if (!m_pGridCurrent || !m_pGridPrevious || !m_pOptimize) {
        throw std::invalid_argument(
            "In TransitionStepRegressionDP::TransitionStepRegressionDP: the current grid, the "
            "previous grid and the optimizer must all be given");
    }
}

std::pair<std::vector<std::shared_ptr<Eigen::ArrayXXd>>, std::vector<std::shared_ptr<Eigen::ArrayXXd>>>
TransitionStepRegressionDP::oneStep(const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn,
                                    const std::shared_ptr<BaseRegression>& condExp) const {
    const int nbRegime = m_pOptimize->getNbRegime();
    const int nbControl = m_pOptimize->getNbControl();
    if (nbRegime < 0 || nbControl < 0) {
        throw std::invalid_argument("In TransitionStepRegressionDP::oneStep: the optimizer gives " +
                                    std::to_string(nbRegime) + " regimes and " + std::to_string(nbControl) +
                                    " controls, expected 0 or more");
    }
    if (!condExp) {
        throw std::invalid_argument("In TransitionStepRegressionDP::oneStep: no regressor given");
    }
    const char* where = "TransitionStepRegressionDP::oneStep";
    const int nbSimul = condExp->getNbSimul();
    checkValues(where, "previous value array", phiIn, nbSimul, nbPointsOfGrid(*m_pGridPrevious, where));

    ArrayVector values(nbRegime);
    ArrayVector controls(nbControl);
    const int nbPoints = nbPointsOfGrid(*m_pGridCurrent, where);
    if (nbPoints == 0) {
        return {values, controls};
    }
    const detail::GridWalk walk = detail::walkGrid(*m_pGridCurrent, nbPoints, m_pGridCurrent->getDimension(), where);
    // The walk holds every point once, so the loop below writes every column of every result.
    for (int ir = 0; ir < nbRegime; ++ir) {
        values[ir] = ResultPool::instance().take(nbSimul, nbPoints);
    }
    for (int ic = 0; ic < nbControl; ++ic) {
        controls[ic] = ResultPool::instance().take(nbSimul, nbPoints);
    }
    const int nbThreads = teamSize();

    std::vector<GridValues> previous;
    appendGridValues(previous, m_pGridPrevious, phiIn);
    std::vector<ContinuationValue> contVal;
    if (fitsColumnsApart(*condExp)) {
        contVal = continuationValues(previous, condExp, nbThreads);
    } else {
        contVal.reserve(phiIn.size());
        for (const GridValues& array : previous) {
            contVal.push_back(std::move(continuationValues({array}, condExp, nbThreads)[0]));
        }
    }

    const auto* blockOptimizer = dynamic_cast<const SimulationBlockOptimizer*>(m_pOptimize.get());
    const int nbBlocks = blockOptimizer ? blocksPerPoint(nbPoints, nbThreads, nbSimul) : 1;
    if (nbBlocks > 1) {
        optimizeBlocks(*blockOptimizer, walk, nbSimul, nbBlocks, nbThreads, contVal, phiIn, values, controls);
        return {values, controls};
    }

    // Turn t takes the points t, t + T, ... of the walk.
    parallelFor(nbThreads, nbThreads, [&](int, int turn) {
        for (int k = turn; k < nbPoints; k += nbThreads) {
            const int ip = walk.counts[k];
            const std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> result =
                m_pOptimize->stepOptimize(m_pGridPrevious, walk.coordinates[k], contVal, phiIn);
            checkOptimizerResult(result, ip, nbSimul, nbRegime, nbControl);
            storeResult(result, ip, 0, nbSimul, values, controls);
        }
    });
    return {values, controls};
}

void TransitionStepRegressionDP::optimizeBlocks(const SimulationBlockOptimizer& optimizer, const detail::GridWalk& walk,
                                                int nbSimul, int nbBlocks, int nbThreads,
                                                const std::vector<ContinuationValue>& contVal,
                                                const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn,
                                                const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& values,
                                                const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& controls) const {
    const int nbRegime = static_cast<int>(values.size());
    const int nbControl = static_cast<int>(controls.size());
    // Task k is block k mod B of the point k / B of the walk; turn t takes the tasks t, t + T, ...
    const int nbTasks = static_cast<int>(walk.counts.size()) * nbBlocks;
    parallelFor(nbThreads, nbThreads, [&](int, int turn) {
        for (int task = turn; task < nbTasks; task += nbThreads) {
            const int ip = walk.counts[task / nbBlocks];
            const int ib = task % nbBlocks;
            const int first = static_cast<int>(static_cast<long long>(ib) * nbSimul / nbBlocks);
            const int last = static_cast<int>(static_cast<long long>(ib + 1) * nbSimul / nbBlocks);
            const std::pair<Eigen::ArrayXXd, Eigen::ArrayXXd> result = optimizer.stepOptimizeSimulations(
                m_pGridPrevious, walk.coordinates[task / nbBlocks], contVal, phiIn, first, last - first);
            checkOptimizerResult(result, ip, last - first, nbRegime, nbControl);
            storeResult(result, ip, first, last - first, values, controls);
        }
    });
}

void TransitionStepRegressionDP::dumpContinuationValues(std::shared_ptr<gs::BinaryFileArchive> ar,
                                                        const std::string& prefix, const int& step,
                                                        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& phiIn,
                                                        const std::vector<std::shared_ptr<Eigen::ArrayXXd>>& control,
                                                        const std::shared_ptr<BaseRegression>& condExp) const {
    if (!ar) {
        throw std::invalid_argument("In TransitionStepRegressionDP::dumpContinuationValues: no archive given");
    }
    if (!condExp) {
        throw std::invalid_argument("In TransitionStepRegressionDP::dumpContinuationValues: no regressor given");
    }
    const int nbSimul = condExp->getNbSimul();
    const char* where = "TransitionStepRegressionDP::dumpContinuationValues";
    checkValues(where, "value array", phiIn, nbSimul, nbPointsOfGrid(*m_pGridPrevious, where));
    checkValues(where, "control array", control, nbSimul, nbPointsOfGrid(*m_pGridCurrent, where));

    // A regressor that fits columns apart gives the same coefficients block
    // by block, so the columns of all the arrays are regressed in parallel
    // together; any other is regressed one array at a time in one piece, as
    // stored before.
    std::vector<GridValues> arrays;
    appendGridValues(arrays, m_pGridPrevious, phiIn);
    appendGridValues(arrays, m_pGridCurrent, control);
    std::vector<GridAndRegressedValue> valuesToStore;
    std::vector<GridAndRegressedValue> controlsToStore;
    valuesToStore.reserve(phiIn.size());
    controlsToStore.reserve(control.size());
    const auto store = [&](size_t ia, GridAndRegressedValue value) {
        (ia < phiIn.size() ? valuesToStore : controlsToStore).push_back(std::move(value));
    };
    if (fitsColumnsApart(*condExp)) {
        const std::vector<ContinuationValue> regressed = continuationValues(arrays, condExp, teamSize());
        for (size_t ia = 0; ia < arrays.size(); ++ia) {
            store(ia, GridAndRegressedValue(regressed[ia]));
        }
    } else {
        for (size_t ia = 0; ia < arrays.size(); ++ia) {
            store(ia, GridAndRegressedValue(*arrays[ia].grid, condExp, *arrays[ia].values));
        }
    }
    detail::writeStepRecords(*ar, prefix, step, valuesToStore, controlsToStore);
}

} // namespace Murvex
