/*
 * Carries the work sparse grids share with or without boundary points: testing and mapping points
 * against the box, choosing an interpolator by degree, and adding a level to the data set. Derived
 * grids pass in what differs, their tables or a boundary flag. Data set and son tables sit behind
 * shared pointers and are replaced before a change when another holder exists. Adding a level
 * leaves the son tables behind the data set, so recomputeSons has to follow before they are used.
 */
#include "grids/sparse/SparseSpaceGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/FatalError.h"
#include "grids/sparse/SparseBoundInterpolator.h"
#include "grids/sparse/SparseGeometry.h"
#include "grids/sparse/SparseInterpolatorSpectral.h"
#include "grids/sparse/SparseNoBoundInterpolator.h"

namespace Murvex {

namespace {

constexpr double kEps = 2.220446049250313e-16;
/// Absolute tolerance of the inside tests: 1000 eps.
constexpr double kInsideTolerance = 2.220446049250313e-13;

// Errs towards true: y may exceed z by a small margin. The size of y alone picks that margin,
// relative above 1e-7 and absolute below, because a relative one would vanish around zero. With y
// = 1 and z = 1 - 1e-14 the margin is about 4.4e-14, so the result is true.
bool lessOrAlmostEqual(double y, double z) {
    if (std::fabs(y) > 1e-7) {
        return y <= z + 100. * kEps * (std::fabs(y) + std::fabs(z));
    }
    return y <= z + kInsideTolerance;
}

} // namespace

SparseSpaceGrid::SparseSpaceGrid(const int& levelMax, const Eigen::ArrayXd& weight, const size_t& degree)
    : SparseSpaceGrid(Eigen::ArrayXd::Zero(weight.size()), Eigen::ArrayXd::Ones(weight.size()), levelMax, weight,
                      degree) {}

SparseSpaceGrid::SparseSpaceGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain,
                                 const int& levelMax, const Eigen::ArrayXd& weight, const size_t& degree)
    : m_lowValues(lowValues), m_sizeDomain(sizeDomain), m_weight(weight), m_levelMax(levelMax),
      m_dataSet(std::make_shared<LevelPointMap>()), m_degree(degree), m_son(std::make_shared<SonTable>()) {}

// Sharing the pointers raises their use counts, so a later refineLevelOf or recomputeSons works on
// replacements while the caller still holds these.
SparseSpaceGrid::SparseSpaceGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain,
                                 const int& levelMax, const Eigen::ArrayXd& weight,
                                 const std::shared_ptr<LevelPointMap>& dataSet, const size_t& nbPoints,
                                 const size_t& degree, const std::shared_ptr<SonTable>& son, const int& root)
    : m_lowValues(lowValues), m_sizeDomain(sizeDomain), m_weight(weight), m_levelMax(levelMax), m_nbPoints(nbPoints),
      m_dataSet(dataSet), m_degree(degree), m_son(son), m_root(root) {}

std::vector<std::array<double, 2>> SparseSpaceGrid::getExtremeValues() const {
    std::vector<std::array<double, 2>> extremes(m_lowValues.size());
    for (Eigen::Index id = 0; id < m_lowValues.size(); ++id) {
        extremes[id] = {m_lowValues(id), m_lowValues(id) + m_sizeDomain(id)};
    }
    return extremes;
}

// The tolerance works against the point at both ends: on [0, 1] a coordinate of 1e-13 counts as
// lying on the lower end and is refused, while isInside accepts it. Just the coordinates that
// point and grid both have are compared, so an empty point passes.
bool SparseSpaceGrid::isStrictlyInside(const Eigen::ArrayXd& point) const {
    const Eigen::Index nbDim = std::min(point.size(), m_lowValues.size());
    for (Eigen::Index id = 0; id < nbDim; ++id) {
        if (lessOrAlmostEqual(point(id), m_lowValues(id)) ||
            lessOrAlmostEqual(m_lowValues(id) + m_sizeDomain(id), point(id))) {
            return false;
        }
    }
    return true;
}

bool SparseSpaceGrid::isInside(const Eigen::ArrayXd& point) const {
    const Eigen::Index nbDim = std::min(point.size(), m_lowValues.size());
    for (Eigen::Index id = 0; id < nbDim; ++id) {
        if (m_lowValues(id) - kInsideTolerance > point(id) ||
            point(id) - kInsideTolerance > m_lowValues(id) + m_sizeDomain(id)) {
            return false;
        }
    }
    return true;
}

void SparseSpaceGrid::truncatePoint(Eigen::ArrayXd& point) const {
    const Eigen::Index nbDim = std::min(point.size(), m_lowValues.size());
    for (Eigen::Index id = 0; id < nbDim; ++id) {
        point(id) = std::max(std::min(point(id), m_lowValues(id) + m_sizeDomain(id)), m_lowValues(id));
    }
}

std::shared_ptr<InterpolatorSpectral> SparseSpaceGrid::createInterpolatorSpectral(const Eigen::ArrayXd& values) const {
    return std::make_shared<SparseInterpolatorSpectral>(this, values);
}

Eigen::ArrayXd SparseSpaceGrid::unitPointOf(const std::string& caller, const Eigen::ArrayXd& point) const {
    if (point.size() < m_lowValues.size()) {
        std::ostringstream message;
        message << "In " << caller << ": the point has " << point.size() << " coordinates, the grid "
                << m_lowValues.size() << " dimensions";
        throw std::invalid_argument(message.str());
    }
    // Extra coordinates are dropped and nothing is clamped, so a point outside the box maps
    // outside the unit cube. With lower end 2 and width 4, coordinate 3 becomes 0.25.
    return (point.head(m_lowValues.size()) - m_lowValues) / m_sizeDomain;
}

// The return type is qualified because the template parameter hides the class of the same name.
// The parameter pack lets one body serve interpolators with one or two tables, passed ahead of
// root and unit point.
template <template <class, class, class> class Interpolator, class... Tables>
std::shared_ptr<Murvex::Interpolator> SparseSpaceGrid::interpolatorOfDegree(const std::string& caller,
                                                                             const Eigen::ArrayXd& point,
                                                                             const Tables&... tables) const {
    checkDataSet(caller);
    checkDegree();
    const Eigen::ArrayXd unitPoint = unitPointOf(caller, point);
    if (m_degree == 1) {
        return std::make_shared<Interpolator<LinearHatValue, LinearHatValue, LinearHatValue>>(tables..., m_root,
                                                                                               unitPoint);
    }
    if (m_degree == 2) {
        return std::make_shared<Interpolator<QuadraticValue, QuadraticValue, QuadraticValue>>(tables..., m_root,
                                                                                               unitPoint);
    }
    return std::make_shared<Interpolator<QuadraticValue, CubicLeftValue, CubicRightValue>>(tables..., m_root,
                                                                                            unitPoint);
}

// The template body is defined in this source file, so derived grids link against these instances;
// another interpolator or table list needs its own line here.
template std::shared_ptr<Interpolator> SparseSpaceGrid::interpolatorOfDegree<SparseBoundInterpolator>(
    const std::string&, const Eigen::ArrayXd&, const std::shared_ptr<SonTable>&,
    const std::shared_ptr<SonTable>&) const;
template std::shared_ptr<Interpolator> SparseSpaceGrid::interpolatorOfDegree<SparseNoBoundInterpolator>(
    const std::string&, const Eigen::ArrayXd&, const std::shared_ptr<SonTable>&) const;

void SparseSpaceGrid::ownDataSet(LevelPointMap::const_iterator& level) {
    if (m_dataSet.use_count() <= 1) {
        return;
    }
    // The key is copied while `level` still points into the old map: an iterator of one map is no
    // use in its copy, so the entry has to be found again.
    const LevelIndex key = level->first;
    m_dataSet = std::make_shared<LevelPointMap>(*m_dataSet);
    level = m_dataSet->find(key);
    m_leafLevels.clear();
    m_refinedLevels.clear();
}

// The replacement is empty, not a copy, because recomputing the sons resizes and refills it; other
// holders keep the old rows.
void SparseSpaceGrid::ownTable(std::shared_ptr<SonTable>& table) {
    if (!table || table.use_count() > 1) {
        table = std::make_shared<SonTable>();
    }
}

// Must count exactly what the loop in refineLevelOf adds, as the overflow test relies on it. Nine
// level-1 points with positions 0 to 2 in two directions include three centres in the given
// direction, hence 6 sons.
size_t SparseSpaceGrid::nbSonPoints(const LevelPointMap::const_iterator& level, int direction, bool withBoundary) {
    // At level 1 with boundary points only the centre has sons.
    if (!withBoundary || level->first(direction) > 1) {
        return 2 * level->second.size();
    }
    size_t nbFathers = 0;
    for (const auto& point : level->second) {
        nbFathers += point.first(direction) == 1 ? 1 : 0;
    }
    return 2 * nbFathers;
}

// The argument and size checks come before the first change, so a call they refuse leaves the grid
// as it was. `level` is taken by value because ownDataSet may move it to a copy; callers go on
// with the returned entry, since their own iterator may then belong to the old data set.
LevelPointMap::const_iterator SparseSpaceGrid::refineLevelOf(const char* className,
                                                             LevelPointMap::const_iterator level, int direction,
                                                             bool withBoundary) {
    const std::string caller = std::string(className) + "::refineLevel";
    refuseChangeWhileAdapting(caller);
    checkDataSet(caller);
    if (direction < 0 || direction >= level->first.size()) {
        std::ostringstream message;
        message << "In " << caller << ": direction " << direction << ", expected 0 to " << level->first.size() - 1;
        throw std::invalid_argument(message.str());
    }
    LevelIndex sonLevel = level->first;
    if (sonLevel(direction) >= kSparseMaxLevel) {
        std::ostringstream message;
        message << "In " << caller << ": level " << static_cast<int>(sonLevel(direction)) << " in direction "
                << direction << " cannot be refined, the highest level is " << kSparseMaxLevel;
        throw std::invalid_argument(message.str());
    }
    ++sonLevel(direction);
    const LevelPointMap::const_iterator existing = m_dataSet->find(sonLevel);
    if (existing != m_dataSet->end()) {
        return existing;
    }
    const bool fromCentre = withBoundary && level->first(direction) <= 1;
    // Point numbers are stored as int, so the sum is tested in size_t before any number is given
    // out.
    if (m_nbPoints + nbSonPoints(level, direction, withBoundary) >
        static_cast<size_t>(std::numeric_limits<int>::max())) {
        std::ostringstream message;
        message << "In " << caller << ": the grid would have more than " << std::numeric_limits<int>::max()
                << " points";
        throw std::invalid_argument(message.str());
    }

    ownDataSet(level);
    PositionPointMap sons;
    for (const auto& point : level->second) {
        if (fromCentre && point.first(direction) != 1) {
            continue;
        }
        PositionIndex son = point.first;
        // A father at position 3 gets sons 6 and 7. For the centre, at position 1, that formula
        // would give 2 and 3, but its sons are the first of level 2 and take 0 and 1.
        const unsigned int firstSon = fromCentre ? 0U : 2 * point.first(direction);
        son(direction) = firstSon;
        // Numbers run on without gaps: with 5 points before, the first father's sons become 5 and
        // 6. The end hint affects speed, not the order.
        sons.emplace_hint(sons.end(), son, m_nbPoints++);
        son(direction) = firstSon + 1;
        sons.emplace_hint(sons.end(), son, m_nbPoints++);
    }
    return m_dataSet->emplace(sonLevel, std::move(sons)).first;
}

void SparseSpaceGrid::checkDataSet(const std::string& caller) const {
    if (!m_dataSet) {
        throw std::invalid_argument("In " + caller + ": the grid has no level");
    }
}

void SparseSpaceGrid::checkNbValues(const std::string& caller, Eigen::Index nbValues) const {
    if (static_cast<size_t>(nbValues) != m_nbPoints) {
        std::ostringstream message;
        message << "In " << caller << ": " << nbValues << " values, the grid has " << m_nbPoints << " points";
        throw std::invalid_argument(message.str());
    }
}

// Degree 0, which a grid made without arguments has, is refused too.
void SparseSpaceGrid::checkDegree() const {
    if (m_degree < 1 || m_degree > 3) {
        fatalConfigurationError("degree not provided ", false);
    }
}

} // namespace Murvex
