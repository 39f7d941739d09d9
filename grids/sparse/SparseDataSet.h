#pragma once

#include <array>
#include <cstddef>
#include <map>

#include <Eigen/Dense>

namespace Murvex {

/// Level multi-index of a sparse-grid level: one signed 8-bit level per direction, each at least 1.
using LevelIndex = Eigen::Array<char, Eigen::Dynamic, 1>;
/// Position multi-index of a sparse-grid point inside its level: one unsigned 32-bit position per direction.
using PositionIndex = Eigen::Array<unsigned int, Eigen::Dynamic, 1>;

/// Strict lexicographic order of two small integer keys, direction 0 most
/// significant. All keys of one map have the grid's dimension; a shorter key
/// (only a damaged stored map holds one) comes before the longer keys it
/// begins, so no entry beyond either key is read.
template <typename T>
struct OrderTinyVector {
    bool operator()(const Eigen::Array<T, Eigen::Dynamic, 1>& a, const Eigen::Array<T, Eigen::Dynamic, 1>& b) const {
        const Eigen::Index common = a.size() < b.size() ? a.size() : b.size();
        for (Eigen::Index i = 0; i < common; ++i) {
            if (a[i] < b[i]) {
                return true;
            }
            if (b[i] < a[i]) {
                return false;
            }
        }
        return a.size() < b.size();
    }
};

/// The points of one level: position multi-index to point number.
using PositionPointMap = std::map<PositionIndex, size_t, OrderTinyVector<unsigned int>>;

/// The data set of a sparse grid: level multi-index to the points of that
/// level. The set of levels is closed downwards, every level holds the full
/// tensor product of its per-direction positions, and the point numbers of all
/// levels are 0 to N - 1, each once. A level entry (an iterator of this map)
/// stays valid while its level exists.
using LevelPointMap = std::map<LevelIndex, PositionPointMap, OrderTinyVector<char>>;

/// One row per point number, one column per direction: the numbers of the left
/// and right son of the point in that direction, -1 where there is none. The
/// boundary-neighbour table of a grid with boundary points has the same type.
using SonTable = Eigen::Array<std::array<int, 2>, Eigen::Dynamic, Eigen::Dynamic>;

/// A point named by its number, its position and its level multi-indices.
struct SparsePoint {
    int point = 0;
    PositionIndex position;
    LevelIndex level;
};

} // namespace Murvex
