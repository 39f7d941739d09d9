// Interpolates a smooth function known at the points of a regular grid and
// compares the result with the exact values.
#include <cmath>
#include <cstdio>
#include <memory>

#include <Eigen/Dense>

#include "grids/RegularSpaceGrid.h"

namespace {
double exactValue(const Eigen::ArrayXd& x) { return std::sin(x(0)) * std::exp(0.5 * x(1)); }
} // namespace

int main() {
    // [0, 3] x [-1, 1] with 30 x 20 steps: 651 points.
    const Eigen::ArrayXd lowValues = (Eigen::ArrayXd(2) << 0., -1.).finished();
    const Eigen::ArrayXd step = (Eigen::ArrayXd(2) << 0.1, 0.1).finished();
    const Eigen::ArrayXi nbStep = (Eigen::ArrayXi(2) << 30, 20).finished();
    const auto grid = std::make_shared<Murvex::RegularSpaceGrid>(lowValues, step, nbStep);

    Eigen::ArrayXd values(grid->getNbPoints());
    for (auto iterator = grid->getGridIterator(); iterator->isValid(); iterator->next()) {
        values(iterator->getCount()) = exactValue(iterator->getCoordinate());
    }

    std::printf("Regular grid of %zu points on [0, 3] x [-1, 1], f(x, y) = sin(x) exp(y / 2)\n",
                static_cast<size_t>(grid->getNbPoints()));
    std::printf("%8s %8s %14s %14s %11s\n", "x", "y", "interpolated", "exact", "error");
    const double points[][2] = {{0.05, 0.05}, {0.73, -0.42}, {1.5, 0.}, {2.21, 0.87}, {2.999, -0.999}, {3.5, 0.3}};
    for (const auto& p : points) {
        const Eigen::ArrayXd point = (Eigen::ArrayXd(2) << p[0], p[1]).finished();
        const double interpolated = grid->createInterpolator(point)->apply(values);
        // Outside the grid the interpolation is constant: compare with the nearest boundary point.
        Eigen::ArrayXd inside = point;
        grid->truncatePoint(inside);
        const double exact = exactValue(inside);
        std::printf("%8.3f %8.3f %14.8f %14.8f %11.2e%s\n", p[0], p[1], interpolated, exact,
                    std::fabs(interpolated - exact), grid->isInside(point) ? "" : "  (outside: nearest boundary)");
    }
    return 0;
}
