#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "grids/FullGrid.h"
#include "grids/FullGridDetail.h"

namespace Murvex {

/// Tensor grid of explicit meshes with multilinear interpolation: dimension j
/// has the increasing coordinates of mesh j. The mesh arrays are shared with
/// whoever built the grid and with its iterators; nobody may change them.
/// Immutable after construction; every operation may run from several threads.
class GeneralSpaceGrid : public FullGrid {
public:
    /// Empty grid: no dimension, 0 points.
    GeneralSpaceGrid() = default;

    /// Keeps the mesh pointers; strides, sizes and number of points are derived.
    /// Throws std::invalid_argument for a null mesh, a mesh point that is not
    /// finite, a mesh that is not strictly increasing or more points than an
    /// int holds. An empty mesh gives a grid of no point.
    explicit GeneralSpaceGrid(const std::vector<std::shared_ptr<Eigen::ArrayXd>>& meshPerDimension);

    size_t getNbPoints() const override { return m_numbering.getNbPoints(); }
    std::shared_ptr<GridIterator> getGridIterator() const override;
    std::shared_ptr<GridIterator> getGridIteratorInc(const int& jump) const override;
    std::shared_ptr<Interpolator> createInterpolator(const Eigen::ArrayXd& point) const override;
    std::shared_ptr<InterpolatorSpectral> createInterpolatorSpectral(const Eigen::ArrayXd& values) const override;
    int getDimension() const override { return static_cast<int>(m_meshPerDimension.size()); }
    /// Throws std::invalid_argument when a mesh is empty: it has no ends.
    std::vector<std::array<double, 2>> getExtremeValues() const override;

    /// Relative tolerance of 2^-52 on each end of each dimension; false for a
    /// grid of no point.
    bool isStrictlyInside(const Eigen::ArrayXd& point) const override;
    bool isInside(const Eigen::ArrayXd& point) const override;
    /// Leaves the coordinate of a dimension with an empty mesh unchanged.
    void truncatePoint(Eigen::ArrayXd& point) const override;

    /// Width of the cell in each dimension; 0 in a dimension of a single point.
    Eigen::ArrayXd getMeshSize(Eigen::Ref<const Eigen::ArrayXi> cell) const override;

    /// A coordinate equal to a mesh value falls into the cell below it; outside
    /// the mesh, or not a number, it gets the first or last cell. A dimension of
    /// a single point gives index 0.
    Eigen::ArrayXi lowerPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const override;
    Eigen::ArrayXi upperPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const override;
    Eigen::ArrayXd getCoordinateFromIntCoord(const Eigen::ArrayXi& multiIndex) const override;
    int intCoordPerDimToGlobal(const Eigen::ArrayXi& multiIndex) const override;
    const Eigen::ArrayXi& getDimensions() const override { return m_dimensions; }
    std::shared_ptr<FullGrid> getSubGrid(const Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1>& ranges) const override;
    bool hasNbPoints(const int& nbPoints) const override;

    /// Of coordinate x of dimension id: the lowest index of its cell (as
    /// lowerPositionCoord) and its position in that cell, clamped to [0, 1],
    /// without allocation.
    std::pair<int, double> linearCellOf(int id, double x) const {
        const Eigen::ArrayXd& mesh = *m_meshPerDimension[id];
        const int low = cellIndex(mesh, x);
        return {low, detail::cellPosition(x, mesh(low), cellWidth(mesh, low))};
    }

    /// Stride of each dimension in the point numbering.
    const Eigen::ArrayXi& getStrides() const { return m_numbering.getStrides(); }

    /// The shared mesh of each dimension.
    const std::vector<std::shared_ptr<Eigen::ArrayXd>>& getMeshPerDimension() const { return m_meshPerDimension; }

private:
    /// Smallest k in 2 .. n-1 with x <= mesh[k], n when there is none (also for NaN).
    static int firstMeshAtOrAbove(const Eigen::ArrayXd& mesh, double x);
    /// Lowest index of the cell of a mesh holding x (see lowerPositionCoord).
    static int cellIndex(const Eigen::ArrayXd& mesh, double x) {
        const int size = static_cast<int>(mesh.size());
        return size < 2 || x <= mesh(1) ? 0 : std::min(firstMeshAtOrAbove(mesh, x), size - 1) - 1;
    }
    /// Width of the cell from index `low`; 0 for a mesh of a single point.
    static double cellWidth(const Eigen::ArrayXd& mesh, int low) {
        return mesh.size() < 2 ? 0. : mesh(low + 1) - mesh(low);
    }
    /// First and last mesh value of dimension id.
    std::array<double, 2> endsOf(int id) const;

    std::vector<std::shared_ptr<Eigen::ArrayXd>> m_meshPerDimension;
    detail::PointNumbering m_numbering;
    Eigen::ArrayXi m_dimensions;
};

} // namespace Murvex
