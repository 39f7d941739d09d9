/*
 * Checks the steps of a regression done cell by cell: cutting each dimension into meshes of equal
 * particle count, numbering the cells, summing a normal matrix and second members per cell,
 * factorising, solving and evaluating. The order matters, since buildMeshAndSimToCell supplies the
 * cells and bounds for the sums, and the Cholesky step writes its factor into the matrices that
 * the solve reads. Mesh intervals are open below and closed above, except that the first also
 * takes the smallest particle. Expected results come from sorted copies, small inputs worked by
 * hand and dense Eigen solves.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regression/LocalRegressionCells.h"

namespace {

using Murvex::CellBounds;
using Murvex::Mesh1DVector;

// Lays the coordinates out as one dimension with one column per particle. An empty vector gives a
// 1 x 0 array, which is how the case without particles is fed in.
Eigen::ArrayXXd row(const std::vector<double>& x) {
    Eigen::ArrayXXd particles(1, x.size());
    for (size_t i = 0; i < x.size(); ++i)
        particles(0, i) = x[i];
    return particles;
}

// expectedMesh holds nbMesh + 1 points, both ends included, and expectedCells one cell per
// particle in input order, not in sorted order.
struct MeshCase {
    const char* name;
    std::vector<double> coordinates;
    int nbMesh;
    std::vector<double> expectedMesh;
    std::vector<int> expectedCells;
};

class EqualCountMesh : public ::testing::TestWithParam<MeshCase> {};

TEST_P(EqualCountMesh, CutsAndAssigns) {
    const MeshCase& c = GetParam();
    const Eigen::ArrayXXd particles = row(c.coordinates);
    Eigen::ArrayXi simToCell(particles.cols());
    CellBounds bounds;
    Mesh1DVector mesh1D;
    Murvex::buildMeshAndSimToCell(particles, Eigen::ArrayXi::Constant(1, c.nbMesh), simToCell, bounds, mesh1D);
    ASSERT_EQ(mesh1D.size(), 1u);
    ASSERT_EQ(mesh1D[0]->size(), static_cast<Eigen::Index>(c.expectedMesh.size()));
    // Exact comparison is right here: mesh points are picked from the particle coordinates, not
    // computed from them.
    for (size_t j = 0; j < c.expectedMesh.size(); ++j)
        EXPECT_EQ((*mesh1D[0])(j), c.expectedMesh[j]) << "mesh point " << j;
    ASSERT_EQ(simToCell.size(), static_cast<Eigen::Index>(c.expectedCells.size()));
    for (size_t is = 0; is < c.expectedCells.size(); ++is)
        EXPECT_EQ(simToCell(is), c.expectedCells[is]) << "simulation " << is;
    ASSERT_EQ(bounds.cols(), c.nbMesh);
    // In one dimension cell l is mesh l, so its bounds are two neighbouring mesh points, and an
    // inner point is the upper bound of one cell and the lower bound of the next.
    for (int l = 0; l < c.nbMesh; ++l) {
        EXPECT_EQ(bounds(0, l)[0], c.expectedMesh[l]);
        EXPECT_EQ(bounds(0, l)[1], c.expectedMesh[l + 1]);
    }
}

// Two cases traced: TiesGoToLowerMesh sorts to 1 1 1 1 2 3 with a share of 6 / 2 = 3, so the inner
// point is the 3rd value, 1; the four ones go to mesh 0, while 2 and 3 go to mesh 1.
// FewerParticlesThanMeshes has a share of 2 / 4 = 0, so the inner points fall back to the smallest
// value, 5, and 7 lies above the last of them, in mesh 3.
INSTANTIATE_TEST_SUITE_P(
    Cuts, EqualCountMesh,
    ::testing::Values(
        // f = 3: [smallest, 3rd, 6th, largest]; meshes of 3, 3 and 4 particles.
        MeshCase{"TenParticlesThreeMeshes",
                 {7, 2, 9, 0, 5, 1, 8, 3, 6, 4},
                 3,
                 {0, 2, 5, 9},
                 {2, 0, 2, 0, 1, 0, 2, 1, 2, 1}},
        MeshCase{"OneMesh", {3, 1, 2}, 1, {1, 3}, {0, 0, 0}},
        // Equal values at a mesh point all fall into the mesh below it.
        MeshCase{"TiesGoToLowerMesh", {1, 2, 1, 3, 1, 1}, 2, {1, 1, 3}, {0, 1, 0, 1, 0, 0}},
        // A run straddling two mesh points leaves the upper meshes empty.
        MeshCase{"RunLeavesEmptyMeshes", {1, 1, 0, 1, 1, 1}, 3, {0, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
        // Fewer particles than meshes: the rank is clamped to the particles present.
        MeshCase{"FewerParticlesThanMeshes", {7, 5}, 4, {5, 5, 5, 5, 7}, {3, 0}},
        MeshCase{"NoParticle", {}, 2, {0, 0, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Large coordinate rows whose mesh points must be the exact order statistics
// whatever their distribution.
struct LargeRowCase {
    const char* name;
    // A plain function pointer, so the lambdas given for it cannot capture anything. The generator
    // comes by reference and advances from one particle to the next.
    double (*coordinate)(std::mt19937& gen);
};

class EqualCountMeshOnLargeRows : public ::testing::TestWithParam<LargeRowCase> {};

TEST_P(EqualCountMeshOnLargeRows, PicksTheOrderStatistics) {
    // Not a multiple of 7: the share is 14286 and one particle is left over, which makes the last
    // mesh larger when the values are distinct.
    const int nbSimul = 100003;
    const int nbMesh = 7;
    std::mt19937 gen(42);
    Eigen::ArrayXXd particles(1, nbSimul);
    for (int is = 0; is < nbSimul; ++is)
        particles(0, is) = GetParam().coordinate(gen);
    Eigen::ArrayXi simToCell(nbSimul);
    CellBounds bounds;
    Mesh1DVector mesh1D;
    Murvex::buildMeshAndSimToCell(particles, Eigen::ArrayXi::Constant(1, nbMesh), simToCell, bounds, mesh1D);

    // A single-row array is contiguous in memory, so this range is the whole row. Sorting works on
    // a copy because the particles are still needed in their own order below.
    std::vector<double> sorted(particles.data(), particles.data() + nbSimul);
    std::sort(sorted.begin(), sorted.end());
    const int share = nbSimul / nbMesh;
    EXPECT_EQ((*mesh1D[0])(0), sorted.front());
    EXPECT_EQ((*mesh1D[0])(nbMesh), sorted.back());
    // Inner point j is the (j * share)-th smallest value, at index j * share - 1 when counting
    // from 0: j = 1 reads sorted[14285].
    for (int j = 1; j < nbMesh; ++j)
        EXPECT_EQ((*mesh1D[0])(j), sorted[j * share - 1]) << "mesh point " << j;
    for (int is = 0; is < nbSimul; ++is) {
        const int l = simToCell(is);
        // Mesh 0 is exempt from the strict lower test because the smallest particle equals its
        // lower point. With equal values the strict test also forces each particle into the lowest
        // mesh possible. ASSERT stops at the first mismatch, where EXPECT could report one per
        // simulation.
        ASSERT_TRUE(l == 0 || particles(0, is) > (*mesh1D[0])(l)) << "simulation " << is;
        ASSERT_TRUE(l == nbMesh - 1 || particles(0, is) <= (*mesh1D[0])(l + 1)) << "simulation " << is;
    }
}

// These rows are hard for a selection that sorts values into buckets by size: long runs of ties,
// no spread at all, and a band 1e-12 wide just above 1, where doubles are about 2.2e-16 apart and
// some 4500 distinct values remain.
INSTANTIATE_TEST_SUITE_P(
    Distributions, EqualCountMeshOnLargeRows,
    ::testing::Values(
        LargeRowCase{"Normal", [](std::mt19937& gen) { return std::normal_distribution<double>()(gen); }},
        LargeRowCase{"FewDistinctValues",
                     [](std::mt19937& gen) {
                         return static_cast<double>(std::uniform_int_distribution<int>(-3, 3)(gen));
                     }},
        LargeRowCase{"AllEqual", [](std::mt19937&) { return 2.5; }},
        LargeRowCase{"NarrowBand",
                     [](std::mt19937& gen) { return 1. + 1e-12 * std::uniform_real_distribution<double>()(gen); }},
        LargeRowCase{"SignedZerosAndInfinities",
                     [](std::mt19937& gen) {
                         // -0. and 0. compare equal, so either may stand at a mesh point. 1e-310
                         // is below the smallest normal double, and the infinities make any width
                         // computed from the extremes infinite.
                         const double choices[] = {-0., 0., -1e300, 1e300, -std::numeric_limits<double>::infinity(),
                                                   std::numeric_limits<double>::infinity(), 1e-310, -1e-310};
                         return choices[std::uniform_int_distribution<int>(0, 7)(gen)];
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EqualCountMesh, ReplacesMeshArraysInsteadOfWritingThem) {
    Eigen::ArrayXi simToCell(3);
    CellBounds bounds;
    Mesh1DVector mesh1D;
    Murvex::buildMeshAndSimToCell(row({0, 1, 2}), Eigen::ArrayXi::Constant(1, 1), simToCell, bounds, mesh1D);
    const std::shared_ptr<Eigen::ArrayXd> first = mesh1D[0];
    // The second call gets the same mesh1D. It has to put a new array in place, because others may
    // still hold the first one by pointer; that one must keep its points 0 and 2.
    Murvex::buildMeshAndSimToCell(row({5, 6, 7}), Eigen::ArrayXi::Constant(1, 1), simToCell, bounds, mesh1D);
    EXPECT_NE(mesh1D[0], first);
    EXPECT_EQ((*first)(0), 0.);
    EXPECT_EQ((*first)(1), 2.);
    EXPECT_EQ((*mesh1D[0])(0), 5.);
}

TEST(EqualCountMesh, NumbersCellsWithDimensionZeroFastest) {
    Eigen::ArrayXi nbMesh(2);
    nbMesh << 2, 3;
    // The number is the mesh of dimension 0 plus 2 times the mesh of dimension 1: 5 = 1 + 2 * 2
    // and 4 = 0 + 2 * 2.
    const Eigen::ArrayXi cell5 = Murvex::meshIndicesOfCell(nbMesh, 2, 5);
    const Eigen::ArrayXi cell4 = Murvex::meshIndicesOfCell(nbMesh, 2, 4);
    EXPECT_EQ(cell5(0), 1);
    EXPECT_EQ(cell5(1), 2);
    EXPECT_EQ(cell4(0), 0);
    EXPECT_EQ(cell4(1), 2);

    // Particle in mesh 1 of dimension 0 and mesh 2 of dimension 1.
    Eigen::ArrayXXd particles(2, 6);
    particles << 0, 1, 2, 3, 4, 5,  //
        0, 1, 2, 3, 4, 5;
    Eigen::ArrayXi simToCell(6);
    CellBounds bounds;
    Mesh1DVector mesh1D;
    Murvex::buildMeshAndSimToCell(particles, nbMesh, simToCell, bounds, mesh1D);
    // Dimension 0: [0, 2, 5]; dimension 1: [0, 1, 3, 5].
    EXPECT_EQ(simToCell(5), 1 + 2 * 2);
    EXPECT_EQ(simToCell(0), 0);
    // Coordinate 2 lies on the upper point of mesh 0 in dimension 0 and inside mesh 1, from 1 to
    // 3, in dimension 1, which gives cell 2.
    EXPECT_EQ(simToCell(2), 0 + 2 * 1);
    // One column per cell, 2 * 3 = 6, whether or not a particle falls into it; the row is the
    // dimension.
    ASSERT_EQ(bounds.cols(), 6);
    EXPECT_EQ(bounds(0, 5)[0], 2.);
    EXPECT_EQ(bounds(0, 5)[1], 5.);
    EXPECT_EQ(bounds(1, 5)[0], 3.);
    EXPECT_EQ(bounds(1, 5)[1], 5.);
}

TEST(CellShares, CountsAnEmptyCellAsOneSimulation) {
    Eigen::ArrayXi simToCell(3);
    simToCell << 0, 0, 2;
    // Cell 1 is empty and still counts as one simulation, so no share is 0. The shares add up to 4
    // / 3 here and must not be taken for fractions of a whole.
    const Eigen::ArrayXd share = Murvex::countSimulationsPerCell(simToCell, 3);
    ASSERT_EQ(share.size(), 3);
    EXPECT_DOUBLE_EQ(share(0), 2. / 3.);
    EXPECT_DOUBLE_EQ(share(1), 1. / 3.);
    EXPECT_DOUBLE_EQ(share(2), 1. / 3.);
}

// The four particles of a 2 x 2 mesh land in four different cells.
struct CellSystems {
    Eigen::ArrayXXd particles;
    Eigen::ArrayXi simToCell;
    CellBounds bounds;
    Mesh1DVector mesh1D;
    // One column per cell, holding a square matrix of size dimension + 1. After the factorisation
    // the upper triangle with the diagonal is still the normal matrix, and the part below holds
    // the factor.
    Eigen::ArrayXXd matrices;
    // The factor's diagonal, kept apart because the matrix diagonal is still in use by the normal
    // matrix; zero for a singular cell.
    Eigen::ArrayXXd diagonal;
    Eigen::Array<bool, Eigen::Dynamic, 1> singular;

    // The three calls depend on each other in this order. The last one changes matrices in place,
    // so anything that wants the plain symmetric matrix later must read the upper triangle.
    CellSystems(const Eigen::ArrayXXd& x, const Eigen::ArrayXi& nbMesh) : particles(x), simToCell(x.cols()) {
        Murvex::buildMeshAndSimToCell(particles, nbMesh, simToCell, bounds, mesh1D);
        matrices = Murvex::buildCellMatrices(particles, simToCell, bounds);
        Murvex::choleskyOfCellMatrices(matrices, diagonal, singular);
    }
};

// Cells 0 and 3 hold three particles each, cells 1 and 2 one each.
Eigen::ArrayXXd twoByTwoParticles() {
    Eigen::ArrayXXd particles(2, 8);
    // With a share of 8 / 2 = 4 the inner point is 3 in both dimensions. Particle 3 at (3, 4) is
    // low then high, cell 2; particle 4 at (4, 3) is high then low, cell 1.
    particles << 0, 1, 2, 3, 4, 5, 6, 7,  //
        0, 2, 1, 4, 3, 5, 7, 6;
    return particles;
}

TEST(CellFactorisation, MarksEmptyAndOneParticleCellsAndZeroesTheirFactor) {
    const CellSystems cells(twoByTwoParticles(), Eigen::ArrayXi::Constant(2, 2));
    Eigen::ArrayXi expectedCells(8);
    expectedCells << 0, 0, 0, 2, 1, 3, 3, 3;
    EXPECT_TRUE((cells.simToCell == expectedCells).all());
    EXPECT_FALSE(cells.singular(0));
    EXPECT_TRUE(cells.singular(1));
    EXPECT_TRUE(cells.singular(2));
    EXPECT_FALSE(cells.singular(3));
    // One particle gives a matrix of rank 1 for three unknowns, so no full factor exists. A zeroed
    // factor marks the cell for the solve without touching the upper triangle.
    for (int c : {1, 2}) {
        EXPECT_TRUE((cells.diagonal.col(c) == 0.).all()) << "cell " << c;
        const Eigen::Map<const Eigen::Matrix3d> matrix(cells.matrices.col(c).data());
        EXPECT_EQ(matrix(1, 0), 0.);
        EXPECT_EQ(matrix(2, 0), 0.);
        EXPECT_EQ(matrix(2, 1), 0.);
        // The normal matrix stays intact: one particle of eight.
        EXPECT_DOUBLE_EQ(matrix(0, 0), 1. / 8.);
    }

    Eigen::ArrayXXd diagonal(2, 4);
    diagonal << 0, 1, 2, 3,  //
        0, 1, 2, 3;
    // The inner point is 1 in both dimensions, so cells 0 and 3 get two particles each, too few to
    // fix three coefficients.
    const CellSystems diagonalCells(diagonal, Eigen::ArrayXi::Constant(2, 2));
    // Off-diagonal cells are empty: all-zero matrix, first pivot 0; the two
    // diagonal cells hold collinear particles.
    EXPECT_TRUE(diagonalCells.singular.all());
    EXPECT_TRUE((diagonalCells.matrices.col(1) == 0.).all());
    EXPECT_TRUE((diagonalCells.matrices.col(2) == 0.).all());
}

TEST(CellSolve, SingularCellsGetFiniteCoefficientsFromTheGeneralizedInverse) {
    const CellSystems cells(twoByTwoParticles(), Eigen::ArrayXi::Constant(2, 2));
    Eigen::ArrayXXd values(1, 8);
    values << 1, -2, 4, 7, 3, 0.5, 2, -1;
    const Eigen::ArrayXXd secondMembers =
        Murvex::buildCellSecondMembers(cells.particles, cells.simToCell, cells.bounds, values);
    const Eigen::ArrayXd coefficients = Murvex::solveCellSystems(cells.matrices, cells.diagonal, secondMembers.row(0));
    EXPECT_TRUE(coefficients.isFinite().all());
    // A one-particle cell reproduces its particle's value (minimum-norm fit).
    const Eigen::ArrayXXd fitted =
        Murvex::reconstructOnCells(cells.particles, cells.simToCell, cells.bounds, coefficients.transpose());
    // Particle 3 is alone in cell 2 with value 7. With v its vector of 1 and local coordinates,
    // the system is v v' c = 7 v up to a common factor; the smallest solution is 7 v / (v'v),
    // which evaluates to 7 at the particle.
    for (int is : {3, 4})
        EXPECT_NEAR(fitted(0, is), values(0, is), 1e-12) << "simulation " << is;
}

TEST(CellSolve, GeneralizedInverseOfOneParticleMatrixIsItsMoorePenroseInverse) {
    // One particle at local coordinate t: A = [[1, t], [t, t^2]].
    const double t = 0.75;
    // Column-major storage: entry 2 is the upper right element. Entry 1, the lower left, stays 0,
    // so the function has to take symmetry from the upper triangle.
    Eigen::ArrayXXd matrices = Eigen::ArrayXXd::Zero(4, 1);
    matrices(0, 0) = 1.;
    matrices(2, 0) = t;
    matrices(3, 0) = t * t;
    const std::shared_ptr<Eigen::ArrayXXd> inverse = Murvex::generalizedInverseOfCellMatrix(matrices, 0);
    // Fatal on failure, because the pointer is dereferenced just below.
    ASSERT_NE(inverse, nullptr);
    Eigen::Matrix2d a;
    a << 1, t, t, t * t;
    const Eigen::Matrix2d g = inverse->matrix();
    // A G A = A and G A G = G are two of Penrose's conditions. For this matrix of rank 1 the
    // inverse is A / (1 + t^2)^2, that is A divided by about 2.44.
    EXPECT_TRUE((a * g * a).isApprox(a, 1e-12));
    EXPECT_TRUE((g * a * g).isApprox(g, 1e-12));
    EXPECT_TRUE((g - g.transpose()).norm() < 1e-12);

    // A zero matrix gives a null pointer and not a zero inverse, so callers have to test the
    // result before using it.
    EXPECT_EQ(Murvex::generalizedInverseOfCellMatrix(Eigen::ArrayXXd::Zero(4, 1), 0), nullptr);
}

TEST(CellSolve, RegularCellMatchesADenseSolve) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> uniform(0., 1.);
    Eigen::ArrayXXd particles(2, 50);
    Eigen::ArrayXXd values(1, 50);
    for (int is = 0; is < 50; ++is) {
        particles(0, is) = uniform(gen);
        particles(1, is) = uniform(gen);
        values(0, is) = uniform(gen);
    }
    // One mesh per dimension puts the 50 particles into a single cell, so the cell system is the
    // ordinary least squares one.
    const CellSystems cells(particles, Eigen::ArrayXi::Ones(2));
    ASSERT_FALSE(cells.singular(0));
    const Eigen::ArrayXXd b = Murvex::buildCellSecondMembers(cells.particles, cells.simToCell, cells.bounds, values);
    const Eigen::ArrayXd x = Murvex::solveCellSystems(cells.matrices, cells.diagonal, b.row(0));
    Eigen::Matrix3d a = Eigen::Map<const Eigen::Matrix3d>(cells.matrices.col(0).data());
    // Mirrors the upper triangle over the lower one, which holds the Cholesky factor at this
    // point. Without it the dense solve would read a mix of matrix and factor.
    a = a.selfadjointView<Eigen::Upper>();
    const Eigen::Vector3d expected = a.ldlt().solve(b.row(0).transpose().matrix());
    EXPECT_TRUE(x.matrix().isApprox(expected, 1e-12));
    // Solving one cell takes its second member as a column, while the call for several cells takes
    // a row with the cells one after another.
    const Eigen::ArrayXd one = Murvex::solveOneCellSystem(0, cells.matrices, cells.diagonal, b.row(0).transpose());
    EXPECT_TRUE(one.matrix().isApprox(expected, 1e-12));
}

// Summed cell by cell from the cell lists, the second members keep the bits
// of the pass in simulation order, empty cells included.
TEST(CellSecondMembers, CellListsGiveTheSameBits) {
    std::mt19937 gen(3);
    std::normal_distribution<double> normal;
    for (int nbDim = 1; nbDim <= 4; ++nbDim) {
        const int nbSimul = 5000;
        Eigen::ArrayXXd particles(nbDim, nbSimul);
        Eigen::ArrayXXd values(1, nbSimul);
        for (int is = 0; is < nbSimul; ++is) {
            for (int id = 0; id < nbDim; ++id)
                particles(id, is) = std::exp(normal(gen));
            values(0, is) = normal(gen);
        }
        // Left without a size: the builder has to give it one entry per particle.
        Eigen::ArrayXi simToCell;
        CellBounds bounds;
        Mesh1DVector mesh1D;
        Murvex::buildMeshAndSimToCell(particles, Eigen::ArrayXi::Constant(nbDim, 6), simToCell, bounds, mesh1D);
        const int nbCell = static_cast<int>(bounds.cols());
        // Cell c owns the simulations from start[c] up to, but not including, start[c + 1]; an
        // empty cell has two equal entries. The inner loop lists simulations in rising order, and
        // that order must hold because floating-point sums depend on it.
        std::vector<int> start(nbCell + 1, 0);
        std::vector<int> simulations;
        for (int c = 0; c < nbCell; ++c) {
            for (int is = 0; is < nbSimul; ++is)
                if (simToCell(is) == c)
                    simulations.push_back(is);
            start[c + 1] = static_cast<int>(simulations.size());
        }
        // Holds bare pointers into the two vectors, which therefore have to outlive it and must
        // not grow afterwards.
        const Murvex::CellLists lists{start.data(), simulations.data()};
        const Eigen::ArrayXXd inOrder = Murvex::buildCellSecondMembers(particles, simToCell, bounds, values);
        const Eigen::ArrayXXd byCell = Murvex::buildCellSecondMembers(particles, simToCell, bounds, values, lists);
        // Compares bytes, which is stricter than ==: it tells -0. from 0., so an empty cell must
        // have the same sign of zero too.
        EXPECT_EQ(std::memcmp(inOrder.data(), byCell.data(), sizeof(double) * inOrder.size()), 0) << nbDim;
    }
}

TEST(CellEvaluation, PointsOutsideTheMeshesExtrapolateFromTheOuterCells) {
    // Two meshes, [0, 1] and [1, 3], so the linear coefficients come as two pairs of constant and
    // slope in the local coordinate, which runs from 0 to 1 across a cell.
    Mesh1DVector mesh1D{std::make_shared<Eigen::ArrayXd>(3)};
    *mesh1D[0] << 0., 1., 3.;
    Eigen::ArrayXXd coefficients(1, 4);
    coefficients << 10., 1., 20., 4.; // cell 0: 10 + x; cell 1: 20 + 4 (x - 1) / 2
    struct Point { double x; double expected; };
    // The point x = 1 belongs to the lower cell, 10 + 1 = 11, and not to the upper one, which
    // would give 20. At x = 5 the upper cell is continued: 20 + 4 * 4 / 2 = 28.
    for (const Point& p : {Point{-1., 9.}, Point{0.5, 10.5}, Point{1., 11.}, Point{2., 22.}, Point{5., 28.}})
        EXPECT_DOUBLE_EQ(Murvex::linearValuesAtPoint(Eigen::ArrayXd::Constant(1, p.x), mesh1D, coefficients)(0),
                         p.expected)
            << "x = " << p.x;
    Eigen::ArrayXXd constant(1, 2);
    constant << 3., 4.;
    EXPECT_EQ(Murvex::cellValuesAtPoint(Eigen::ArrayXd::Constant(1, -7.), mesh1D, constant)(0), 3.);
    EXPECT_EQ(Murvex::cellValuesAtPoint(Eigen::ArrayXd::Constant(1, 1.), mesh1D, constant)(0), 3.);
    EXPECT_EQ(Murvex::cellValuesAtPoint(Eigen::ArrayXd::Constant(1, 1.5), mesh1D, constant)(0), 4.);
    // NaN compares false with any mesh point; the lookup has to end in a valid cell all the same,
    // here the first.
    EXPECT_EQ(Murvex::cellValuesAtPoint(Eigen::ArrayXd::Constant(1, std::nan("")), mesh1D, constant)(0), 3.);
}

} // namespace
