#include "grids/GridChecks.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Murvex {

namespace {
[[noreturn]] void refuse(const char* where, const std::string& what) {
    throw std::invalid_argument(std::string("In ") + where + ": " + what);
}

// The highest point number of the pairs is below nbValues.
void requireValuesForWeights(const std::vector<std::pair<double, int>>& weightAndPoint, Eigen::Index nbValues,
                             const char* where) {
    int highest = -1;
    for (const auto& pair : weightAndPoint) {
        highest = std::max(highest, pair.second);
    }
    if (highest >= nbValues) {
        refuse(where, std::to_string(nbValues) + " values per function, the interpolator reads point " +
                          std::to_string(highest));
    }
}
// Values of another, larger grid would be read at the wrong points; an
// interpolator made without grid (-1) reads none.
void requireValuesOfGrid(int nbGridPoints, Eigen::Index nbValues, const char* where) {
    if (nbGridPoints >= 0 && nbValues != nbGridPoints) {
        refuse(where, std::to_string(nbValues) + " values per function, the interpolator's grid has " +
                          std::to_string(nbGridPoints) + " points");
    }
}
} // namespace

Eigen::Index checkedNbPoints(const Eigen::ArrayXi& sizes, const char* where) {
    if (sizes.size() == 0) {
        return 0;
    }
    constexpr Eigen::Index maxPoints = std::numeric_limits<int>::max();
    Eigen::Index nbPoints = 1;
    for (Eigen::Index id = 0; id < sizes.size(); ++id) {
        nbPoints *= sizes(id);
        if (nbPoints > maxPoints) {
            std::string product = std::to_string(sizes(0));
            for (Eigen::Index jd = 1; jd < sizes.size(); ++jd) {
                product += " x " + std::to_string(sizes(jd));
            }
            refuse(where, "the grid has " + product + " points, more than " + std::to_string(maxPoints));
        }
    }
    return nbPoints;
}

const Eigen::ArrayXi& requireRegularGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                         const Eigen::ArrayXi& nbStep, const char* where) {
    if (lowValues.size() != step.size() || lowValues.size() != nbStep.size()) {
        refuse(where, std::to_string(lowValues.size()) + " lower bounds, " + std::to_string(step.size()) +
                          " steps and " + std::to_string(nbStep.size()) +
                          " numbers of steps, expected one per dimension");
    }
    for (Eigen::Index id = 0; id < nbStep.size(); ++id) {
        if (nbStep(id) < 0) {
            refuse(where, "number of steps " + std::to_string(nbStep(id)) + " in dimension " + std::to_string(id) +
                              ", it must not be negative");
        }
        if (!(step(id) > 0.)) {
            refuse(where, "step " + std::to_string(step(id)) + " in dimension " + std::to_string(id) +
                              ", it must be positive");
        }
    }
    // nbStep + 1 overflows for the largest int.
    Eigen::ArrayXi sizes(nbStep.size());
    for (Eigen::Index id = 0; id < nbStep.size(); ++id) {
        if (nbStep(id) == std::numeric_limits<int>::max()) {
            refuse(where, "number of steps " + std::to_string(nbStep(id)) + " in dimension " + std::to_string(id) +
                              ", the points would not fit in an int");
        }
        sizes(id) = nbStep(id) + 1;
    }
    checkedNbPoints(sizes, where);
    return nbStep;
}

void requireIncreasingMeshes(const std::vector<std::shared_ptr<Eigen::ArrayXd>>& meshes, const char* where) {
    Eigen::ArrayXi sizes(meshes.size());
    for (size_t id = 0; id < meshes.size(); ++id) {
        if (!meshes[id]) {
            refuse(where, "the mesh of dimension " + std::to_string(id) + " is null");
        }
        const Eigen::ArrayXd& mesh = *meshes[id];
        if (mesh.size() > std::numeric_limits<int>::max()) {
            refuse(where, "the mesh of dimension " + std::to_string(id) + " has " + std::to_string(mesh.size()) +
                              " points, more than the int range");
        }
        for (Eigen::Index ip = 1; ip < mesh.size(); ++ip) {
            if (!(mesh(ip) > mesh(ip - 1))) {
                refuse(where, "the mesh of dimension " + std::to_string(id) + " is not increasing at point " +
                                  std::to_string(ip) + " (" + std::to_string(mesh(ip - 1)) + " then " +
                                  std::to_string(mesh(ip)) + ")");
            }
        }
        sizes(static_cast<Eigen::Index>(id)) = static_cast<int>(mesh.size());
    }
    checkedNbPoints(sizes, where);
}

int nbPointsOfGrid(const SpaceGrid& grid, const char* where) {
    const size_t nbPoints = grid.getNbPoints();
    if (nbPoints > static_cast<size_t>(std::numeric_limits<int>::max())) {
        refuse(where, "the grid's getNbPoints gave " + std::to_string(nbPoints) + ", more than the int range");
    }
    return static_cast<int>(nbPoints);
}

GridIterator& requireIterator(const std::shared_ptr<GridIterator>& iterator, const char* method, const char* where) {
    if (!iterator) {
        refuse(where, std::string("the grid's ") + method + " gave no iterator");
    }
    return *iterator;
}

int checkedCount(const GridIterator& iterator, int nbPoints, const char* where) {
    const int count = iterator.getCount();
    if (count < 0 || count >= nbPoints) {
        refuse(where, "the iterator's getCount gave " + std::to_string(count) + ", the grid has " +
                          std::to_string(nbPoints) + " points");
    }
    return count;
}

Eigen::ArrayXd checkedCoordinate(const GridIterator& iterator, int nbDim, const char* where) {
    Eigen::ArrayXd point = iterator.getCoordinate();
    if (point.size() != nbDim) {
        refuse(where, "the iterator's getCoordinate gave " + std::to_string(point.size()) +
                          " coordinates, the grid has dimension " + std::to_string(nbDim));
    }
    return point;
}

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
    const Eigen::ArrayXi& sizes = grid.getDimensions();
    if (cell.size() != sizes.size()) {
        refuse(where, "the mesh index has " + std::to_string(cell.size()) + " entries, the grid has dimension " +
                          std::to_string(sizes.size()));
    }
    for (Eigen::Index id = 0; id < cell.size(); ++id) {
        // A dimension of n points has n - 1 meshes; one of a single point has its mesh 0.
        const int nbMesh = std::max(sizes(id) - 1, 1);
        if (sizes(id) < 1 || cell(id) < 0 || cell(id) >= nbMesh) {
            refuse(where, "mesh index " + std::to_string(cell(id)) + " in dimension " + std::to_string(id) +
                              ", the dimension has " + std::to_string(sizes(id) < 1 ? 0 : nbMesh) + " meshes");
        }
    }
}

void requireValuesForInterpolator(const LinearInterpolator& interpolator, Eigen::Index nbValues, const char* where) {
    requireValuesForWeights(interpolator.getWeightAndPoint(), nbValues, where);
    requireValuesOfGrid(interpolator.getNbGridPoints(), nbValues, where);
}

void requireValuesForInterpolator(const LegendreInterpolator& interpolator, Eigen::Index nbValues, const char* where) {
    requireValuesForWeights(interpolator.getWeightAndPoint(), nbValues, where);
    requireValuesOfGrid(interpolator.getNbGridPoints(), nbValues, where);
}

void requireValuesForInterpolator(const Interpolator& interpolator, Eigen::Index nbValues, const char* where) {
    if (const auto* linear = dynamic_cast<const LinearInterpolator*>(&interpolator)) {
        requireValuesForInterpolator(*linear, nbValues, where);
    } else if (const auto* legendre = dynamic_cast<const LegendreInterpolator*>(&interpolator)) {
        requireValuesForInterpolator(*legendre, nbValues, where);
    }
}

void requireOneValuePerPoint(const SpaceGrid& grid, Eigen::Index nbValues, const char* where) {
    const size_t nbPoints = grid.getNbPoints();
    if (nbValues < 0 || static_cast<size_t>(nbValues) != nbPoints) {
        refuse(where, std::to_string(nbValues) + " values per function, the grid has " + std::to_string(nbPoints) +
                          " points");
    }
}

} // namespace Murvex
