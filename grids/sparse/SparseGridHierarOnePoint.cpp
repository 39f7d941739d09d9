/*
 * Computes the hierarchical surplus of one point by recursion over the directions, starting from
 * the last. Each step needs values at the point and at its ancestors in its direction and gets
 * them from the steps of the lower directions, until no direction is left and a nodal value is
 * read. All calls share one working level and position, so a call that moves the point must put it
 * back before the next one starts. Nothing is cached: an ancestor reached along several paths is
 * computed anew.
 */
#include "grids/sparse/SparseGridHierarOnePoint.h"

#include <stdexcept>

#include "grids/sparse/SparseGeometry.h"

namespace Murvex {
namespace detail {

namespace {

/// c(i) of the cubic term: -0.125 for i mod 4 in {0, 3}, +0.125 for {1, 2}.
double cubicTerm(unsigned int position) {
    static constexpr int kPick[4] = {0, 1, 1, 0};
    static constexpr double kTerms[2] = {-0.125, 0.125};
    return kTerms[kPick[position % 4]];
}

/// The recursion over the directions for one chosen point. The working level
/// and position are changed in place to step to other points and restored
/// before each step returns.
template <bool WithBoundary, int Degree, class Value, class Values>
class OnePointRecursion {
public:
    OnePointRecursion(const LevelIndex& level, const PositionIndex& position, const LevelPointMap& dataSet,
                      const Values& nodal)
        : m_level(level), m_position(position), m_dataSet(dataSet), m_nodal(nodal) {}

    Value surplus() { return value(static_cast<int>(m_level.size()) - 1, findLevel()); }

private:
    // Looks up the working level as it stands, so callers change m_level first. The entry is
    // handed down the recursion, which spares a search while the level stays the same.
    LevelPointMap::const_iterator findLevel() const {
        const LevelPointMap::const_iterator entry = m_dataSet.find(m_level);
        if (entry == m_dataSet.end()) {
            throw std::invalid_argument("In hierarchizeOnePoint: a level the point needs is not in the data set");
        }
        return entry;
    }

    Value nodalValue(const LevelPointMap::const_iterator& entry) const {
        const PositionPointMap::const_iterator point = entry->second.find(m_position);
        if (point == entry->second.end()) {
            throw std::invalid_argument("In hierarchizeOnePoint: a point the recursion needs is not in the data set");
        }
        return nodalOf(m_nodal, static_cast<Eigen::Index>(point->second));
    }

    static double nodalOf(const Eigen::ArrayXd& nodal, Eigen::Index n) { return nodal(n); }
    static Eigen::ArrayXd nodalOf(const Eigen::ArrayXXd& nodal, Eigen::Index n) { return nodal.col(n); }

    /// R(p, k): the current point after the steps of directions 0 to k.
    Value value(int k, const LevelPointMap::const_iterator& entry) {
        if (k < 0) {
            return nodalValue(entry);
        }
        return WithBoundary ? stepBound(k, entry, Degree) : stepNoBound(k, entry, Degree);
    }

    /// R(q, k - 1) for the point q that differs from the current one in direction k only.
    Value at(int k, int level, unsigned int position) {
        const char keptLevel = m_level(k);
        const unsigned int keptPosition = m_position(k);
        m_level(k) = static_cast<char>(level);
        m_position(k) = position;
        const Value result = value(k - 1, findLevel());
        m_level(k) = keptLevel;
        m_position(k) = keptPosition;
        return result;
    }

    /// The step of degree `degree` in direction k at the point q (differs in direction k only).
    Value stepAt(int k, int level, unsigned int position, int degree) {
        // Unlike at(), this also applies the step of direction k at q, so it gives a surplus in
        // that direction. The degree argument counts for direction k alone; value() still treats
        // the lower directions with Degree.
        const char keptLevel = m_level(k);
        const unsigned int keptPosition = m_position(k);
        m_level(k) = static_cast<char>(level);
        m_position(k) = position;
        const LevelPointMap::const_iterator entry = findLevel();
        const Value result = WithBoundary ? stepBound(k, entry, degree) : stepNoBound(k, entry, degree);
        m_level(k) = keptLevel;
        m_position(k) = keptPosition;
        return result;
    }

    /// Degree 3 without its cubic term is the quadratic row of degree 3 (its grouping).
    static constexpr int kQuadOfCubic = 4;

    Value stepBound(int k, const LevelPointMap::const_iterator& entry, int degree) {
        const int l = m_level(k);
        const unsigned int i = m_position(k);
        const Value own = value(k - 1, entry);
        if (l == 1) {
            if (i != 1) {
                return own;
            }
            // Nodal values 1, 5 and 3 at positions 0, 1 and 2 give the centre 5 - (1 + 3) x 0.5 =
            // 3.
            return own - (at(k, 1, 0) + at(k, 1, 2)) * 0.5;
        }
        const int fatherLevel = l - 1;
        // Both level-2 points have the centre as father, which is position 1 here; i / 2 would
        // give the left boundary for each of them.
        const unsigned int fatherPosition = (l == 2) ? 1U : i / 2;
        char oppositeLevel = static_cast<char>(l);
        unsigned int oppositePosition = i;
        oppositeAncestorBound(oppositeLevel, oppositePosition);
        // Stored as Value and not auto: with arrays the sum is an Eigen expression that refers to
        // temporaries gone at the end of the statement.
        const Value neighbours = (at(k, oppositeLevel, oppositePosition) + at(k, fatherLevel, fatherPosition)) * 0.5;
        const Value linear = own - neighbours;
        if (degree == 1) {
            return linear;
        }
        // Higher degrees correct the linear surplus with the father's. For u^2 in one direction at
        // level 2, position 0 (u = 0.25), the linear surplus is 0.0625 - 0.125 = -0.0625 and the
        // father's is 0.25 - 0.5 = -0.25, so the quadratic surplus is -0.0625 + 0.0625 = 0.
        const Value fatherLinear = stepAt(k, fatherLevel, fatherPosition, 1);
        if (degree == 2) {
            // Same sum as the quadratic value below but grouped differently, so the last bits can
            // differ.
            return (own - 0.25 * fatherLinear) - neighbours;
        }
        const Value quadratic = linear - 0.25 * fatherLinear;
        if (degree == kQuadOfCubic || l == 2) {
            return quadratic;
        }
        return quadratic + cubicTerm(i) * stepAt(k, fatherLevel, fatherPosition, kQuadOfCubic);
    }

    Value stepNoBound(int k, const LevelPointMap::const_iterator& entry, int degree) {
        const int l = m_level(k);
        const unsigned int i = m_position(k);
        const Value own = value(k - 1, entry);
        if (l == 1) {
            return own;
        }
        const int fatherLevel = l - 1;
        const unsigned int fatherPosition = i / 2;
        const Value father = at(k, fatherLevel, fatherPosition);
        if (l == 2) {
            return own - father;
        }
        const unsigned int last = sparseLastPosition(l);
        // The end points have no neighbour on the boundary side, so the line through grandfather
        // and father is prolonged to the boundary. With father 2 and grandfather 3 the boundary
        // gets 2 x 2 - 3 = 1, and its mean with the father, 1.5, is subtracted.
        if (i == 0 || i == last) {
            return own - (2. * father - at(k, l - 2, i / 4) + father) * 0.5;
        }
        // Levels 1 and 2 and both end points have returned by now, as oppositeAncestorNoBound
        // requires.
        char oppositeLevel = static_cast<char>(l);
        unsigned int oppositePosition = i;
        oppositeAncestorNoBound(oppositeLevel, oppositePosition);
        Value result = own - (at(k, oppositeLevel, oppositePosition) + father) * 0.5;
        // Skips two points at each end, so the correction starts at level 4 (last = 7, i from 2 to
        // 5) and the father is never an end point of its level.
        if (degree >= 2 && i >= 2 && i + 2 <= last) {
            result = result - 0.25 * stepAt(k, fatherLevel, fatherPosition, 1);
        }
        // Skips four points at each end, so the cubic term starts at level 5 (last = 15, i from 4
        // to 11), where the father has a quadratic correction itself. kQuadOfCubic passes the
        // degree test above and fails this one.
        if (degree == 3 && i >= 4 && i + 4 <= last) {
            result = result + cubicTerm(i) * stepAt(k, fatherLevel, fatherPosition, kQuadOfCubic);
        }
        return result;
    }

    // Level and position are copies because the recursion overwrites them; the data set and the
    // nodal values are references and must outlive the object.
    LevelIndex m_level;
    PositionIndex m_position;
    const LevelPointMap& m_dataSet;
    const Values& m_nodal;
};

} // namespace

template <bool WithBoundary, int Degree, class Value, class Values>
Value hierarchizeOnePoint(const LevelIndex& level, const PositionIndex& position, const LevelPointMap& dataSet,
                          const Values& nodal) {
    return OnePointRecursion<WithBoundary, Degree, Value, Values>(level, position, dataSet, nodal).surplus();
}

// The template body is visible only in this source file, so each combination used elsewhere has to
// be instantiated here, for scalar values and for one column per point.
#define MURVEX_ONE_POINT(BOUND, DEGREE)                                                                                \
    template double hierarchizeOnePoint<BOUND, DEGREE, double, Eigen::ArrayXd>(                                        \
        const LevelIndex&, const PositionIndex&, const LevelPointMap&, const Eigen::ArrayXd&);                         \
    template Eigen::ArrayXd hierarchizeOnePoint<BOUND, DEGREE, Eigen::ArrayXd, Eigen::ArrayXXd>(                       \
        const LevelIndex&, const PositionIndex&, const LevelPointMap&, const Eigen::ArrayXXd&);
MURVEX_ONE_POINT(true, 1)
MURVEX_ONE_POINT(true, 2)
MURVEX_ONE_POINT(true, 3)
MURVEX_ONE_POINT(false, 1)
MURVEX_ONE_POINT(false, 2)
MURVEX_ONE_POINT(false, 3)
#undef MURVEX_ONE_POINT

} // namespace detail
} // namespace Murvex
