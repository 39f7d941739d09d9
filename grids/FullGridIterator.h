#pragma once

#include <Eigen/Dense>

#include "grids/GridIterator.h"

namespace Murvex {

/// Walk over the points of a full grid in point-number order (dimension 0
/// fastest), as an odometer on the multi-index. It copies the grid's sizes
/// and may be restricted to one share of the points with `jumpToAndInc`.
/// Subclasses add the coordinates of the current point.
class FullGridIterator : public GridIterator {
public:
    /// Empty sizes, all counters 0, valid flag set.
    FullGridIterator() = default;

    /// Walk over all points of a grid with `sizes` points per dimension,
    /// standing on point 0; valid when the product of the sizes (1 for no
    /// size) is above 0.
    explicit FullGridIterator(const Eigen::ArrayXi& sizes);

    /// The same, then moved forward `jump` points (invalid if fewer remain).
    FullGridIterator(const Eigen::ArrayXi& sizes, const int& jump);

    bool isValid() const override { return m_valid; }
    void next() override { advance(); }
    void nextInc(const int& nb) override;
    int getCount() const override { return m_count; }
    void jumpToAndInc(const int& rank, const int& nbProcesses, const int& jump) override;
    int getRelativePosition() const override { return m_count - m_first; }
    int getNbPointRelative() const override { return m_last - m_first; }

    /// Whole grid again, from the construction jump (a share is dropped).
    void reset() override;

    /// Sizes an iterator over a grid of these dimensions walks: the dimensions
    /// themselves, or a single empty dimension for a grid without dimension,
    /// which has no point (an iterator on no sizes would visit one point).
    static Eigen::ArrayXi sizesOfGrid(const Eigen::ArrayXi& dimensions) {
        if (dimensions.size() == 0) {
            return Eigen::ArrayXi::Zero(1);
        }
        return dimensions;
    }

private:
    /// Odometer step, as `next` but never dispatched to an override.
    void advance();
    /// Back to point 0 of the whole grid, then `jump` points forward.
    void restart(int jump);

protected:
    bool m_valid = true;         ///< stands on a point of its share
    Eigen::ArrayXi m_sizes;      ///< points per dimension
    Eigen::ArrayXi m_multiIndex; ///< index of the current point in each dimension
    int m_count = 0;             ///< number of the current point
    int m_first = 0;             ///< first position of the share
    int m_last = 0;              ///< end of the share (excluded)
    int m_jump = 0;              ///< jump given at construction
};

} // namespace Murvex
