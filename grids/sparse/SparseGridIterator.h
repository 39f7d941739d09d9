#pragma once

#include <memory>

#include <Eigen/Dense>

#include "grids/GridIterator.h"
#include "grids/sparse/SparseDataSet.h"

namespace Murvex {

/// Walk over the points of a sparse grid's data set, or of one of its levels:
/// levels in data-set order, positions in level order. The walk index is not
/// the point number: `getCount` gives the number of the current point. The
/// iterator shares the data set and stays usable after its grid is gone, as
/// long as the data set does not change. Subclasses add the coordinates.
class SparseGridIterator : public GridIterator {
public:
    /// No data set; invalid.
    SparseGridIterator() = default;

    /// Walk over the whole data set.
    explicit SparseGridIterator(const std::shared_ptr<LevelPointMap>& dataSet);

    /// The same, then moved forward `jump` points.
    SparseGridIterator(const std::shared_ptr<LevelPointMap>& dataSet, const int& jump);

    /// Walk over the points of one level of the data set.
    SparseGridIterator(const std::shared_ptr<LevelPointMap>& dataSet, const LevelPointMap::const_iterator& level);

    /// The same, then moved forward `jump` points.
    SparseGridIterator(const std::shared_ptr<LevelPointMap>& dataSet, const LevelPointMap::const_iterator& level,
                       const int& jump);

    bool isValid() const override { return m_valid; }
    void next() override { advance(1); }
    void nextInc(const int& nb) override { advance(nb); }

    /// Number of the current point; throws std::out_of_range when the iterator
    /// stands past the end of its walk (or has no data set).
    int getCount() const override;

    /// Restricts the walk to the share of `rank` and moves `first + jump`
    /// points from where the iterator stands.
    void jumpToAndInc(const int& rank, const int& nbProcesses, const int& jump) override;
    int getRelativePosition() const override { return m_count - m_firstShare; }
    int getNbPointRelative() const override { return m_endShare - m_firstShare; }

    /// Start of the walk again, moved by the construction jump; the share is kept.
    void reset() override;

protected:
    /// Level and position of the current point; throws std::out_of_range as `getCount`.
    const LevelIndex& currentLevel(const char* caller) const;
    const PositionIndex& currentPosition(const char* caller) const;

private:
    void start();
    /// Moves `nb` points forward along the walk, stopping past its last point;
    /// the iterator becomes invalid once the count reaches the end of its share.
    void advance(int nb);
    void checkOnPoint(const char* caller) const;

    std::shared_ptr<LevelPointMap> m_dataSet;
    LevelPointMap::const_iterator m_firstLevel;
    LevelPointMap::const_iterator m_endLevel;
    LevelPointMap::const_iterator m_currentLevel;
    PositionPointMap::const_iterator m_currentPosition;
    int m_count = 0;      ///< points passed since the start of the walk
    int m_firstShare = 0; ///< first walk index of the share
    int m_endShare = 0;   ///< end walk index of the share (excluded)
    bool m_valid = false;
    int m_jump = 0; ///< jump given at construction
};

} // namespace Murvex
