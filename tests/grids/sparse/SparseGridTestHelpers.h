#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "grids/sparse/SparseSpaceGrid.h"
#include "grids/sparse/SparseSpaceGridBound.h"
#include "grids/sparse/SparseSpaceGridNoBound.h"
#include "tests/grids/GridTestHelpers.h"

namespace sparsetest {

/// A grid on the unit cube, with or without boundary points.
inline std::unique_ptr<Murvex::SparseSpaceGrid> makeGrid(bool withBoundary, int levelMax, const Eigen::ArrayXd& weight,
                                                         size_t degree = 1) {
    if (withBoundary) {
        return std::make_unique<Murvex::SparseSpaceGridBound>(levelMax, weight, degree);
    }
    return std::make_unique<Murvex::SparseSpaceGridNoBound>(levelMax, weight, degree);
}

inline Murvex::LevelIndex levels(std::initializer_list<char> values) { return gridtest::column(values); }
inline Murvex::PositionIndex positions(std::initializer_list<unsigned int> values) { return gridtest::column(values); }

/// Coordinates of every point of `grid`, indexed by point number.
inline std::vector<Eigen::ArrayXd> coordinatesByNumber(const Murvex::SparseSpaceGrid& grid) {
    std::vector<Eigen::ArrayXd> coordinates(grid.getNbPoints());
    for (auto iterator = grid.getGridIterator(); iterator->isValid(); iterator->next()) {
        coordinates[iterator->getCount()] = iterator->getCoordinate();
    }
    return coordinates;
}

/// Nodal values of `f` at the points of `grid`, by point number.
template <class Function>
Eigen::ArrayXd nodalValues(const Murvex::SparseSpaceGrid& grid, Function f) {
    Eigen::ArrayXd values(grid.getNbPoints());
    for (auto iterator = grid.getGridIterator(); iterator->isValid(); iterator->next()) {
        values(iterator->getCount()) = f(iterator->getCoordinate());
    }
    return values;
}

} // namespace sparsetest
