#include "grids/sparse/SparseSpaceGridOfDetail.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ParallelFor.h"
#include "grids/sparse/SparseSpaceGridBound.h"

namespace Murvex {
namespace detail {

namespace {

void store(Eigen::ArrayXd& surplus, Eigen::Index n, double value) { surplus(n) = value; }
void store(Eigen::ArrayXXd& surplus, Eigen::Index n, const Eigen::ArrayXd& value) { surplus.col(n) = value; }

Eigen::Index rowsOf(const Eigen::ArrayXd&) { return 1; }
Eigen::Index rowsOf(const Eigen::ArrayXXd& values) { return values.rows(); }

} // namespace

template <class Kind>
const SonTable* SparseSpaceGridOf<Kind>::boundaryNeighbours() const {
    if constexpr (Kind::kWithBoundary) {
        const auto* bound = dynamic_cast<const SparseSpaceGridBound*>(this);
        return bound ? bound->boundaryNeighbourTable() : nullptr;
    }
    return nullptr;
}

template <class Kind>
void SparseSpaceGridOf<Kind>::toHierarchize(Eigen::ArrayXd& values) const {
    hierarchizeWith<typename Kind::Lin, typename Kind::Quad, typename Kind::Cubic>(Kind::kName, "toHierarchize",
                                                                                   boundaryNeighbours(), values);
}

template <class Kind>
void SparseSpaceGridOf<Kind>::toHierarchizeVec(Eigen::ArrayXXd& values) const {
    hierarchizeWith<typename Kind::Lin, typename Kind::Quad, typename Kind::Cubic>(Kind::kName, "toHierarchizeVec",
                                                                                   boundaryNeighbours(), values);
}

template <class Kind>
template <class Value, class Values>
Value SparseSpaceGridOf<Kind>::surplusOf(const LevelIndex& level, const PositionIndex& position,
                                         const Values& values) const {
    if (m_degree == 1) {
        return typename Kind::template OnePointLin<Value, Values>()(level, position, *m_dataSet, values);
    }
    if (m_degree == 2) {
        return typename Kind::template OnePointQuad<Value, Values>()(level, position, *m_dataSet, values);
    }
    return typename Kind::template OnePointCubic<Value, Values>()(level, position, *m_dataSet, values);
}

template <class Kind>
template <class Values>
void SparseSpaceGridOf<Kind>::checkPByP(const char* method, const Values& values, const Values& surplus) const {
    const std::string caller = std::string(Kind::kName) + "::" + method;
    checkDataSet(caller);
    checkDegree();
    checkNbValues(caller, nbValuesOf(values));
    if (nbValuesOf(surplus) != nbValuesOf(values) || rowsOf(surplus) != rowsOf(values)) {
        std::ostringstream message;
        message << "In " << caller << ": surpluses of shape (" << rowsOf(surplus) << ", " << nbValuesOf(surplus)
                << "), the values have (" << rowsOf(values) << ", " << nbValuesOf(values) << ")";
        throw std::invalid_argument(message.str());
    }
}

template <class Kind>
template <class Value, class Values>
void SparseSpaceGridOf<Kind>::hierarchizeList(const char* method, const Values& values,
                                              const std::vector<SparsePoint>& points, Values& surplus) const {
    checkPByP(method, values, surplus);
    const int nbPoints = static_cast<int>(std::min<size_t>(points.size(), std::numeric_limits<int>::max()));
    const Eigen::Index nbDim = m_weight.size();
    parallelFor(nbPoints, 0, [&](int, int ip) {
        const SparsePoint& point = points[ip];
        if (point.point < 0 || static_cast<size_t>(point.point) >= m_nbPoints || point.level.size() != nbDim ||
            point.position.size() != nbDim) {
            throw std::invalid_argument(std::string("In ") + Kind::kName + "::" + method + ": point " +
                                        std::to_string(ip) + " of the list is not a point of the grid");
        }
        store(surplus, point.point, surplusOf<Value>(point.level, point.position, values));
    });
}

template <class Kind>
template <class Value, class Values>
void SparseSpaceGridOf<Kind>::hierarchizeLevel(const char* method, const Values& values,
                                               const LevelPointMap::const_iterator& level, Values& surplus) const {
    checkPByP(method, values, surplus);
    std::vector<PositionPointMap::const_iterator> points;
    points.reserve(level->second.size());
    for (auto point = level->second.begin(); point != level->second.end(); ++point) {
        points.push_back(point);
    }
    parallelFor(points.size(), 0, [&](int, std::size_t ip) {
        store(surplus, static_cast<Eigen::Index>(points[ip]->second),
              surplusOf<Value>(level->first, points[ip]->first, values));
    });
}

template <class Kind>
void SparseSpaceGridOf<Kind>::toHierarchizePByP(const Eigen::ArrayXd& values, const std::vector<SparsePoint>& points,
                                                Eigen::ArrayXd& surplus) const {
    hierarchizeList<double>("toHierarchizePByP", values, points, surplus);
}

template <class Kind>
void SparseSpaceGridOf<Kind>::toHierarchizePByPVec(const Eigen::ArrayXXd& values,
                                                   const std::vector<SparsePoint>& points,
                                                   Eigen::ArrayXXd& surplus) const {
    hierarchizeList<Eigen::ArrayXd>("toHierarchizePByPVec", values, points, surplus);
}

template <class Kind>
void SparseSpaceGridOf<Kind>::toHierarchizePByPLevel(const Eigen::ArrayXd& values,
                                                     const LevelPointMap::const_iterator& level,
                                                     Eigen::ArrayXd& surplus) const {
    hierarchizeLevel<double>("toHierarchizePByPLevel", values, level, surplus);
}

template <class Kind>
void SparseSpaceGridOf<Kind>::toHierarchizePByPLevelVec(const Eigen::ArrayXXd& values,
                                                        const LevelPointMap::const_iterator& level,
                                                        Eigen::ArrayXXd& surplus) const {
    hierarchizeLevel<Eigen::ArrayXd>("toHierarchizePByPLevelVec", values, level, surplus);
}

template class SparseSpaceGridOf<SparseBoundKind>;
template class SparseSpaceGridOf<SparseNoBoundKind>;

} // namespace detail
} // namespace Murvex
