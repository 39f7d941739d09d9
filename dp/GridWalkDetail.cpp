/*
 * Turns one pass of a grid's iterator into two parallel arrays, point numbers and coordinates, and
 * proves on the way that the pass is a permutation of the grid's points. Callers can therefore
 * split the arrays between threads, knowing that no point is repeated or left out.
 */
#include "dp/GridWalkDetail.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "grids/GridChecks.h"
#include "grids/GridIterator.h"

namespace Murvex {
namespace detail {

namespace {

[[noreturn]] void refuse(const char* where, const std::string& what) {
    throw std::invalid_argument(std::string("In ") + where + ": " + what);
}

} // namespace

GridWalk walkGrid(const SpaceGrid& grid, int nbPoints, int nbDim, const char* where) {
    GridWalk walk;
    // One bit per point: a count met twice ends the walk at once, even when
    // the iterator never moves.
    std::vector<bool> seen(static_cast<size_t>(nbPoints), false);
    const std::shared_ptr<GridIterator> iterator = grid.getGridIterator();
    for (GridIterator& point = requireIterator(iterator, "getGridIterator", where); point.isValid(); point.next()) {
        // Tested before the point is read, so the walk stops at the first point too many.
        if (walk.counts.size() == static_cast<size_t>(nbPoints)) {
            refuse(where, "the grid's iterator is still valid after visiting all " + std::to_string(nbPoints) +
                              " points of the grid: its walk does not end");
        }
        // The range check must come first, since the count then indexes the bit vector.
        const int count = checkedCount(point, nbPoints, where);
        if (seen[count]) {
            refuse(where, "the grid's iterator visits point " + std::to_string(count) +
                              " twice: every point is expected once");
        }
        seen[count] = true;
        walk.coordinates.push_back(checkedCoordinate(point, nbDim, where));
        walk.counts.push_back(count);
    }
    // Repeats were refused above, so a full size means every point was seen. If 4 points yield
    // only 0, 1 and 3, the search finds the first unset bit and reports point 2.
    if (walk.counts.size() < static_cast<size_t>(nbPoints)) {
        const auto missing = std::find(seen.begin(), seen.end(), false) - seen.begin();
        refuse(where, "the grid's iterator visits " + std::to_string(walk.counts.size()) + " of the " +
                          std::to_string(nbPoints) + " points of the grid, never point " + std::to_string(missing));
    }
    return walk;
}

} // namespace detail
} // namespace Murvex
