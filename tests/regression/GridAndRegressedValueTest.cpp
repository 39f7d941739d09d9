/*
 * Checks that GridAndRegressedValue::getValue returns the same double as the regressor's getAValue
 * when that is given the interpolators the value object holds. Five grids are paired with four
 * regressors. For each pair a table of values by simulation and grid point is filled, handed to
 * GridAndRegressedValue, and queried at eight stock points and four regression coordinates, 640
 * comparisons in all. The case tables store factories, so a pair works on a grid and a regressor
 * built for it alone.
 */
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "grids/GeneralSpaceGrid.h"
#include "grids/RegularLegendreGrid.h"
#include "grids/RegularSpaceGrid.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "regression/GlobalRegression.h"
#include "regression/GridAndRegressedValue.h"
#include "regression/LocalConstRegression.h"
#include "regression/LocalLinearRegression.h"
#include "regression/kernel/LocalGridKernelRegression.h"
#include "tests/regression/RegressionTestHelpers.h"

namespace {

using Murvex::GridAndRegressedValue;

struct GridCase {
    const char* name;
    std::function<std::shared_ptr<Murvex::SpaceGrid>()> make;
};

// Two-dimensional grids on [0, 2] x [0, 1], one of each kind of interpolator.
std::vector<GridCase> gridCases() {
    // The factories run after this function has returned, so they capture low and size by copy;
    // references would dangle. The regular grid takes 4 steps of size / 4 = (0.5, 0.25) and so
    // ends at (2, 1).
    const Eigen::ArrayXd low = Eigen::ArrayXd::Zero(2);
    const Eigen::ArrayXd size = (Eigen::ArrayXd(2) << 2., 1.).finished();
    return {
        {"Regular",
         [=] { return std::make_shared<Murvex::RegularSpaceGrid>(low, size / 4., Eigen::ArrayXi::Constant(2, 4)); }},
        {"General",
         [] {
             // Unevenly spaced axes, 4 x 3 = 12 nodes, with the same end points as the other
             // grids.
             return std::make_shared<Murvex::GeneralSpaceGrid>(std::vector<std::shared_ptr<Eigen::ArrayXd>>{
                 std::make_shared<Eigen::ArrayXd>((Eigen::ArrayXd(4) << 0., 0.3, 1.1, 2.).finished()),
                 std::make_shared<Eigen::ArrayXd>((Eigen::ArrayXd(3) << 0., 0.6, 1.).finished())});
         }},
        {"Legendre",
         [=] {
             return std::make_shared<Murvex::RegularLegendreGrid>(low, size / 2., Eigen::ArrayXi::Constant(2, 2),
                                                                  (Eigen::ArrayXi(2) << 2, 3).finished());
         }},
        {"SparseBound",
         [=] { return std::make_shared<Murvex::SparseSpaceGridBound>(low, size, 3, Eigen::ArrayXd::Ones(2), 1); }},
        {"SparseNoBoundCubic",
         [=] { return std::make_shared<Murvex::SparseSpaceGridNoBound>(low, size, 4, Eigen::ArrayXd::Ones(2), 3); }},
    };
}

struct RegressorCase {
    const char* name;
    std::function<std::shared_ptr<Murvex::BaseRegression>(const std::shared_ptr<Eigen::ArrayXXd>&)> make;
};

// The integer arrays have one entry because the test's particles have one coordinate; a cloud of
// another dimension would need arrays of that length.
std::vector<RegressorCase> regressorCases() {
    return {
        {"LocalLinear",
         [](const auto& particles) {
             return std::make_shared<Murvex::LocalLinearRegression>(false, particles, Eigen::ArrayXi::Constant(1, 4));
         }},
        {"Hermite",
         [](const auto& particles) {
             return std::make_shared<Murvex::GlobalRegression<Murvex::Hermite>>(false, particles, 3);
         }},
        {"GridKernel",
         [](const auto& particles) {
             return std::make_shared<Murvex::LocalGridKernelRegression>(false, particles, 0.2, 0.05);
         }},
        {"MeanOnly",
         [](const auto& particles) {
             return std::make_shared<Murvex::LocalConstRegression>(true, particles, Eigen::ArrayXi::Constant(1, 2));
         }},
    };
}

// Locating the stock point once for every coefficient gives, bit for bit,
// what applying the interpolators one by one gives, inside the grid, on its
// lines and outside it.
TEST(GridAndRegressedValue, LocatingOnceMatchesEachInterpolator) {
    const auto particles = Murvex::test::uniformParticles(1, 400, 7, -1., 1.);
    // (0.5, 0.5) is a node of the regular grid and (1.1, 0.6) an inner node of the general one;
    // (2, 1) and (0, 0) are corners of the domain, and (-0.4, 0.2) and (2.7, -1.3) lie outside it.
    const std::vector<std::array<double, 2>> stocks = {
        {0.37, 0.61}, {0.5, 0.5}, {1.1, 0.6}, {2., 1.}, {0., 0.}, {-0.4, 0.2}, {2.7, -1.3}, {1.999, 0.0001}};
    for (const GridCase& gridCase : gridCases()) {
        for (const RegressorCase& regressorCase : regressorCases()) {
            SCOPED_TRACE(std::string(gridCase.name) + " with " + regressorCase.name);
            const auto grid = gridCase.make();
            const auto regressor = regressorCase.make(particles);
            // A value per simulation and grid point, smooth in both.
            const int nbPoints = static_cast<int>(grid->getNbPoints());
            // Eigen leaves this array uninitialised, so the iterator has to reach every column.
            // Columns are addressed by getCount(), the iterator's own numbering, and not by a
            // separate counter.
            Eigen::ArrayXXd values(particles->cols(), nbPoints);
            for (auto iterator = grid->getGridIterator(); iterator->isValid(); iterator->next()) {
                const Eigen::ArrayXd stock = iterator->getCoordinate();
                for (Eigen::Index is = 0; is < particles->cols(); ++is) {
                    const double x = (*particles)(0, is);
                    // At stock (2, 1) the factor is 1 + 1 = 2, giving 2 sin(2 + x) + x^2; at (0,
                    // 0) it is sin(x) + x^2.
                    values(is, iterator->getCount()) = std::sin(stock(0) + x) * (1. + stock(1) * stock(1)) + x * x;
                }
            }
            const GridAndRegressedValue value(grid, regressor, values);
            for (const auto& stock : stocks) {
                const Eigen::ArrayXd stockPoint = (Eigen::ArrayXd(2) << stock[0], stock[1]).finished();
                // 1.4 lies beyond the upper bound of 1 passed for the particles, so a query
                // outside the cloud is compared too.
                for (const double x : {-0.9, 0.05, 0.7, 1.4}) {
                    const Eigen::ArrayXd coordinates = Eigen::ArrayXd::Constant(1, x);
                    // EXPECT_EQ on doubles tolerates no rounding difference, unlike
                    // EXPECT_DOUBLE_EQ, so both paths must add and multiply in the same order. A
                    // NaN on both sides would fail as well.
                    EXPECT_EQ(value.getValue(stockPoint, coordinates),
                              regressor->getAValue(coordinates, stockPoint, value.getInterpolators()))
                        << "stock " << stock[0] << ", " << stock[1] << ", x " << x;
                }
            }
        }
    }
}

} // namespace
