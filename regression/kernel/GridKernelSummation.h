#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "regression/kernel/GridKernelSetUp.h"

namespace Murvex {

// Fast kernel summation: the local linear Epanechnikov fit at every point of
// the kernel grid from per-cell sums of monomials slid along each axis in
// turn, instead of a sum over the particles for every grid point.
//
// Dimensions are numbered 1..d here. A term q in 0..2d is 1 (q = 0), x_q
// (q = 1..d) or x_(q-d)^2 (q = d+1..2d); the local basis is terms 0..d.

/// A factor x_dimension^exponent; (0, 0) is the constant 1.
using MonomialFactor = std::array<std::int64_t, 2>;

/// Product of three factors (basis, basis, kernel term) in canonical form:
/// factors of one dimension merged, constants as (0, 0) in front, the others
/// by increasing dimension.
struct MonomialTriple {
    std::array<MonomialFactor, 3> factors{};
    /// The canonical form of the product of the three factors.
    static MonomialTriple canonical(const MonomialFactor& a, const MonomialFactor& b, const MonomialFactor& c);
    bool operator==(const MonomialTriple& other) const { return factors == other.factors; }
};

/// Product of two factors (basis, kernel term) in canonical form.
struct MonomialPair {
    std::array<MonomialFactor, 2> factors{};
    static MonomialPair canonical(const MonomialFactor& a, const MonomialFactor& b);
    bool operator==(const MonomialPair& other) const { return factors == other.factors; }
};

/// Matrix index table, extents (d+1, d+1, 2d+1), row-major: entry
/// [a][b][q] is the list position of phi_a . phi_b . term q.
using MatrixIndexTable = std::vector<int>;
/// Second-member index table, extents (d+1, 2d+1): entry [a][q] is the list
/// position of phi_a . term q.
using SecondMemberIndexTable = std::vector<int>;

/// Appends every monomial of degree at most 3 in at most two coordinates (the
/// constant, x_i^e by dimension then exponent, then x_i x_j, x_i^2 x_j,
/// x_i x_j^2 for each pair i < j) and fills `table`, sized (d+1)(2d+1).
template <int Dim>
void gridKernelSecondMemberMonomialsDim(std::vector<MonomialPair>& list, SecondMemberIndexTable& table);

/// Appends every monomial of degree at most 4 in at most three coordinates
/// (the constant, x_i^e, then pairs, then triples, exponents increasing
/// innermost) and fills `table`, sized (d+1)^2 (2d+1).
template <int Dim>
void gridKernelMatrixMonomialsDim(std::vector<MonomialTriple>& list, MatrixIndexTable& table);

/// Grid values of the kernel fit, in row-major order of the grid (axis 1
/// slowest): the local linear fit of `values` (one per particle) at each grid
/// point with the Epanechnikov weights of its half-widths over the particles
/// of its window cells, `diagonal` added to every diagonal element of the
/// normal matrix; 1e30 for a window holding no particle. `particles` holds the
/// rotated particles (N x d); the per-axis vectors and `cellOfParticles` come
/// from gridKernelBuildGrid. A local system that is not positive definite
/// gives the weighted mean of its window (the plain mean when the weights do
/// not sum to a positive value). `matrixCellSums`, when given, holds what
/// gridKernelMatrixCellSumsDim returns for the same particles and cells (they
/// do not depend on the values); otherwise they are summed here. Runs on the
/// calling thread.
template <int Dim>
Eigen::ArrayXd gridKernelRegressionDim(const Eigen::ArrayXXd& particles, const Eigen::ArrayXd& values,
                                       const KernelArrayVector& mesh, const KernelArrayVector& bandwidth,
                                       const KernelArrayVector& cellBounds, const Eigen::ArrayXXi& cellOfParticles,
                                       const KernelIntArrayVector& windowStart, const KernelIntArrayVector& windowEnd,
                                       const double& diagonal, const std::vector<double>* matrixCellSums = nullptr);

/// Sum over the particles of each cell box of every matrix monomial, extents
/// (c_1, ..., c_d, L_M) in row-major order, particles in simulation order.
template <int Dim>
std::vector<double> gridKernelMatrixCellSumsDim(const Eigen::ArrayXXd& particles, const KernelArrayVector& cellBounds,
                                                const Eigen::ArrayXXi& cellOfParticles);

/// The grid value marking a window without particles.
constexpr double kEmptyKernelBox = 1e30;

#define MURVEX_GRID_KERNEL_SUMMATION_EXTERN(DIM)                                                                     \
    extern template void gridKernelSecondMemberMonomialsDim<DIM>(std::vector<MonomialPair>&,                         \
                                                                  SecondMemberIndexTable&);                          \
    extern template void gridKernelMatrixMonomialsDim<DIM>(std::vector<MonomialTriple>&, MatrixIndexTable&);        \
    extern template Eigen::ArrayXd gridKernelRegressionDim<DIM>(                                                     \
        const Eigen::ArrayXXd&, const Eigen::ArrayXd&, const KernelArrayVector&, const KernelArrayVector&,           \
        const KernelArrayVector&, const Eigen::ArrayXXi&, const KernelIntArrayVector&, const KernelIntArrayVector&,  \
        const double&, const std::vector<double>*);                                                                  \
    extern template std::vector<double> gridKernelMatrixCellSumsDim<DIM>(                                           \
        const Eigen::ArrayXXd&, const KernelArrayVector&, const Eigen::ArrayXXi&);
MURVEX_GRID_KERNEL_SUMMATION_EXTERN(1)
MURVEX_GRID_KERNEL_SUMMATION_EXTERN(2)
MURVEX_GRID_KERNEL_SUMMATION_EXTERN(3)
MURVEX_GRID_KERNEL_SUMMATION_EXTERN(4)
MURVEX_GRID_KERNEL_SUMMATION_EXTERN(5)
MURVEX_GRID_KERNEL_SUMMATION_EXTERN(6)
#undef MURVEX_GRID_KERNEL_SUMMATION_EXTERN

} // namespace Murvex
