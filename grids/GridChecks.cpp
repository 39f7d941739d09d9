/*
 * Turns sizes, bounds, meshes, iterators and value counts that don't fit together into
 * std::invalid_argument before a caller indexes with them. The functions keep no state: each tests
 * its arguments and hands a failure to one throwing helper, so a normal return means the condition
 * holds. Larger checks are built from smaller ones, a whole grid going dimension by dimension and
 * ending with the total number of points. The order inside a function matters, because an early
 * test often makes a later cast, index or comparison valid. Some functions return the value they
 * checked, so that a call can stand inside an expression.
 */
#include "grids/GridChecks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Murvex {

namespace {
// Never returns, so the code after a failing test in the functions below can rely on the tested
// condition.
[[noreturn]] void refuse(const char* where, const std::string& what) {
    throw std::invalid_argument(std::string("In ") + where + ": " + what);
}

// A value as the messages show it: "0.5", "1e-300", "nan", "-inf".
std::string numberText(double value) {
    // A stream keeps small magnitudes readable through scientific notation, where std::to_string
    // has six fixed decimals and would show 1e-300 as 0.000000.
    std::ostringstream text;
    text << value;
    return text.str();
}

// The highest point number of the pairs is below nbValues.
void requireValuesForWeights(const std::vector<std::pair<double, int>>& weightAndPoint, Eigen::Index nbValues,
                             const char* where) {
    // Starting at -1 lets an empty list of weights pass with any number of values, even 0, since
    // nothing is read.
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
    // Complements the test on the highest point read, which only finds arrays that are too short:
    // with a grid of 12 points, 20 values pass that test and are refused here.
    if (nbGridPoints >= 0 && nbValues != nbGridPoints) {
        refuse(where, std::to_string(nbValues) + " values per function, the interpolator's grid has " +
                          std::to_string(nbGridPoints) + " points");
    }
}
} // namespace

// Multiplies the sizes one at a time and tests after each factor, so sizes 65536 and 32768 are
// refused at 2147483648, one above the largest int. Without dimension the product would stay at
// its start value 1, hence the separate return of 0.
Eigen::Index checkedNbPoints(const Eigen::ArrayXi& sizes, const char* where) {
    if (sizes.size() == 0) {
        return 0;
    }
    constexpr Eigen::Index maxPoints = std::numeric_limits<int>::max();
    Eigen::Index nbPoints = 1;
    for (Eigen::Index id = 0; id < sizes.size(); ++id) {
        // The product so far is at most the largest int and so is the new factor, so a 64-bit
        // index holds the result before the test below sees it.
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

void requireBoxSide(double low, double width, int nbWidths, const char* widthName, Eigen::Index id,
                    const char* where) {
    const std::string dimension = " in dimension " + std::to_string(id);
    if (!std::isfinite(low)) {
        refuse(where, "lower bound " + numberText(low) + dimension + ", expected a finite number");
    }
    // Written so that a NaN width is refused as well; a width of 0 would put
    // every point of the side at the lower bound.
    if (!(width > 0.) || !std::isfinite(width)) {
        refuse(where, std::string(widthName) + " " + numberText(width) + dimension +
                          ", expected a positive finite number");
    }
    // The largest coordinate of the side, computed as the grids compute it.
    const double upper = low + nbWidths * width;
    // Finite inputs can still overflow together: a lower bound of 0 with 2 widths of 1e308 gives
    // infinity.
    if (!std::isfinite(upper)) {
        const std::string widths = nbWidths == 1 ? std::string(widthName) + " " + numberText(width)
                                                 : std::to_string(nbWidths) + " x " + widthName + " " +
                                                       numberText(width);
        refuse(where, "upper end " + numberText(upper) + dimension + " (lower bound " + numberText(low) + ", " +
                          widths + "), expected a finite number");
    }
}

void requireRegularDimension(double low, double step, int nbStep, Eigen::Index id, const char* where) {
    if (nbStep < 0) {
        refuse(where, "number of steps " + std::to_string(nbStep) + " in dimension " + std::to_string(id) +
                          ", it must not be negative");
    }
    // With 0 steps the upper end is the lower bound itself, but the step must still be positive
    // and finite.
    requireBoxSide(low, step, nbStep, "step", id, where);
}

// Returns the very reference it was given, so the result lives only as long as the caller's array.
const Eigen::ArrayXi& requireRegularGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                         const Eigen::ArrayXi& nbStep, const char* where) {
    // Comes first because the loop below indexes all three arrays with the same id.
    if (lowValues.size() != step.size() || lowValues.size() != nbStep.size()) {
        refuse(where, std::to_string(lowValues.size()) + " lower bounds, " + std::to_string(step.size()) +
                          " steps and " + std::to_string(nbStep.size()) +
                          " numbers of steps, expected one per dimension");
    }
    for (Eigen::Index id = 0; id < nbStep.size(); ++id) {
        requireRegularDimension(lowValues(id), step(id), nbStep(id), id, where);
    }
    // nbStep + 1 overflows for the largest int.
    Eigen::ArrayXi sizes(nbStep.size());
    for (Eigen::Index id = 0; id < nbStep.size(); ++id) {
        if (nbStep(id) == std::numeric_limits<int>::max()) {
            refuse(where, "number of steps " + std::to_string(nbStep(id)) + " in dimension " + std::to_string(id) +
                              ", the points would not fit in an int");
        }
        // Steps count intervals and sizes count points: 2 and 3 steps give 3 x 4 = 12 points, and
        // 0 steps give a single point.
        sizes(id) = nbStep(id) + 1;
    }
    checkedNbPoints(sizes, where);
    return nbStep;
}

void requireIncreasingMesh(const Eigen::ArrayXd& mesh, Eigen::Index id, const char* where) {
    const std::string name = "the mesh of dimension " + std::to_string(id);
    if (mesh.size() > std::numeric_limits<int>::max()) {
        refuse(where, name + " has " + std::to_string(mesh.size()) + " points, more than the int range");
    }
    for (Eigen::Index ip = 0; ip < mesh.size(); ++ip) {
        if (!std::isfinite(mesh(ip))) {
            refuse(where, name + " holds " + numberText(mesh(ip)) + " at point " + std::to_string(ip) +
                              ", expected a finite number");
        }
        // Equal neighbours are refused too: 0, 1, 1 fails at point 2. This keeps every cell width
        // above zero for code that divides by it.
        if (ip > 0 && !(mesh(ip) > mesh(ip - 1))) {
            refuse(where, name + " is not increasing at point " + std::to_string(ip) + " (" +
                              std::to_string(mesh(ip - 1)) + " then " + std::to_string(mesh(ip)) + ")");
        }
    }
}

void requireIncreasingMeshes(const std::vector<std::shared_ptr<Eigen::ArrayXd>>& meshes, const char* where) {
    Eigen::ArrayXi sizes(meshes.size());
    for (size_t id = 0; id < meshes.size(); ++id) {
        if (!meshes[id]) {
            refuse(where, "the mesh of dimension " + std::to_string(id) + " is null");
        }
        requireIncreasingMesh(*meshes[id], static_cast<Eigen::Index>(id), where);
        // The cast loses nothing, because the mesh check just above has already refused sizes
        // beyond the int range.
        sizes(static_cast<Eigen::Index>(id)) = static_cast<int>(meshes[id]->size());
    }
    checkedNbPoints(sizes, where);
}

int nbPointsOfGrid(const SpaceGrid& grid, const char* where) {
    const size_t nbPoints = grid.getNbPoints();
    // Compared as size_t before narrowing; a count such as 2^32 could otherwise turn into a small
    // int and look plausible.
    if (nbPoints > static_cast<size_t>(std::numeric_limits<int>::max())) {
        refuse(where, "the grid's getNbPoints gave " + std::to_string(nbPoints) + ", more than the int range");
    }
    return static_cast<int>(nbPoints);
}

// The reference does not share ownership, so the caller has to keep the shared pointer while using
// it.
GridIterator& requireIterator(const std::shared_ptr<GridIterator>& iterator, const char* method, const char* where) {
    if (!iterator) {
        refuse(where, std::string("the grid's ") + method + " gave no iterator");
    }
    return *iterator;
}

// Does not ask isValid itself; the caller does so first. With nbPoints 0 every count is refused.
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
    // Only the number of coordinates is tested, not their values.
    if (point.size() != nbDim) {
        refuse(where, "the iterator's getCoordinate gave " + std::to_string(point.size()) +
                          " coordinates, the grid has dimension " + std::to_string(nbDim));
    }
    return point;
}

// A point outside the grid's bounds passes, as only its length is compared.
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
        // A dimension of 4 points accepts indices 0 to 2. The size test is needed separately,
        // since the maximum above gives 1 mesh even to a dimension without points.
        if (sizes(id) < 1 || cell(id) < 0 || cell(id) >= nbMesh) {
            refuse(where, "mesh index " + std::to_string(cell(id)) + " in dimension " + std::to_string(id) +
                              ", the dimension has " + std::to_string(sizes(id) < 1 ? 0 : nbMesh) + " meshes");
        }
    }
}

void requireValuesForInterpolator(const LinearInterpolator& interpolator, Eigen::Index nbValues, const char* where) {
    // Runs before the grid comparison, so an array that is too short is reported with the point
    // number that would be read.
    requireValuesForWeights(interpolator.getWeightAndPoint(), nbValues, where);
    requireValuesOfGrid(interpolator.getNbGridPoints(), nbValues, where);
}

void requireValuesForInterpolator(const LegendreInterpolator& interpolator, Eigen::Index nbValues, const char* where) {
    requireValuesForWeights(interpolator.getWeightAndPoint(), nbValues, where);
    requireValuesOfGrid(interpolator.getNbGridPoints(), nbValues, where);
}

// Finds the concrete type at run time, then calls the overload for it. The dereferenced pointers
// have the derived static type, which selects the overloads above; passing the base reference on
// would make this function call itself without end.
void requireValuesForInterpolator(const Interpolator& interpolator, Eigen::Index nbValues, const char* where) {
    if (const auto* linear = dynamic_cast<const LinearInterpolator*>(&interpolator)) {
        requireValuesForInterpolator(*linear, nbValues, where);
    } else if (const auto* legendre = dynamic_cast<const LegendreInterpolator*>(&interpolator)) {
        requireValuesForInterpolator(*legendre, nbValues, where);
    }
}

void requireOneValuePerPoint(const SpaceGrid& grid, Eigen::Index nbValues, const char* where) {
    const size_t nbPoints = grid.getNbPoints();
    // The sign is tested first because a negative count cast to size_t becomes a huge positive
    // number.
    if (nbValues < 0 || static_cast<size_t>(nbValues) != nbPoints) {
        refuse(where, std::to_string(nbValues) + " values per function, the grid has " + std::to_string(nbPoints) +
                          " points");
    }
}

} // namespace Murvex
