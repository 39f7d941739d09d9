#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "grids/FullGridDetail.h"
#include "grids/LegendrePolynomials.h"
#include "grids/RegularGrid.h"

namespace Murvex {

/// Regular grid whose meshes carry polynomial interpolation: dimension j has
/// n_j meshes of width h_j from lower bound l_j, each holding the p_j + 1
/// Gauss-Lobatto nodes of degree p_j (1 to 10), neighbouring meshes sharing
/// their end node. Point c of dimension j (c' = c + first_j) lies on mesh
/// c' div p_j at node c' mod p_j; points are numbered dimension 0 fastest.
/// Per dimension the grid keeps the nodes on [-1, 1] and the matrix T_j that
/// turns the nodal values of one mesh line into its Legendre coefficients
/// (row = degree, column = node); the matrices and the polynomial table are
/// shared with the grid's copies and sub-grids.
/// Every constructor validates its arguments (std::invalid_argument) before
/// anything is built. Immutable after construction; every operation may run
/// from several threads.
class RegularLegendreGrid : public RegularGrid {
public:
    using Matrices = std::vector<Eigen::ArrayXXd>;

    /// Empty grid: no dimension, 0 points, no table and no matrices.
    RegularLegendreGrid() = default;

    /// Whole meshes of the given degrees (1 to 10) on the regular grid of the
    /// first three arrays; all four have one entry per dimension, the numbers
    /// of steps are not negative, the steps positive and the number of points
    /// fits an int. Computes the Gauss-Lobatto nodes and the matrices.
    RegularLegendreGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep,
                        const Eigen::ArrayXi& poly);

    /// From prepared members (sub-grids, archive readers): the degree of
    /// dimension j is points[j].size() - 1, with 2 to 11 nodes; one square
    /// matrix of that size per dimension, shared, never recomputed; first and
    /// last node indices within the degree, leaving at least one point per
    /// dimension.
    RegularLegendreGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep,
                        const std::vector<Eigen::ArrayXd>& points, std::shared_ptr<Matrices> matrices,
                        const Eigen::ArrayXi& first, const Eigen::ArrayXi& last);

    size_t getNbPoints() const override { return m_numbering.getNbPoints(); }
    std::shared_ptr<GridIterator> getGridIterator() const override;
    std::shared_ptr<GridIterator> getGridIteratorInc(const int& jump) const override;
    /// A LegendreInterpolator; needs whole meshes (see LegendreInterpolator).
    std::shared_ptr<Interpolator> createInterpolator(const Eigen::ArrayXd& point) const override;
    /// A LegendreInterpolatorSpectral of these nodal values (one per point).
    std::shared_ptr<InterpolatorSpectral> createInterpolatorSpectral(const Eigen::ArrayXd& values) const override;

    /// Per dimension the index of the first node of the mesh that holds the
    /// coordinate (the cell search of the regular grids, clamped to a mesh).
    Eigen::ArrayXi lowerPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const override;
    /// Per dimension the index of that mesh's last node.
    Eigen::ArrayXi upperPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const override;
    Eigen::ArrayXd getCoordinateFromIntCoord(const Eigen::ArrayXi& multiIndex) const override;
    int intCoordPerDimToGlobal(const Eigen::ArrayXi& multiIndex) const override;
    /// The points f_j to l_j - 1 of each dimension, sharing nodes and
    /// matrices; empty ranges give an empty grid.
    std::shared_ptr<FullGrid> getSubGrid(const Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1>& ranges) const override;
    bool hasNbPoints(const int& nbPoints) const override { return getNbPoints() == static_cast<size_t>(nbPoints); }

    std::shared_ptr<Matrices> getNodalToLegendreMatrices() const { return m_matrices; }
    /// The same matrices without a copy of the shared pointer (whose count
    /// threads building interpolators would contend for); not null once the
    /// grid has a dimension.
    const Matrices& getMatrices() const { return *m_matrices; }
    std::shared_ptr<const LegendreTable> getLegendrePolynomials() const { return m_polynomials; }

    /// Local coordinate in [-1, 1] of coordinate x of dimension id in the mesh
    /// that holds it (outside the grid, beyond [-1, 1] on the first or last
    /// mesh), and the index of that mesh's first node.
    std::pair<double, int> getLocalCoordInMesh(const double& x, const int& id) const {
        const auto [xi, mesh] = getLocalCoordAndMesh(x, id);
        return {xi, mesh * m_poly(id)};
    }

    /// The same local coordinate and the index of the mesh (not of its first node).
    std::pair<double, int> getLocalCoordAndMesh(const double& x, const int& id) const {
        const int p = m_poly(id);
        const int mesh = std::max(0, std::min(m_nbStep(id) - 1, scaledCell(id, x)));
        // Node c = mesh p + first lies on mesh c div p at node c mod p; with
        // 0 <= first <= p, without an integer division.
        const bool next = m_first(id) == p;
        const double start =
            ((m_points[id](next ? 0 : m_first(id)) + 1.) * 0.5 + (mesh + (next ? 1 : 0))) * m_step(id) + m_lowValues(id);
        return {(x - start) * 2. / m_step(id) - 1., mesh};
    }

    const Eigen::ArrayXi& getPoly() const { return m_poly; }
    /// Stride of each dimension in the point numbering.
    const Eigen::ArrayXi& getStrides() const { return m_numbering.getStrides(); }
    const std::vector<Eigen::ArrayXd>& getPoints() const { return m_points; }
    const Eigen::ArrayXi& getFirstPoints() const { return m_first; }
    const Eigen::ArrayXi& getLastPoints() const { return m_last; }

    /// Whether every dimension is made of whole meshes (first node 0, last node
    /// the degree) and has at least one: what interpolation needs.
    bool hasWholeMeshes() const;

    /// The degree + 1 Gauss-Lobatto nodes of a degree from 1 to 10, increasing
    /// from -1 to 1: the inner ones are the eigenvalues of the tridiagonal
    /// Jacobi matrix of the zeros of P'_degree.
    static Eigen::ArrayXd gaussLobattoPoints(int degree);
    /// Quadrature weights 2 / (P_p(x_m)^2 p (p + 1)) of those nodes (p their degree).
    static Eigen::ArrayXd gaussLobattoWeights(const Eigen::ArrayXd& points, const LegendreTable& polynomials);
    /// T(k, m) = w_m P_k(x_m) / sum_m' (P_k(x_m')^2 w_m'), k, m = 0 .. p.
    static Eigen::ArrayXXd nodalToLegendreMatrix(const Eigen::ArrayXd& points, const LegendreTable& polynomials);

private:
    /// Degrees, point counts and numbering once the members are set.
    void setCounts();

    Eigen::ArrayXi m_poly;                               ///< degree per dimension
    std::vector<Eigen::ArrayXd> m_points;                ///< Gauss-Lobatto nodes per dimension
    detail::PointNumbering m_numbering;                  ///< strides and number of points
    std::shared_ptr<const LegendreTable> m_polynomials;  ///< P_0 .. P_10
    std::shared_ptr<Matrices> m_matrices;                ///< nodal-to-Legendre matrix per dimension
    Eigen::ArrayXi m_first;                              ///< first node index in the first mesh
    Eigen::ArrayXi m_last;                               ///< last node index in the last mesh
};

} // namespace Murvex
