#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "grids/sparse/SparseGridKindsDetail.h"
#include "grids/sparse/SparseSpaceGrid.h"

namespace Murvex {
namespace detail {

/// The operations both sparse grids share, written once over the grid's kind
/// (`SparseBoundKind` or `SparseNoBoundKind`); the two grids add their
/// constructors, interpolators and son tables.
template <class Kind>
class SparseSpaceGridOf : public SparseSpaceGrid {
public:
    using SparseSpaceGrid::SparseSpaceGrid;

    std::shared_ptr<GridIterator> getGridIterator() const override {
        return std::make_shared<typename Kind::Iterator>(m_dataSet, m_lowValues, m_sizeDomain);
    }

    std::shared_ptr<GridIterator> getGridIteratorInc(const int& jump) const override {
        return std::make_shared<typename Kind::Iterator>(m_dataSet, m_lowValues, m_sizeDomain, jump);
    }

    std::shared_ptr<SparseGridIterator> getLevelGridIterator(const LevelPointMap::const_iterator& level) const override {
        return std::make_shared<typename Kind::Iterator>(m_dataSet, level, m_lowValues, m_sizeDomain);
    }

    std::shared_ptr<SparseGridIterator> getLevelGridIteratorInc(const LevelPointMap::const_iterator& level,
                                                                const int& jump) const override {
        return std::make_shared<typename Kind::Iterator>(m_dataSet, level, m_lowValues, m_sizeDomain, jump);
    }

    LevelPointMap::const_iterator refineLevel(const LevelPointMap::const_iterator& level,
                                              const int& direction) override {
        return refineLevelOf(Kind::kName, level, direction, Kind::kWithBoundary);
    }

    void toHierarchize(Eigen::ArrayXd& values) const override;
    void toHierarchizeVec(Eigen::ArrayXXd& values) const override;

    void toHierarchizePByP(const Eigen::ArrayXd& values, const std::vector<SparsePoint>& points,
                           Eigen::ArrayXd& surplus) const override;
    void toHierarchizePByPVec(const Eigen::ArrayXXd& values, const std::vector<SparsePoint>& points,
                              Eigen::ArrayXXd& surplus) const override;
    void toHierarchizePByPLevel(const Eigen::ArrayXd& values, const LevelPointMap::const_iterator& level,
                                Eigen::ArrayXd& surplus) const override;
    void toHierarchizePByPLevelVec(const Eigen::ArrayXXd& values, const LevelPointMap::const_iterator& level,
                                   Eigen::ArrayXXd& surplus) const override;

protected:
    bool hasBoundaryPoints() const override { return Kind::kWithBoundary; }

private:
    /// The boundary-neighbour table of a grid with boundary points, null otherwise.
    const SonTable* boundaryNeighbours() const;

    /// Surplus of one point with the functor of the grid's degree.
    template <class Value, class Values>
    Value surplusOf(const LevelIndex& level, const PositionIndex& position, const Values& values) const;

    /// Checks the degree, the data set and the shapes of both arrays before any point is touched.
    template <class Values>
    void checkPByP(const char* method, const Values& values, const Values& surplus) const;

    template <class Value, class Values>
    void hierarchizeList(const char* method, const Values& values, const std::vector<SparsePoint>& points,
                         Values& surplus) const;

    template <class Value, class Values>
    void hierarchizeLevel(const char* method, const Values& values, const LevelPointMap::const_iterator& level,
                          Values& surplus) const;
};

extern template class SparseSpaceGridOf<SparseBoundKind>;
extern template class SparseSpaceGridOf<SparseNoBoundKind>;

} // namespace detail
} // namespace Murvex
