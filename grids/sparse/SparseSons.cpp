/*
 * Derives, from the numbered points of a level set, the table giving the two sons of each point in
 * each direction and, for grids with boundary points, the table of boundary neighbours. Links are
 * found by lookup: sons in the level raised by one in that direction, neighbours in the same
 * level. Both public functions run one routine, which clears the tables, fills them level by
 * level, possibly in parallel, and returns the number of the root point.
 */
#include "grids/sparse/SparseSons.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "common/ParallelFor.h"

namespace Murvex {

namespace {

// Marks absent links; -1 can never be a point number.
constexpr std::array<int, 2> kNoSon = {-1, -1};

void clearTable(SonTable& table, int nbPoints, int nbDim) {
    table.resize(nbPoints, nbDim);
    for (Eigen::Index i = 0; i < table.size(); ++i) {
        table.data()[i] = kNoSon;
    }
}

int numberOf(const PositionPointMap& points, const PositionIndex& position) {
    const PositionPointMap::const_iterator point = points.find(position);
    return point == points.end() ? -1 : static_cast<int>(point->second);
}

/// Row of point `point` in a table of `nbPoints` rows.
Eigen::Index rowOf(size_t point, int nbPoints) {
    // Point numbers come from the data set, so one that does not fit must be caught before it
    // addresses memory outside the table.
    if (point >= static_cast<size_t>(nbPoints)) {
        throw std::invalid_argument("In computeSons: point number " + std::to_string(point) +
                                    " is not below the number of points " + std::to_string(nbPoints));
    }
    return static_cast<Eigen::Index>(point);
}

/// Son entries of every point of one level in every direction. `sonLevel` and
/// `sonPosition` are the thread's work arrays.
void fillSonsOfLevel(const LevelPointMap& dataSet, LevelPointMap::const_iterator level, int nbDim, int nbPoints,
                     bool withBoundary, LevelIndex& sonLevel, PositionIndex& sonPosition, SonTable& son) {
    for (int id = 0; id < nbDim; ++id) {
        sonLevel = level->first;
        ++sonLevel(id);
        const LevelPointMap::const_iterator sons = dataSet.find(sonLevel);
        // With boundary points, only the centre (position 1) of level 1 has sons; positions 0 and
        // 2 keep the empty entry.
        const bool fromCentre = withBoundary && level->first(id) == 1;
        for (const auto& point : level->second) {
            std::array<int, 2>& entry = son(rowOf(point.second, nbPoints), id);
            entry = kNoSon;
            if (sons == dataSet.end() || (fromCentre && point.first(id) != 1)) {
                continue;
            }
            sonPosition = point.first;
            // The centre leads to positions 0 and 1 of level 2; elsewhere position p leads to 2p
            // and 2p + 1, so 3 leads to 6 and 7.
            const unsigned int firstSon = fromCentre ? 0U : 2 * point.first(id);
            sonPosition(id) = firstSon;
            entry[0] = numberOf(sons->second, sonPosition);
            sonPosition(id) = firstSon + 1;
            entry[1] = numberOf(sons->second, sonPosition);
        }
    }
}

/// Boundary-neighbour entries of the level-1 centres of one level.
void fillNeighboursOfLevel(LevelPointMap::const_iterator level, int nbDim, int nbPoints, PositionIndex& position,
                           SonTable& neighbours) {
    for (int id = 0; id < nbDim; ++id) {
        // Boundary positions exist only on level 1, so other entries keep the -1 pair set when the
        // table was cleared.
        if (level->first(id) != 1) {
            continue;
        }
        for (const auto& point : level->second) {
            if (point.first(id) != 1) {
                continue;
            }
            std::array<int, 2>& entry = neighbours(rowOf(point.second, nbPoints), id);
            position = point.first;
            position(id) = 0;
            entry[0] = numberOf(level->second, position);
            position(id) = 2;
            entry[1] = numberOf(level->second, position);
        }
    }
}

// Number of points below which the tables are filled by a single thread.
constexpr int kMinPointsPerTeam = 4096;

// A non-null neighbours also means that the grid has boundary points, which changes the son rule
// and the root position.
int computeSons(const LevelPointMap& dataSet, int nbDim, int nbPoints, SonTable& son, SonTable* neighbours) {
    clearTable(son, nbPoints, nbDim);
    if (neighbours != nullptr) {
        clearTable(*neighbours, nbPoints, nbDim);
    }
    // One turn per level: each writes the rows of its own points only.
    std::vector<LevelPointMap::const_iterator> levels;
    // The parallel loop addresses levels by index, so the map iterators are collected first.
    levels.reserve(dataSet.size());
    for (auto level = dataSet.begin(); level != dataSet.end(); ++level) {
        levels.push_back(level);
    }
    // A small grid (a read archive checks its tables) costs less than waking a
    // team of threads.
    const int nbThreads = nbPoints < kMinPointsPerTeam ? 1 : 0;
    // One pair of work arrays per thread, selected by the thread index, so that threads never
    // share one.
    std::vector<LevelIndex> sonLevels(static_cast<std::size_t>(teamSize(nbThreads)));
    std::vector<PositionIndex> sonPositions(sonLevels.size());
    parallelFor(levels.size(), nbThreads, [&](int it, std::size_t k) {
        fillSonsOfLevel(dataSet, levels[k], nbDim, nbPoints, neighbours != nullptr, sonLevels[it], sonPositions[it],
                        son);
        if (neighbours != nullptr) {
            fillNeighboursOfLevel(levels[k], nbDim, nbPoints, sonPositions[it], *neighbours);
        }
    });

    const LevelPointMap::const_iterator root = dataSet.find(LevelIndex::Ones(nbDim));
    // Without the all-ones level there is no root; the interpolators turn -1 into a zero value.
    if (root == dataSet.end()) {
        return -1;
    }
    // The root is the centre of level 1 in every direction, numbered 1 between boundary positions
    // 0 and 2, or 0 when it stands alone.
    const PositionIndex rootPosition =
        neighbours != nullptr ? PositionIndex::Ones(nbDim) : PositionIndex::Zero(nbDim);
    return numberOf(root->second, rootPosition);
}

} // namespace

int computeSonsBound(const LevelPointMap& dataSet, const int& nbDim, const int& nbPoints, SonTable& son,
                     SonTable& neighbours) {
    return computeSons(dataSet, nbDim, nbPoints, son, &neighbours);
}

int computeSonsNoBound(const LevelPointMap& dataSet, const int& nbDim, const int& nbPoints, SonTable& son) {
    return computeSons(dataSet, nbDim, nbPoints, son, nullptr);
}

} // namespace Murvex
