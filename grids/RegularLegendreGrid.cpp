/*
 * Builds tensor grids whose meshes carry Gauss-Lobatto nodes, p + 1 per mesh in a dimension of
 * degree p, neighbouring meshes sharing their end node. Both constructors check their arguments
 * before the base class is built, then derive the points per dimension and the numbering in
 * setCounts. The public constructor computes nodes and nodal-to-Legendre matrices; getSubGrid
 * hands the existing ones to the second constructor, with the first and last node kept in the
 * outer meshes. Cell search rests on scaledCell of RegularGrid.
 */
#include "grids/RegularLegendreGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <Eigen/Eigenvalues>

#include "grids/FullLegendreGridIterator.h"
#include "grids/GridChecks.h"
#include "grids/LegendreGridDetail.h"
#include "grids/LegendreInterpolator.h"
#include "grids/LegendreInterpolatorSpectral.h"

namespace Murvex {

namespace {

constexpr const char* kConstructor = "In RegularLegendreGrid::RegularLegendreGrid: ";

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument(kConstructor + what); }

// The regular part, checked as every regular grid checks it.
void checkRegularPart(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step, const Eigen::ArrayXi& nbStep) {
    for (Eigen::Index id = 0; id < lowValues.size(); ++id) {
        requireRegularDimension(lowValues(id), step(id), nbStep(id), id, "RegularLegendreGrid::RegularLegendreGrid");
    }
}

// Point numbers are ints: the product of the points per dimension must fit.
void checkNbPoints(const Eigen::ArrayXi& nbStep, const Eigen::ArrayXi& poly, const Eigen::ArrayXi& first,
                   const Eigen::ArrayXi& last) {
    long long product = 1;
    for (Eigen::Index id = 0; id < nbStep.size(); ++id) {
        const long long nbPoints = detail::legendreNbPoints(nbStep(id), poly(id), first(id), last(id));
        // Refused before the multiplication, since two negative counts would give a positive
        // product.
        if (nbPoints < 1)
            refuse("dimension " + std::to_string(id) + " has " + std::to_string(nbPoints) + " points, expected at least 1");
        product *= nbPoints;
        if (product > std::numeric_limits<int>::max())
            refuse("the grid has more than " + std::to_string(std::numeric_limits<int>::max()) +
                   " points, beyond the int range of point numbers");
    }
}

// Returns its first argument unchanged so that the constructor can call it inside the RegularGrid
// initializer: a refusal then comes before the base or a member is built.
const Eigen::ArrayXd& checkedPublicArguments(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                             const Eigen::ArrayXi& nbStep, const Eigen::ArrayXi& poly) {
    // Sizes come first because the later checks index all four arrays by the length of one of
    // them.
    if (step.size() != lowValues.size() || nbStep.size() != lowValues.size() || poly.size() != lowValues.size())
        refuse(std::to_string(lowValues.size()) + " lower bounds, " + std::to_string(step.size()) + " steps, " +
               std::to_string(nbStep.size()) + " numbers of steps and " + std::to_string(poly.size()) +
               " degrees, expected one per dimension");
    for (Eigen::Index id = 0; id < poly.size(); ++id)
        if (poly(id) < 1 || poly(id) > kMaxLegendreDegree)
            refuse("degree " + std::to_string(poly(id)) + " in dimension " + std::to_string(id) + ", expected 1 to " +
                   std::to_string(kMaxLegendreDegree));
    checkRegularPart(lowValues, step, nbStep);
    // First node 0 and last node p stand for uncut outer meshes: 3 steps of degree 2 give 3 x 2 +
    // 1 = 7 points.
    checkNbPoints(nbStep, poly, Eigen::ArrayXi::Zero(poly.size()), poly);
    return lowValues;
}

// Plays the same part for the constructor that receives ready-made nodes and matrices. It takes a
// raw matrix pointer because the shared pointer is moved into its member only later.
const Eigen::ArrayXd& checkedMembers(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                     const Eigen::ArrayXi& nbStep, const std::vector<Eigen::ArrayXd>& points,
                                     const RegularLegendreGrid::Matrices* matrices, const Eigen::ArrayXi& first,
                                     const Eigen::ArrayXi& last) {
    const Eigen::Index nbDim = lowValues.size();
    if (step.size() != nbDim || nbStep.size() != nbDim || static_cast<Eigen::Index>(points.size()) != nbDim ||
        first.size() != nbDim || last.size() != nbDim)
        refuse(std::to_string(nbDim) + " lower bounds, " + std::to_string(step.size()) + " steps, " +
               std::to_string(nbStep.size()) + " numbers of steps, " + std::to_string(points.size()) +
               " node arrays, " + std::to_string(first.size()) + " first and " + std::to_string(last.size()) +
               " last indices, expected one per dimension");
    if (matrices == nullptr) refuse("no nodal-to-Legendre matrices");
    if (static_cast<Eigen::Index>(matrices->size()) != nbDim)
        refuse(std::to_string(matrices->size()) + " nodal-to-Legendre matrices for " + std::to_string(nbDim) +
               " dimensions");
    Eigen::ArrayXi poly(nbDim);
    for (Eigen::Index id = 0; id < nbDim; ++id) {
        const std::string where = " in dimension " + std::to_string(id);
        const Eigen::Index nbNodes = points[id].size();
        // The degree is not passed in: it is the number of nodes minus 1, so 2 to 11 nodes stand
        // for degrees 1 to 10.
        if (nbNodes < 2 || nbNodes > kMaxLegendreDegree + 1)
            refuse(std::to_string(nbNodes) + " nodes" + where + ", expected 2 to " + std::to_string(kMaxLegendreDegree + 1));
        const Eigen::ArrayXXd& matrix = (*matrices)[id];
        if (matrix.rows() != nbNodes || matrix.cols() != nbNodes)
            refuse("nodal-to-Legendre matrix " + std::to_string(matrix.rows()) + " x " + std::to_string(matrix.cols()) +
                   where + ", expected " + std::to_string(nbNodes) + " x " + std::to_string(nbNodes));
        poly(id) = static_cast<int>(nbNodes) - 1;
        // These are positions within the first and the last mesh. The first may exceed the last
        // when several meshes are covered: nodes 2, 3, 4 with p = 3 give first 2 and last 1.
        if (first(id) < 0 || first(id) > poly(id) || last(id) < 0 || last(id) > poly(id))
            refuse("first node " + std::to_string(first(id)) + " and last node " + std::to_string(last(id)) + where +
                   ", expected 0 to " + std::to_string(poly(id)));
    }
    checkRegularPart(lowValues, step, nbStep);
    checkNbPoints(nbStep, poly, first, last);
    return lowValues;
}

} // namespace

// Nodes on [-1, 1] in increasing order, both ends included. Degree 1 has the ends alone; degree 3
// gives -1, -0.4472, 0.4472, 1.
Eigen::ArrayXd RegularLegendreGrid::gaussLobattoPoints(int degree) {
    Eigen::ArrayXd points(degree + 1);
    points(0) = -1.;
    points(degree) = 1.;
    // The only zero of P'_2 = 3x is exactly 0, so no eigenvalue problem is needed.
    if (degree == 2) {
        points(1) = 0.;
    } else if (degree > 2) {
        // Zeros of P'_p: eigenvalues of the symmetric tridiagonal Jacobi matrix
        // of the Gegenbauer polynomials C^(3/2), zero diagonal.
        Eigen::MatrixXd jacobi = Eigen::MatrixXd::Zero(degree - 1, degree - 1);
        for (int j = 0; j + 1 < degree - 1; ++j) {
            // For degree 3 the matrix is 2 x 2 with entry 0.5 sqrt(3 / 3.75) = 1 / sqrt(5), and
            // its eigenvalues are plus and minus that number.
            const double entry = 0.5 * std::sqrt((j + 3.) * (j + 1.) / ((j + 1.5) * (j + 2.5)));
            jacobi(j, j + 1) = entry;
            jacobi(j + 1, j) = entry;
        }
        // Eigen returns these eigenvalues in increasing order, which keeps the nodes sorted
        // without another step.
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(jacobi, Eigen::EigenvaluesOnly);
        points.segment(1, degree - 1) = solver.eigenvalues().array();
    }
    return points;
}

// The weight of node x is 2 / (p (p + 1) P_p(x)^2). For degree 2, P_2 is 1, -0.5, 1 at the nodes,
// giving 1/3, 4/3, 1/3, whose sum 2 is the length of [-1, 1].
Eigen::ArrayXd RegularLegendreGrid::gaussLobattoWeights(const Eigen::ArrayXd& points, const LegendreTable& polynomials) {
    const int degree = static_cast<int>(points.size()) - 1;
    Eigen::ArrayXd weights(points.size());
    for (Eigen::Index m = 0; m < points.size(); ++m) {
        const double value = polynomials[degree](points(m));
        weights(m) = 2. / (value * value * (degree * (degree + 1)));
    }
    return weights;
}

// Row k maps the nodal values of a mesh to the coefficient of P_k: the quadrature of the values
// times P_k, divided by the norm of P_k. For degree 1 the rows are (1/2, 1/2) and (-1/2, 1/2), the
// mean and half the difference.
Eigen::ArrayXXd RegularLegendreGrid::nodalToLegendreMatrix(const Eigen::ArrayXd& points,
                                                           const LegendreTable& polynomials) {
    const Eigen::ArrayXd weights = gaussLobattoWeights(points, polynomials);
    const Eigen::Index nbNodes = points.size();
    Eigen::ArrayXXd matrix(nbNodes, nbNodes);
    for (Eigen::Index k = 0; k < nbNodes; ++k) {
        // The norm is summed with the same quadrature instead of using 2 / (2k + 1). The rule is
        // exact up to degree 2p - 1 while P_p squared has degree 2p: for p = 2 the sum is 1, not
        // 2/5, and with 2/5 the expansion would miss the nodal values.
        double norm = 0.;
        for (Eigen::Index m = 0; m < nbNodes; ++m) {
            const double value = polynomials[k](points(m));
            norm += value * value * weights(m);
        }
        for (Eigen::Index m = 0; m < nbNodes; ++m) {
            matrix(k, m) = 1. / norm * weights(m) * polynomials[k](points(m));
        }
    }
    return matrix;
}

RegularLegendreGrid::RegularLegendreGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                         const Eigen::ArrayXi& nbStep, const Eigen::ArrayXi& poly)
    : RegularGrid(checkedPublicArguments(lowValues, step, nbStep, poly), step, nbStep),
      m_poly(poly),
      m_polynomials(makeLegendreTable()),
      m_matrices(std::make_shared<Matrices>()),
      m_first(Eigen::ArrayXi::Zero(poly.size())),
      m_last(poly) {
    // One node set and one matrix per dimension serve all its meshes, as both depend on the degree
    // alone.
    m_points.reserve(poly.size());
    m_matrices->reserve(poly.size());
    for (Eigen::Index id = 0; id < poly.size(); ++id) {
        m_points.push_back(gaussLobattoPoints(poly(id)));
        m_matrices->push_back(nodalToLegendreMatrix(m_points.back(), *m_polynomials));
    }
    setCounts();
}

// Nothing is recomputed here. The matrices stay shared with the grid they came from, so changing
// them through one grid would change the other.
RegularLegendreGrid::RegularLegendreGrid(const Eigen::ArrayXd& lowValues, const Eigen::ArrayXd& step,
                                         const Eigen::ArrayXi& nbStep, const std::vector<Eigen::ArrayXd>& points,
                                         std::shared_ptr<Matrices> matrices, const Eigen::ArrayXi& first,
                                         const Eigen::ArrayXi& last)
    : RegularGrid(checkedMembers(lowValues, step, nbStep, points, matrices.get(), first, last), step, nbStep),
      m_poly(lowValues.size()),
      m_points(points),
      m_polynomials(makeLegendreTable()),
      m_matrices(std::move(matrices)),
      m_first(first),
      m_last(last) {
    // Must precede setCounts, which reads the degrees.
    for (Eigen::Index id = 0; id < m_poly.size(); ++id) m_poly(id) = static_cast<int>(m_points[id].size()) - 1;
    setCounts();
}

// Replaces the points per dimension of RegularGrid, number of steps + 1, by the number of nodes.
// The numbering is built from that result, so it has to come second.
void RegularLegendreGrid::setCounts() {
    m_dimensions.resize(m_poly.size());
    for (Eigen::Index id = 0; id < m_poly.size(); ++id) {
        m_dimensions(id) = static_cast<int>(detail::legendreNbPoints(m_nbStep(id), m_poly(id), m_first(id), m_last(id)));
    }
    m_numbering = detail::PointNumbering(m_dimensions);
}

std::shared_ptr<GridIterator> RegularLegendreGrid::getGridIterator() const {
    return std::make_shared<FullLegendreGridIterator>(m_lowValues, m_step, m_nbStep, m_poly, m_points, m_first, m_last);
}

std::shared_ptr<GridIterator> RegularLegendreGrid::getGridIteratorInc(const int& jump) const {
    return std::make_shared<FullLegendreGridIterator>(m_lowValues, m_step, m_nbStep, m_poly, m_points, m_first, m_last,
                                                      jump);
}

std::shared_ptr<Interpolator> RegularLegendreGrid::createInterpolator(const Eigen::ArrayXd& point) const {
    return std::make_shared<LegendreInterpolator>(this, point);
}

// The result points back to this grid, which must therefore outlive it.
std::shared_ptr<InterpolatorSpectral> RegularLegendreGrid::createInterpolatorSpectral(const Eigen::ArrayXd& values) const {
    return std::make_shared<LegendreInterpolatorSpectral>(this, values);
}

Eigen::ArrayXi RegularLegendreGrid::lowerPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const {
    Eigen::ArrayXi node(m_lowValues.size());
    for (Eigen::Index id = 0; id < m_lowValues.size(); ++id) {
        // Mesh number times p is the mesh's first node, since neighbours share one. The mesh is
        // held within 0 to n - 1: with n = 4 and p = 2, the upper end of the grid has cell 4,
        // taken as 3, hence node 6.
        node(id) = std::max(0, std::min(m_nbStep(id) - 1, scaledCell(id, point(id)))) * m_poly(id);
    }
    return node;
}

Eigen::ArrayXi RegularLegendreGrid::upperPositionCoord(Eigen::Ref<const Eigen::ArrayXd> point) const {
    Eigen::ArrayXi node(m_lowValues.size());
    for (Eigen::Index id = 0; id < m_lowValues.size(); ++id) {
        // Here the cap is n, so the upper end of the grid gives node n p. Cell -1, one step or
        // more below the grid, gives node 0, but a point less than a step below truncates to cell
        // 0 and gives node p.
        node(id) = std::max(0, std::min(m_nbStep(id), scaledCell(id, point(id)) + 1) * m_poly(id));
    }
    return node;
}

Eigen::ArrayXd RegularLegendreGrid::getCoordinateFromIntCoord(const Eigen::ArrayXi& multiIndex) const {
    Eigen::ArrayXd coordinate(m_lowValues.size());
    for (Eigen::Index id = 0; id < m_lowValues.size(); ++id) {
        coordinate(id) = detail::legendreCoordinate(multiIndex(id), m_first(id), m_points[id], m_lowValues(id), m_step(id));
    }
    return coordinate;
}

// Numbers nodes, not meshes, as the numbering was built from the points per dimension.
int RegularLegendreGrid::intCoordPerDimToGlobal(const Eigen::ArrayXi& multiIndex) const {
    return m_numbering.global(multiIndex);
}

// Ranges are half open, in point indices of this grid. With p = 2, the range 1 to 4 on an uncut
// grid keeps nodes 1, 2, 3: first = 1, last = 1 and 2 steps, starting at this grid's lower bound.
std::shared_ptr<FullGrid> RegularLegendreGrid::getSubGrid(
    const Eigen::Array<std::array<int, 2>, Eigen::Dynamic, 1>& ranges) const {
    if (ranges.size() == 0) {
        return std::make_shared<RegularLegendreGrid>();
    }
    const Eigen::Index nbDim = ranges.size();
    Eigen::ArrayXd lowValues(nbDim);
    Eigen::ArrayXi nbStep(nbDim), first(nbDim), last(nbDim);
    for (Eigen::Index id = 0; id < nbDim; ++id) {
        const int p = m_poly(id);
        // Node positions counted from the first node of this grid's first mesh,
        // so that a sub-grid of a sub-grid keeps its place.
        const int from = ranges(id)[0] + m_first(id);
        const int to = ranges(id)[1] + m_first(id);
        first(id) = from % p;
        // A last node on a mesh boundary counts as node p of the mesh ending there, not node 0 of
        // the next, which would add a mesh.
        last(id) = (to - 1) % p == 0 ? p : (to - 1) % p;
        // Solves to - from = n p + 1 - first - (p - last) for n; the division leaves no remainder.
        nbStep(id) = (first(id) + p + to - from - last(id) - 1) / p;
        // The lower bound moves by the whole meshes skipped; the rest of the offset is held in
        // first.
        lowValues(id) = (from / p) * m_step(id) + m_lowValues(id);
    }
    return std::make_shared<RegularLegendreGrid>(lowValues, m_step, nbStep, m_points, m_matrices, first, last);
}

bool RegularLegendreGrid::hasWholeMeshes() const {
    for (Eigen::Index id = 0; id < m_poly.size(); ++id) {
        // A single point on a mesh boundary has first 0 and last p but no step, hence the third
        // test. A grid without dimension skips the loop and gives true.
        if (m_first(id) != 0 || m_last(id) != m_poly(id) || m_nbStep(id) < 1) return false;
    }
    return true;
}

} // namespace Murvex
