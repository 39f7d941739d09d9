#include "grids/sparse/SparseGeometry.h"

#include <array>
#include <cmath>

namespace Murvex {

namespace {

constexpr std::array<double, kSparseMaxLevel + 2> makeHalfWidths() {
    std::array<double, kSparseMaxLevel + 2> widths{};
    double width = 1.;
    for (int l = 0; l < kSparseMaxLevel + 2; ++l) {
        widths[l] = width;
        width *= 0.5;
    }
    return widths;
}

constexpr std::array<double, kSparseMaxLevel + 2> kHalfWidths = makeHalfWidths();

/// Level and position of the opposite ancestor of an inner point: climbs from
/// the grandfather while the ancestor just left lies on the same side. The
/// climb stops at level 1 whatever the bits say, so a caller breaking the
/// precondition gets a level-1 point rather than a loop without end.
void climbToOppositeAncestor(char& level, unsigned int& position) {
    const unsigned int side = position & 1U;
    int k = 1;
    while (k < level - 2 && ((position >> k) & 1U) == side) {
        ++k;
    }
    level = static_cast<char>(level - k - 1);
    position >>= (k + 1);
}

} // namespace

double sparseHalfWidth(int level) {
    // A stored data set may hold levels outside the table; they get their power of 2 all the same.
    if (level < 0 || level > kSparseMaxLevel + 1) {
        return std::ldexp(1., -level);
    }
    return kHalfWidths[level];
}

unsigned int sparseLastPosition(int level) {
    if (level < 1) {
        return 0U;
    }
    return level > 32 ? ~0U : static_cast<unsigned int>((1ULL << (level - 1)) - 1ULL);
}

Eigen::ArrayXd unitCoordinatesBound(const LevelIndex& level, const PositionIndex& position) {
    Eigen::ArrayXd unit(level.size());
    for (Eigen::Index id = 0; id < level.size(); ++id) {
        unit(id) = (level(id) == 1) ? position(id) * 0.5 : (2. * position(id) + 1.) * sparseHalfWidth(level(id));
    }
    return unit;
}

Eigen::ArrayXd unitCoordinatesNoBound(const LevelIndex& level, const PositionIndex& position) {
    Eigen::ArrayXd unit(level.size());
    for (Eigen::Index id = 0; id < level.size(); ++id) {
        unit(id) = (2. * position(id) + 1.) * sparseHalfWidth(level(id));
    }
    return unit;
}

void oppositeAncestorBound(char& level, unsigned int& position) {
    if (position == 0) {
        level = 1;
        return;
    }
    if (position == sparseLastPosition(level)) {
        level = 1;
        position = 2;
        return;
    }
    climbToOppositeAncestor(level, position);
    if (level <= 1) {
        level = 1;
        position = 1;
    }
}

void oppositeAncestorNoBound(char& level, unsigned int& position) {
    climbToOppositeAncestor(level, position);
    if (level <= 1) {
        level = 1;
        position = 0;
    }
}

} // namespace Murvex
