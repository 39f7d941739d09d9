/*
 * Checks the parts of a sparse grid against each other and throws std::invalid_argument at the
 * first mismatch. The checks run from cheap to deep, and each stage relies on the earlier ones:
 * array lengths and counts, then keys and point numbers, then table shapes and entries, then the
 * structure of the levels. Only after that are the tables and the root derived again from the data
 * set and compared entry by entry with the given ones.
 */
#include "grids/sparse/SparseGridChecks.h"

#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

#include "grids/GridChecks.h"
#include "grids/sparse/SparseGeometry.h"
#include "grids/sparse/SparseSons.h"

namespace Murvex {

namespace {

[[noreturn]] void refuse(const std::string& caller, const std::string& what) {
    throw std::invalid_argument("In " + caller + ": " + what);
}

// With no points the column count is ignored, so a default-constructed table passes. With 5 points
// each entry must lie in -1 to 4, where -1 means no point.
void checkTable(const std::string& caller, const char* name, const SonTable& table, std::size_t nbPoints,
                Eigen::Index nbDim) {
    if (static_cast<std::size_t>(table.rows()) != nbPoints || (nbPoints != 0 && table.cols() != nbDim)) {
        refuse(caller, std::string(name) + " has shape (" + std::to_string(table.rows()) + ", " +
                           std::to_string(table.cols()) + "), expected (" + std::to_string(nbPoints) + ", " +
                           std::to_string(nbDim) + ")");
    }
    // The limit is signed on purpose: compared with a std::size_t, an entry of -1 would convert to
    // a huge value and be refused.
    const long long limit = static_cast<long long>(nbPoints);
    for (Eigen::Index i = 0; i < table.size(); ++i) {
        for (const int entry : table(i)) {
            if (entry < -1 || entry >= limit) {
                refuse(caller, std::string(name) + " holds point " + std::to_string(entry) + ", expected -1 to " +
                                   std::to_string(limit - 1));
            }
        }
    }
}

std::string levelText(const LevelIndex& level) {
    std::string text = "(";
    for (Eigen::Index id = 0; id < level.size(); ++id) {
        text += (id > 0 ? ", " : "") + std::to_string(static_cast<int>(level(id)));
    }
    return text + ")";
}

std::string pairText(const std::array<int, 2>& entry) {
    return "(" + std::to_string(entry[0]) + ", " + std::to_string(entry[1]) + ")";
}

// Every level but the root has its parent in each direction of level above 1,
// and holds the full product of its positions (they are in range and unique,
// so their number tells).
void checkLevelStructure(const std::string& caller, const LevelPointMap& dataSet, std::size_t nbPoints,
                         bool withBoundary) {
    LevelIndex parent;
    for (const auto& level : dataSet) {
        std::size_t nbExpected = 1;
        bool beyond = false;
        for (Eigen::Index id = 0; id < level.first.size(); ++id) {
            const int l = level.first(id);
            if (l > 1) {
                // Level (3, 2) needs both (2, 2) and (3, 1) in the map. Checking immediate parents
                // is enough, because each parent is itself an entry of this loop, which leads down
                // to the level of all ones.
                parent = level.first;
                --parent(id);
                if (dataSet.count(parent) == 0) {
                    refuse(caller, "level " + levelText(level.first) + " is stored without its parent level " +
                                       levelText(parent));
                }
            }
            // Level 1 with boundary points has positions 0, 1 and 2; otherwise level l has 2^(l-1)
            // positions, so level 3 gives 3 + 1 = 4.
            const std::size_t nbPositions = (withBoundary && l == 1) ? 3u : std::size_t(sparseLastPosition(l)) + 1;
            // Beyond the number of points the product is no longer needed exactly.
            beyond = beyond || nbExpected > nbPoints / nbPositions;
            nbExpected = beyond ? nbPoints + 1 : nbExpected * nbPositions;
        }
        if (level.second.size() != nbExpected) {
            refuse(caller, "level " + levelText(level.first) + " holds " + std::to_string(level.second.size()) +
                               " points, the product of its positions has " +
                               (beyond ? "more than " + std::to_string(nbPoints) : std::to_string(nbExpected)));
        }
    }
}

// Loops over the shape of the stored table, which checkTable must have accepted beforehand.
void compareTables(const std::string& caller, const char* name, const SonTable& stored, const SonTable& derived) {
    for (Eigen::Index ip = 0; ip < stored.rows(); ++ip) {
        for (Eigen::Index id = 0; id < stored.cols(); ++id) {
            if (stored(ip, id) != derived(ip, id)) {
                refuse(caller, std::string(name) + " gives point " + std::to_string(ip) + " in direction " +
                                   std::to_string(id) + " the points " + pairText(stored(ip, id)) +
                                   ", its data set " + pairText(derived(ip, id)));
            }
        }
    }
}

} // namespace

// Indexes both arrays by the length of the first, so the caller must have made sure that the
// lengths agree.
void requireSparseDomain(const std::string& caller, const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain) {
    for (Eigen::Index id = 0; id < lowValues.size(); ++id) {
        requireBoxSide(lowValues(id), sizeDomain(id), 1, "domain size", id, caller.c_str());
    }
}

void validateSparseGridParts(const std::string& caller, const Eigen::ArrayXd& lowValues,
                             const Eigen::ArrayXd& sizeDomain, const Eigen::ArrayXd& weight,
                             const LevelPointMap& dataSet, std::size_t nbPoints, std::size_t degree,
                             const SonTable& son, const SonTable* neighbours, int root, bool withBoundary) {
    const Eigen::Index nbDim = lowValues.size();
    if (sizeDomain.size() != nbDim || weight.size() != nbDim) {
        refuse(caller, std::to_string(nbDim) + " lower bounds, " + std::to_string(sizeDomain.size()) +
                           " domain sizes and " + std::to_string(weight.size()) + " weights, expected one per dimension");
    }
    requireSparseDomain(caller, lowValues, sizeDomain);
    // The degree is not looked at when the grid has no points.
    if (nbPoints != 0 && (degree < 1 || degree > 3)) {
        refuse(caller, "degree " + std::to_string(degree) + ", expected 1, 2 or 3");
    }
    // Tables and root store point numbers as int, and the count itself is cast to int below.
    if (nbPoints > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        refuse(caller, std::to_string(nbPoints) + " points, more than an int numbers");
    }
    if (nbPoints != 0 && nbDim == 0) {
        refuse(caller, std::to_string(nbPoints) + " points in no dimension");
    }
    // One flag per point number. No repeats, no number out of range and a final count equal to
    // nbPoints together prove that the numbers are exactly 0 to nbPoints - 1.
    std::vector<char> seen(nbPoints, 0);
    std::size_t nbSeen = 0;
    for (const auto& level : dataSet) {
        if (level.first.size() != nbDim) {
            refuse(caller, "a level key of " + std::to_string(level.first.size()) + " entries in dimension " +
                               std::to_string(nbDim));
        }
        for (Eigen::Index id = 0; id < nbDim; ++id) {
            // Levels must be in range before any position is tested, because the last allowed
            // position is computed from the level.
            const int l = level.first(id);
            if (l < 1 || l > kSparseMaxLevel) {
                refuse(caller, "level " + std::to_string(l) + " in direction " + std::to_string(id) +
                                   ", expected 1 to " + std::to_string(kSparseMaxLevel));
            }
        }
        for (const auto& point : level.second) {
            if (point.first.size() != nbDim) {
                refuse(caller, "a position key of " + std::to_string(point.first.size()) + " entries in dimension " +
                                   std::to_string(nbDim));
            }
            for (Eigen::Index id = 0; id < nbDim; ++id) {
                const int l = level.first(id);
                // The last position is 2 at level 1 with boundary points and 0 without; at level 4
                // it is 7 in both cases.
                const unsigned int last = (withBoundary && l == 1) ? 2u : sparseLastPosition(l);
                if (point.first(id) > last) {
                    refuse(caller, "position " + std::to_string(point.first(id)) + " at level " + std::to_string(l) +
                                       ", expected at most " + std::to_string(last));
                }
            }
            // The range test has to come first, as it guards the index into the flags.
            if (point.second >= nbPoints || seen[point.second]) {
                refuse(caller, "point number " + std::to_string(point.second) + " is out of range or repeated for " +
                                   std::to_string(nbPoints) + " points");
            }
            seen[point.second] = 1;
            ++nbSeen;
        }
    }
    // Catches gaps the loop cannot see: numbers 0 and 2 in a grid of 3 points pass every test
    // above but give a count of 2.
    if (nbSeen != nbPoints) {
        refuse(caller, "the data set holds " + std::to_string(nbSeen) + " points, the grid " +
                           std::to_string(nbPoints));
    }
    checkTable(caller, "the son table", son, nbPoints, nbDim);
    if (neighbours != nullptr) {
        checkTable(caller, "the boundary-neighbour table", *neighbours, nbPoints, nbDim);
    }
    // An empty grid may have root -1 or 0. With points, -1 still passes here and is judged by the
    // comparison with the derived root at the end.
    if (root < -1 || (nbPoints != 0 && root >= static_cast<long long>(nbPoints)) || (nbPoints == 0 && root > 0)) {
        refuse(caller, "root point " + std::to_string(root) + " for " + std::to_string(nbPoints) + " points");
    }
    // Without points there is nothing to derive, so the tables and root have had all their checks.
    if (nbPoints == 0) {
        return;
    }
    // The tables and the root follow from the data set: what interpolation
    // reads must be what the data set says.
    checkLevelStructure(caller, dataSet, nbPoints, withBoundary);
    SonTable derivedSons;
    SonTable derivedNeighbours;
    const int nbDimension = static_cast<int>(nbDim);
    const int derivedRoot =
        withBoundary
            ? computeSonsBound(dataSet, nbDimension, static_cast<int>(nbPoints), derivedSons, derivedNeighbours)
            : computeSonsNoBound(dataSet, nbDimension, static_cast<int>(nbPoints), derivedSons);
    compareTables(caller, "the son table", son, derivedSons);
    // Without boundary points the derived neighbour table is never filled, so a given one is held
    // only to the shape and range checks above.
    if (neighbours != nullptr && withBoundary) {
        compareTables(caller, "the boundary-neighbour table", *neighbours, derivedNeighbours);
    }
    if (root != derivedRoot) {
        refuse(caller, "root point " + std::to_string(root) + ", the root of the data set is point " +
                           std::to_string(derivedRoot));
    }
}

} // namespace Murvex
