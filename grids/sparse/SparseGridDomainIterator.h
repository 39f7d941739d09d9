#pragma once

#include <memory>

#include <Eigen/Dense>

#include "grids/sparse/SparseDataSet.h"
#include "grids/sparse/SparseGridIterator.h"

namespace Murvex {

/// Sparse-grid iterator that keeps copies of the grid's lower bounds and domain
/// sizes and maps the unit coordinates of the current point (`Unit`, with or
/// without boundary points) onto the domain.
template <Eigen::ArrayXd (*Unit)(const LevelIndex&, const PositionIndex&)>
class SparseGridDomainIterator : public SparseGridIterator {
public:
    /// No data set; invalid.
    SparseGridDomainIterator() = default;

    /// Walk over the whole data set.
    SparseGridDomainIterator(const std::shared_ptr<LevelPointMap>& dataSet, const Eigen::ArrayXd& lowValues,
                             const Eigen::ArrayXd& sizeDomain)
        : SparseGridIterator(dataSet), m_lowValues(lowValues), m_sizeDomain(sizeDomain) {}

    /// The same, then moved forward `jump` points.
    SparseGridDomainIterator(const std::shared_ptr<LevelPointMap>& dataSet, const Eigen::ArrayXd& lowValues,
                             const Eigen::ArrayXd& sizeDomain, const int& jump)
        : SparseGridIterator(dataSet, jump), m_lowValues(lowValues), m_sizeDomain(sizeDomain) {}

    /// Walk over the points of one level.
    SparseGridDomainIterator(const std::shared_ptr<LevelPointMap>& dataSet, const LevelPointMap::const_iterator& level,
                             const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain)
        : SparseGridIterator(dataSet, level), m_lowValues(lowValues), m_sizeDomain(sizeDomain) {}

    /// The same, then moved forward `jump` points.
    SparseGridDomainIterator(const std::shared_ptr<LevelPointMap>& dataSet, const LevelPointMap::const_iterator& level,
                             const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& sizeDomain, const int& jump)
        : SparseGridIterator(dataSet, level, jump), m_lowValues(lowValues), m_sizeDomain(sizeDomain) {}

    /// Lower bounds + unit coordinates x domain sizes; throws std::out_of_range past the end of the walk.
    Eigen::ArrayXd getCoordinate() const override {
        const char* caller = "SparseGridIterator::getCoordinate";
        return m_lowValues + Unit(currentLevel(caller), currentPosition(caller)) * m_sizeDomain;
    }

    const Eigen::ArrayXd& getLowValues() const { return m_lowValues; }
    const Eigen::ArrayXd& getSizeDomain() const { return m_sizeDomain; }

private:
    Eigen::ArrayXd m_lowValues;
    Eigen::ArrayXd m_sizeDomain;
};

} // namespace Murvex
