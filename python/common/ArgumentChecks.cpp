/*
 * Checks grids, points, mesh indices and value counts before a bound call reaches the library, and
 * throws std::invalid_argument naming the caller on a mismatch. The interpolator checks all end in
 * requireValuesForWeights, which compares the highest point read with the number of values
 * supplied.
 */
#include "python/common/ArgumentChecks.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Murvex {
namespace python {

namespace {
[[noreturn]] void refuse(const char* where, const std::string& what) {
    throw std::invalid_argument(std::string("In ") + where + ": " + what);
}

// The highest point number of the pairs is below nbValues.
void requireValuesForWeights(const std::vector<std::pair<double, int>>& weightAndPoint, Eigen::Index nbValues,
                             const char* where) {
    // Starting at -1 lets an interpolator that reads no point pass even with zero values. For
    // points 4, 9 and 7 the highest is 9, so 10 values pass and 9 are refused.
    int highest = -1;
    for (const auto& pair : weightAndPoint) {
        highest = std::max(highest, pair.second);
    }
    if (highest >= nbValues) {
        refuse(where, std::to_string(nbValues) + " values per function, the interpolator reads point " +
                          std::to_string(highest));
    }
}

} // namespace

void requirePointOfGrid(const SpaceGrid& grid, const Eigen::ArrayXd& point, const char* where) {
    const int nbDim = grid.getDimension();
    if (point.size() != nbDim) {
        refuse(where, "the point has " + std::to_string(point.size()) + " coordinates, the grid has dimension " +
                          std::to_string(nbDim));
    }
}

void requireNonEmptyGrid(const SpaceGrid& grid, const char* where) {
    if (grid.getNbPoints() == 0) {
        refuse(where, "the grid has no point");
    }
}

void requireNonNegativeJump(int jump, const char* where) {
    if (jump < 0) {
        refuse(where, "jump is " + std::to_string(jump) + ", it must not be negative");
    }
}

void requireMeshOfGrid(const FullGrid& grid, const Eigen::ArrayXi& cell, const char* where) {
    // The lengths are compared first because the loop below indexes sizes with positions taken
    // from cell.
    const Eigen::ArrayXi& sizes = grid.getDimensions();
    if (cell.size() != sizes.size()) {
        refuse(where, "the mesh index has " + std::to_string(cell.size()) + " entries, the grid has dimension " +
                          std::to_string(sizes.size()));
    }
    for (Eigen::Index id = 0; id < cell.size(); ++id) {
        // A dimension of n points has n - 1 meshes; one of a single point has its mesh 0.
        const int nbMesh = std::max(sizes(id) - 1, 1);
        // With 5 points, nbMesh is 4 and indices 0 to 3 pass. With 0 points, the max above still
        // gives 1, so the separate test on sizes is what refuses index 0, and the message then
        // reports 0 meshes.
        if (sizes(id) < 1 || cell(id) < 0 || cell(id) >= nbMesh) {
            refuse(where, "mesh index " + std::to_string(cell(id)) + " in dimension " + std::to_string(id) +
                              ", the dimension has " + std::to_string(sizes(id) < 1 ? 0 : nbMesh) + " meshes");
        }
    }
}

void requireValuesForInterpolator(const LinearInterpolator& interpolator, Eigen::Index nbValues, const char* where) {
    requireValuesForWeights(interpolator.getWeightAndPoint(), nbValues, where);
}

void requireValuesForInterpolator(const LegendreInterpolator& interpolator, Eigen::Index nbValues, const char* where) {
    requireValuesForWeights(interpolator.getWeightAndPoint(), nbValues, where);
}

void requireValuesForInterpolator(const Interpolator& interpolator, Eigen::Index nbValues, const char* where) {
    // The dereferenced pointer has the concrete static type, so overload resolution picks the
    // matching version above and does not call this one again. Another interpolator type matches
    // neither cast and returns without a check.
    if (const auto* linear = dynamic_cast<const LinearInterpolator*>(&interpolator)) {
        requireValuesForInterpolator(*linear, nbValues, where);
    } else if (const auto* legendre = dynamic_cast<const LegendreInterpolator*>(&interpolator)) {
        requireValuesForInterpolator(*legendre, nbValues, where);
    }
}

void requireOneValuePerPoint(const SpaceGrid& grid, Eigen::Index nbValues, const char* where) {
    const size_t nbPoints = grid.getNbPoints();
    // The negative case is tested before the cast, since -1 as size_t would become the largest
    // value of that type. The cast then keeps the comparison between unsigned numbers.
    if (nbValues < 0 || static_cast<size_t>(nbValues) != nbPoints) {
        refuse(where, std::to_string(nbValues) + " values per function, the grid has " + std::to_string(nbPoints) +
                          " points");
    }
}

} // namespace python
} // namespace Murvex
