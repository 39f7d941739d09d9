/*
 * Checks that a transition step gives the same numbers however its work is divided. A gas storage
 * problem is built with reproducible particles, a regressor on them and one array of previous
 * values. The step runs with four threads and with one, and both results are compared; the
 * four-thread result is then compared, point by point, with direct calls to the optimizer's
 * stepOptimize. All comparisons are exact, without a tolerance.
 */
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dp/TransitionStepRegressionDP.h"
#include "examples/native/GasStorageOptimizer.h"
#include "grids/RegularSpaceGrid.h"
#include "regression/LocalLinearRegression.h"
#include "tests/common/ScopedThreadCount.h"

namespace {

using namespace Murvex;
using ArrayVector = std::vector<std::shared_ptr<Eigen::ArrayXXd>>;
using Murvex::test::withThreads;

// Enough simulations for the step to cut each point into blocks.
constexpr int kNbSimul = 7001;

/// The gas storage of the example on a grid of `nbLevel` + 1 stock levels.
struct Storage {
    // Splits the stock range 0 to 100 into nbLevel equal steps, so nbLevel must be at least 1. A
    // value of 10 gives steps of 10 and 11 points.
    explicit Storage(int nbLevel) {
        optimizer = std::make_shared<GasStorageOptimizer>(10., 20., 100., Eigen::ArrayXd::Constant(3, 20.), 0.5,
                                                          0.03, 0.9, 4.);
        optimizer->setStep(1);
        grid = std::make_shared<RegularSpaceGrid>(Eigen::ArrayXd::Zero(1), Eigen::ArrayXd::Constant(1, 100. / nbLevel),
                                                  Eigen::ArrayXi::Constant(1, nbLevel));
        // The fixed seed gives every Storage the same particles, so the cases differ in their grid
        // and in the values on it.
        std::mt19937 gen(42);
        std::normal_distribution<double> normal(0., 0.3);
        auto particles = std::make_shared<Eigen::ArrayXXd>(1, kNbSimul);
        for (int is = 0; is < kNbSimul; ++is)
            (*particles)(0, is) = normal(gen);
        regressor = std::make_shared<LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(1, 6));
        auto values = std::make_shared<Eigen::ArrayXXd>(kNbSimul, grid->getNbPoints());
        // One column per stock level: level 0 is zero for all simulations and level 2 is twice
        // level 1. The particles are a row, hence the transpose to fill a column.
        for (int ip = 0; ip < values->cols(); ++ip)
            values->col(ip) = 3. * ip * (particles->row(0).transpose() + 1.).exp();
        previous.push_back(values);
    }
    std::shared_ptr<GasStorageOptimizer> optimizer;
    std::shared_ptr<SpaceGrid> grid;
    std::shared_ptr<BaseRegression> regressor;
    ArrayVector previous;
};

// Compares with ==, so 0. and -0. count as equal and a NaN makes the arrays differ. The shapes are
// tested first because Eigen's elementwise comparison needs equal sizes. The entries must not be
// null.
bool sameBits(const ArrayVector& a, const ArrayVector& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i]->rows() != b[i]->rows() || a[i]->cols() != b[i]->cols() || !(*a[i] == *b[i]).all())
            return false;
    return true;
}

// Fewer, as many and more points than threads: every simulation of every
// point has the bits of a whole-point stepOptimize, on any number of threads.
TEST(SimulationBlocks, GiveTheBitsOfWholePointsOnAnyNumberOfThreads) {
    for (const int nbLevel : {2, 3, 10}) {
        const Storage storage(nbLevel);
        const TransitionStepRegressionDP step(storage.grid, storage.grid, storage.optimizer);
        const auto blocked = withThreads(4, [&] { return step.oneStep(storage.previous, storage.regressor); });
        const auto single = withThreads(1, [&] { return step.oneStep(storage.previous, storage.regressor); });
        EXPECT_TRUE(sameBits(blocked.first, single.first)) << nbLevel + 1 << " points";
        EXPECT_TRUE(sameBits(blocked.second, single.second)) << nbLevel + 1 << " points";

        // Built once from the only previous array, with the same grid and regressor as the step,
        // so that any difference comes from how the step cuts its work.
        const std::vector<ContinuationValue> continuation{
            ContinuationValue(storage.grid, storage.regressor, *storage.previous[0])};
        for (int ip = 0; ip <= nbLevel; ++ip) {
            const Eigen::ArrayXd point = Eigen::ArrayXd::Constant(1, ip * 100. / nbLevel);
            const auto whole = storage.optimizer->stepOptimize(storage.grid, point, continuation, storage.previous);
            // Column ip of the step's array is set against column 0 of the direct call, which
            // handles a single point.
            EXPECT_TRUE((blocked.first[0]->col(ip) == whole.first.col(0)).all()) << "point " << ip;
            EXPECT_TRUE((blocked.second[0]->col(ip) == whole.second.col(0)).all()) << "point " << ip;
        }
    }
}

} // namespace
