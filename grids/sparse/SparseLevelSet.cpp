/*
 * Builds the set of levels whose weighted sum stays within a bound, and numbers the grid points of
 * those levels depth first. Validation walks the same levels without storing them, so an oversized
 * grid is refused before memory is spent on it. The builders then insert the levels with empty
 * position maps and run a recursive numbering that looks levels up in that map and stops where one
 * is absent. The recursions share one level and one position array, changed in place and restored
 * before returning.
 */
#include "grids/sparse/SparseLevelSet.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "common/FatalError.h"
#include "grids/sparse/SparseGeometry.h"
#include "grids/sparse/SparseGridChecks.h"

namespace Murvex {

namespace {

// Machine epsilon of double, the unit of the relative tolerance in isAdmissibleLevelSum.
constexpr double kEps = 2.220446049250313e-16;

void checkLevelMax(int levelMax) {
    if (levelMax < 1) {
        fatalConfigurationError("Level should be above 0 ", true);
    }
}

/// Bound of the weighted level sums: maximum level + d - 1, computed in double
/// so that a huge maximum level does not overflow.
double levelBound(int levelMax, Eigen::Index nbDim) { return static_cast<double>(levelMax) + nbDim - 1.; }

/// Weighted sum of the all-ones level, added in direction order.
double sumOfWeights(const Eigen::ArrayXd& weight) {
    // Counting and building both start from this sum and add weights in the same order, so
    // rounding is identical and they accept the same levels.
    double sum = 0.;
    for (Eigen::Index id = 0; id < weight.size(); ++id) {
        sum += weight(id);
    }
    return sum;
}

/// Enumerates the admissible levels as `buildAdmissibleLevels` does, without
/// storing them, and stops at the first level or count that cannot be built.
class LevelSetCounter {
public:
    LevelSetCounter(const std::string& caller, double bound, const Eigen::ArrayXd& weight, bool withBoundary)
        : m_caller(caller), m_bound(bound), m_weight(weight), m_withBoundary(withBoundary) {}

    // Only directions from firstDirection on are raised, so a level is reached by a single path:
    // (2,2) comes from (2,1), never from (1,2). Weights are positive, so once a sum exceeds the
    // bound the levels above it do too and the branch can be cut.
    void visit(LevelIndex& level, int firstDirection, double sum) {
        if (!isAdmissibleLevelSum(sum, m_bound)) {
            return;
        }
        // Kept in double so that the product cannot overflow before it is compared with the int
        // limit.
        double points = 1.;
        for (Eigen::Index id = 0; id < level.size(); ++id) {
            // Tested before recursing, so an entry never grows beyond kSparseMaxLevel + 1.
            if (level(id) > kSparseMaxLevel) {
                std::ostringstream message;
                message << "In " << m_caller << ": the level set reaches level " << static_cast<int>(level(id))
                        << " in direction " << id << ", the highest level is " << kSparseMaxLevel;
                throw std::invalid_argument(message.str());
            }
            // With boundary points level 1 has three positions, 0, 1 and 2; otherwise level l has
            // 2^(l-1). Level (1,3) thus counts 3 * 4 = 12 points with boundary and 1 * 4 = 4
            // without.
            points *= (m_withBoundary && level(id) == 1) ? 3. : std::ldexp(1., level(id) - 1);
        }
        m_nbPoints += points;
        ++m_nbLevels;
        // Checked after each level, so the enumeration ends as soon as the limit is passed instead
        // of running through a huge set.
        if (m_nbPoints > std::numeric_limits<int>::max()) {
            std::ostringstream message;
            message << "In " << m_caller << ": the grid would have more than " << std::numeric_limits<int>::max()
                    << " points";
            throw std::invalid_argument(message.str());
        }
        for (Eigen::Index c = firstDirection; c < level.size(); ++c) {
            ++level(c);
            visit(level, static_cast<int>(c), sum + m_weight(c));
            --level(c);
        }
    }

    long getNbLevels() const { return m_nbLevels; }

private:
    // The caller name and the weights are held by reference, so both must outlive the counter.
    const std::string& m_caller;
    double m_bound;
    const Eigen::ArrayXd& m_weight;
    bool m_withBoundary;
    double m_nbPoints = 0.;
    long m_nbLevels = 0;
};

// Numbers are consecutive from the incoming value of nbPoints, which ends as the next free number.
void numberPoint(LevelPointMap::iterator level, const PositionIndex& position, size_t& nbPoints) {
    level->second[position] = nbPoints++;
}

/// Numbers the descendants of (level, position) along direction 0, depth first,
/// left son before right son.
void descendDirection0(LevelIndex& level, PositionIndex& position, LevelPointMap& dataSet, size_t& nbPoints) {
    ++level(0);
    const LevelPointMap::iterator sons = dataSet.find(level);
    if (sons != dataSet.end()) {
        // Copied because the loop overwrites position(0) while its bounds still depend on the
        // father. Father 1 has sons 2 and 3 on the next level.
        const unsigned int father = position(0);
        for (unsigned int son = 2 * father; son <= 2 * father + 1; ++son) {
            position(0) = son;
            numberPoint(sons, position, nbPoints);
            descendDirection0(level, position, dataSet, nbPoints);
        }
        position(0) = father;
    }
    --level(0);
}

} // namespace

// The margin keeps a level lying exactly on the bound from being lost to rounding: 0.1 added three
// times gives slightly more than 0.3. With unit weights, two directions and maximum level 3 the
// bound is 4, so (2,2) enters and (3,2), of sum 5, does not.
bool isAdmissibleLevelSum(double sum, double bound) {
    if (std::fabs(sum) > 1e-7) {
        return sum <= bound + 100. * kEps * (std::fabs(bound) + std::fabs(sum));
    }
    return sum <= bound + 2.220446049250313e-13;
}

void validateSparseGrid(const std::string& caller, const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain,
                        int levelMax, const Eigen::ArrayXd& weight, bool withBoundary) {
    checkLevelMax(levelMax);
    // Three empty arrays would pass the length comparison below, so this case needs its own test.
    if (weight.size() == 0) {
        throw std::invalid_argument("In " + caller + ": the weight is empty, expected one entry per dimension");
    }
    if (lowValues.size() != weight.size() || sizeDomain.size() != weight.size()) {
        std::ostringstream message;
        message << "In " << caller << ": " << lowValues.size() << " lower bounds, " << sizeDomain.size()
                << " domain sizes and " << weight.size() << " weights, expected equal lengths";
        throw std::invalid_argument(message.str());
    }
    for (Eigen::Index id = 0; id < weight.size(); ++id) {
        // Written as a negation so that NaN, for which any comparison is false, is refused too.
        // The level enumeration below relies on positive weights to cut its branches.
        if (!(weight(id) > 0.) || !std::isfinite(weight(id))) {
            std::ostringstream message;
            message << "In " << caller << ": weight " << id << " is " << weight(id)
                    << ", expected a positive finite number";
            throw std::invalid_argument(message.str());
        }
    }
    const double bound = levelBound(levelMax, weight.size());
    LevelSetCounter counter(caller, bound, weight, withBoundary);
    LevelIndex level = LevelIndex::Ones(weight.size());
    counter.visit(level, 0, sumOfWeights(weight));
    // Happens with large weights: for weights 3 and 3 and maximum level 2 the bound is 3, but the
    // all-ones level already sums to 6.
    if (counter.getNbLevels() == 0) {
        std::ostringstream message;
        message << "In " << caller << ": maximum level " << levelMax << " admits no level, the all-ones level has "
                << "the weighted sum " << sumOfWeights(weight) << " above the bound " << bound;
        throw std::invalid_argument(message.str());
    }
    requireSparseDomain(caller, lowValues, sizeDomain);
}

void buildAdmissibleLevels(LevelIndex& level, int firstDirection, double bound, const Eigen::ArrayXd& weight,
                           LevelPointMap& dataSet, double sum) {
    if (!isAdmissibleLevelSum(sum, bound)) {
        return;
    }
    // The subscript alone inserts an empty position map, and leaves an entry that already exists
    // unchanged.
    dataSet[level];
    for (Eigen::Index c = firstDirection; c < level.size(); ++c) {
        ++level(c);
        buildAdmissibleLevels(level, static_cast<int>(c), bound, weight, dataSet, sum + weight(c));
        --level(c);
    }
}

namespace {
/// Checks the maximum level and inserts the admissible levels; false when
/// there is no direction, so nothing to number.
bool fillAdmissibleLevels(int levelMax, const Eigen::ArrayXd& weight, LevelPointMap& dataSet) {
    checkLevelMax(levelMax);
    LevelIndex level = LevelIndex::Ones(weight.size());
    buildAdmissibleLevels(level, 0, levelBound(levelMax, weight.size()), weight, dataSet, sumOfWeights(weight));
    // False keeps the builders from starting the numbering at direction -1.
    return weight.size() > 0;
}
} // namespace

// With boundaryPass, the direction takes positions 0 and 2, then its centre 1, which continues
// without the flag. Without it, the lower directions are numbered first for the current position,
// then the sons in this direction. In one direction with levels 1 and 2, positions 0, 2 and 1 of
// level 1 get numbers 0, 1 and 2, and positions 0 and 1 of level 2 get 3 and 4.
void numberPointsBound(LevelIndex& level, PositionIndex& position, int direction, bool boundaryPass,
                       LevelPointMap& dataSet, size_t& nbPoints) {
    // The lookup precedes any change, so the early return leaves level and position as they were.
    const LevelPointMap::iterator entry = dataSet.find(level);
    if (entry == dataSet.end()) {
        return;
    }
    const unsigned int kept = position(direction);
    if (boundaryPass) {
        for (unsigned int boundary : {0U, 2U}) {
            position(direction) = boundary;
            if (direction > 0) {
                numberPointsBound(level, position, direction - 1, true, dataSet, nbPoints);
            } else {
                numberPoint(entry, position, nbPoints);
            }
        }
        position(direction) = 1;
        numberPointsBound(level, position, direction, false, dataSet, nbPoints);
    } else if (direction > 0) {
        numberPointsBound(level, position, direction - 1, true, dataSet, nbPoints);
        ++level(direction);
        // Level 2 was just entered from the centre at position 1, whose sons are 0 and 1; doubling
        // holds only further down, where position 1 leads to 2 and 3.
        const unsigned int firstSon = (level(direction) == 2) ? 0U : 2 * kept;
        for (unsigned int son = firstSon; son <= firstSon + 1; ++son) {
            position(direction) = son;
            numberPointsBound(level, position, direction, false, dataSet, nbPoints);
        }
        --level(direction);
    } else {
        numberPoint(entry, position, nbPoints);
        // The sons of the level-1 centre are positions 0 and 1 of level 2.
        if (level(0) == 1) {
            // descendDirection0 doubles the father's position, so 0 yields those two sons; the
            // centre's own position is put back at the end.
            position(0) = 0;
        }
        descendDirection0(level, position, dataSet, nbPoints);
    }
    position(direction) = kept;
}

// Level 1 has the single position 0 here, so doubling finds the sons from the root on, without a
// special case. In two directions with unit weights and maximum level 2, level (1,1) gets number
// 0, (2,1) gets 1 and 2, and (1,2) gets 3 and 4.
void numberPointsNoBound(LevelIndex& level, PositionIndex& position, int direction, LevelPointMap& dataSet,
                         size_t& nbPoints) {
    const LevelPointMap::iterator entry = dataSet.find(level);
    if (entry == dataSet.end()) {
        return;
    }
    if (direction == 0) {
        numberPoint(entry, position, nbPoints);
        descendDirection0(level, position, dataSet, nbPoints);
        return;
    }
    numberPointsNoBound(level, position, direction - 1, dataSet, nbPoints);
    ++level(direction);
    const unsigned int kept = position(direction);
    for (unsigned int son = 2 * kept; son <= 2 * kept + 1; ++son) {
        position(direction) = son;
        numberPointsNoBound(level, position, direction, dataSet, nbPoints);
    }
    position(direction) = kept;
    --level(direction);
}

void buildLevelSetBound(int levelMax, const Eigen::ArrayXd& weight, LevelPointMap& dataSet, size_t& nbPoints) {
    if (fillAdmissibleLevels(levelMax, weight, dataSet)) {
        LevelIndex level = LevelIndex::Ones(weight.size());
        PositionIndex position = PositionIndex::Ones(weight.size());
        // Starts at the last direction and recurses down to 0, so direction 0 varies fastest in
        // the numbering.
        numberPointsBound(level, position, static_cast<int>(weight.size()) - 1, true, dataSet, nbPoints);
    }
}

void buildLevelSetNoBound(int levelMax, const Eigen::ArrayXd& weight, LevelPointMap& dataSet, size_t& nbPoints) {
    if (fillAdmissibleLevels(levelMax, weight, dataSet)) {
        LevelIndex level = LevelIndex::Ones(weight.size());
        // Position 0 is the centre of level 1 without boundary points; with them it is 1.
        PositionIndex position = PositionIndex::Zero(weight.size());
        numberPointsNoBound(level, position, static_cast<int>(weight.size()) - 1, dataSet, nbPoints);
    }
}

} // namespace Murvex
