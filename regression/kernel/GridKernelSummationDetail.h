#pragma once

// Template definitions of the fast kernel summation; included only by the
// GridKernelSummationDim*.cpp files, which instantiate them once per dimension.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "common/ParallelFor.h"
#include "regression/kernel/GridKernelSummation.h"

namespace Murvex {

namespace detail {

/// The factor of term q (0..2d) of a d-dimensional kernel polynomial.
inline MonomialFactor kernelTermFactor(int q, int dim) {
    if (q == 0) return {0, 0};
    return {(q + dim - 1) % dim + 1, (q + dim - 1) / dim};
}

/// The factor of basis function a (0..d): 1, then x_a.
inline MonomialFactor kernelBasisFactor(int a) {
    if (a == 0) return {0, 0};
    return {a, 1};
}

/// Canonical factors: constants dropped, one factor per dimension (exponents
/// added), sorted by dimension, then padded with (0, 0) in front.
template <std::size_t Count>
std::array<MonomialFactor, Count> canonicalFactors(std::array<MonomialFactor, Count> factors) {
    std::array<MonomialFactor, Count> merged{};
    std::size_t nbMerged = 0;
    std::sort(factors.begin(), factors.end());
    for (const MonomialFactor& factor : factors) {
        if (factor[0] == 0) continue;
        if (nbMerged > 0 && merged[nbMerged - 1][0] == factor[0])
            merged[nbMerged - 1][1] += factor[1];
        else
            merged[nbMerged++] = factor;
    }
    std::array<MonomialFactor, Count> result{};
    for (std::size_t i = 0; i < nbMerged; ++i) result[Count - nbMerged + i] = merged[i];
    return result;
}

/// Position of `monomial` in `list` (the first equal entry); -1 when absent.
template <class Monomial>
int monomialPosition(const std::vector<Monomial>& list, const Monomial& monomial) {
    const auto found = std::find(list.begin(), list.end(), monomial);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

/// Lists, index tables and the power-table positions of every factor of the
/// lists, which depend on d alone: built once per dimension.
template <int Dim>
struct GridKernelTables {
    static constexpr int kNbBasis = Dim + 1;
    static constexpr int kNbTerms = 2 * Dim + 1;

    std::vector<MonomialTriple> matrixList;
    MatrixIndexTable matrixTable;
    std::vector<MonomialPair> secondList;
    SecondMemberIndexTable secondTable;
    /// Power-table positions (exponent x (d+1) + dimension) of the factors.
    std::array<std::vector<int>, 3> matrixPower;
    std::array<std::vector<int>, 2> secondPower;

    GridKernelTables() {
        gridKernelMatrixMonomialsDim<Dim>(matrixList, matrixTable);
        gridKernelSecondMemberMonomialsDim<Dim>(secondList, secondTable);
        for (const MonomialTriple& m : matrixList)
            for (int f = 0; f < 3; ++f)
                matrixPower[f].push_back(static_cast<int>(m.factors[f][1] * kNbBasis + m.factors[f][0]));
        for (const MonomialPair& m : secondList)
            for (int f = 0; f < 2; ++f)
                secondPower[f].push_back(static_cast<int>(m.factors[f][1] * kNbBasis + m.factors[f][0]));
    }

    static const GridKernelTables& get() {
        static const GridKernelTables tables;
        return tables;
    }
};

/// Everything the sweep levels share during one regression.
template <int Dim>
struct GridKernelSweepState {
    const KernelArrayVector& mesh;
    const KernelArrayVector& bandwidth;
    const KernelIntArrayVector& windowStart;
    const KernelIntArrayVector& windowEnd;
    const GridKernelTables<Dim>& tables;
    double diagonal;
    double* gridValues;
    /// Length of the sub-array at one cell index of the incoming sums of level l (1..d).
    std::array<Eigen::Index, Dim + 1> sliceMatrix{};
    std::array<Eigen::Index, Dim + 1> sliceSecond{};
    /// Window sums of every level, allocated once and zeroed at each run of their level.
    std::array<std::vector<double>, Dim> windowMatrix{};
    std::array<std::vector<double>, Dim> windowSecond{};
    /// Kernel coefficients b0, b1, b2 of each axis at its current grid point.
    double kernel[3][Dim] = {};
    double coordinate[Dim] = {};
};

/// Relative pivot below which a local system counts as singular: L(i,i)^2 /
/// M(i,i) is the share of basis function i not explained by the previous ones;
/// below 1e-12 the solve would lose every significant digit.
constexpr double kRelativePivot = 1e-12;

/// Local fit at the current grid point from the window sums of level d.
template <int Dim>
double gridKernelFit(const GridKernelSweepState<Dim>& state) {
    using Tables = GridKernelTables<Dim>;
    constexpr int nbBasis = Tables::kNbBasis;
    constexpr int nbTerms = Tables::kNbTerms;
    const double* sumsMatrix = state.windowMatrix[Dim - 1].data();
    const double* sumsSecond = state.windowSecond[Dim - 1].data();
    // The constant monomial sums to the number of particles in the box.
    if (std::abs(sumsMatrix[0]) < 1e-20) return kEmptyKernelBox;
    Eigen::Matrix<double, nbBasis, nbBasis> matrix = Eigen::Matrix<double, nbBasis, nbBasis>::Zero();
    Eigen::Matrix<double, nbBasis, 1> secondMember = Eigen::Matrix<double, nbBasis, 1>::Zero();
    const double(&b)[3][Dim] = state.kernel;
    for (int a = 0; a < nbBasis; ++a) {
        const int* second = state.tables.secondTable.data() + a * nbTerms;
        for (int j = 1; j <= Dim; ++j)
            secondMember(a) += sumsSecond[second[0]] * b[0][j - 1] + sumsSecond[second[j]] * b[1][j - 1] +
                               sumsSecond[second[Dim + j]] * b[2][j - 1];
        for (int c = 0; c < nbBasis; ++c) {
            const int* entry = state.tables.matrixTable.data() + (a * nbBasis + c) * nbTerms;
            for (int j = 1; j <= Dim; ++j)
                matrix(a, c) += sumsMatrix[entry[0]] * b[0][j - 1] + sumsMatrix[entry[j]] * b[1][j - 1] +
                                sumsMatrix[entry[Dim + j]] * b[2][j - 1];
        }
    }
    matrix.diagonal().array() += state.diagonal;
    const Eigen::LLT<Eigen::Matrix<double, nbBasis, nbBasis>> factor(matrix);
    bool definite = factor.info() == Eigen::Success;
    if (definite) {
        const auto lower = factor.matrixLLT();
        for (int i = 0; i < nbBasis && definite; ++i)
            definite = matrix(i, i) > 0. && lower(i, i) * lower(i, i) > kRelativePivot * matrix(i, i);
    }
    if (definite) {
        const Eigen::Matrix<double, nbBasis, 1> coefficients = factor.solve(secondMember);
        double value = coefficients(0);
        for (int j = 0; j < Dim; ++j) value += coefficients(j + 1) * state.coordinate[j];
        if (std::isfinite(value)) return value;
    }
    // Too few or aligned particles for an affine fit: the weighted mean of the
    // box, or its plain mean when the weights do not add up to a positive sum.
    if (matrix(0, 0) > kRelativePivot * sumsMatrix[0] && std::isfinite(secondMember(0)))
        return secondMember(0) / matrix(0, 0);
    return sumsSecond[0] / sumsMatrix[0];
}

/// Adds `sign` times the sub-array `cell` of `incoming` (sub-arrays of `length`) to `window`.
inline void addCellSlice(std::vector<double>& window, const double* incoming, Eigen::Index length, int cell,
                         double sign) {
    const double* slice = incoming + static_cast<Eigen::Index>(cell) * length;
    double* sums = window.data();
    if (sign > 0.)
        for (Eigen::Index i = 0; i < length; ++i) sums[i] += slice[i];
    else
        for (Eigen::Index i = 0; i < length; ++i) sums[i] -= slice[i];
}

/// Level `Level` of the sweep: slides the window of every grid point of axis
/// `Level` over the incoming sums (cells of axes Level..d), then runs the next
/// level on the window sums, or fits at the last level. `parentIndex` is the
/// flat index of the grid point of axes 1..Level-1.
template <int Dim, int Level>
void gridKernelSweepDim(GridKernelSweepState<Dim>& state, const double* incomingMatrix, const double* incomingSecond,
                        Eigen::Index parentIndex) {
    constexpr int axis = Level - 1;
    const Eigen::ArrayXd& mesh = *state.mesh[axis];
    const Eigen::ArrayXd& halfWidth = *state.bandwidth[axis];
    const Eigen::ArrayXi& start = *state.windowStart[axis];
    const Eigen::ArrayXi& end = *state.windowEnd[axis];
    std::vector<double>& windowMatrix = state.windowMatrix[axis];
    std::vector<double>& windowSecond = state.windowSecond[axis];
    const Eigen::Index lengthMatrix = state.sliceMatrix[Level];
    const Eigen::Index lengthSecond = state.sliceSecond[Level];
    std::fill(windowMatrix.begin(), windowMatrix.end(), 0.);
    std::fill(windowSecond.begin(), windowSecond.end(), 0.);
    const auto add = [&](int cell, double sign) {
        addCellSlice(windowMatrix, incomingMatrix, lengthMatrix, cell, sign);
        addCellSlice(windowSecond, incomingSecond, lengthSecond, cell, sign);
    };
    int entering = 0, leaving = 0;
    const Eigen::Index nbPoints = mesh.size();
    for (Eigen::Index t = 0; t < nbPoints; ++t) {
        const double z = mesh(t);
        const double w = halfWidth(t);
        state.coordinate[axis] = z;
        if (w > 0.) {
            const double scale = Dim * w * w;
            state.kernel[0][axis] = 0.75 * (1. / Dim - z * z / scale);
            state.kernel[1][axis] = 0.75 * 2. * z / scale;
            state.kernel[2][axis] = 0.75 * (-1.) / scale;
        } else {
            // A zero half-width has no particle strictly inside: a flat weight
            // keeps the fit finite should its window hold any.
            state.kernel[0][axis] = 0.75 / Dim;
            state.kernel[1][axis] = 0.;
            state.kernel[2][axis] = 0.;
        }
        while (entering < end(t)) add(entering++, 1.);
        while (leaving < start(t)) add(leaving++, -1.);
        // Windows that move back (edges out of order) are followed both ways.
        while (entering > end(t)) add(--entering, -1.);
        while (leaving > start(t)) add(--leaving, 1.);
        const Eigen::Index index = parentIndex * nbPoints + t;
        if constexpr (Level < Dim)
            gridKernelSweepDim<Dim, Level + 1>(state, windowMatrix.data(), windowSecond.data(), index);
        else
            state.gridValues[index] = gridKernelFit<Dim>(state);
    }
}

} // namespace detail

template <int Dim>
void gridKernelSecondMemberMonomialsDim(std::vector<MonomialPair>& list, SecondMemberIndexTable& table) {
    constexpr std::int64_t d = Dim;
    list.push_back(MonomialPair{});
    for (std::int64_t i = 1; i <= d; ++i)
        for (std::int64_t e = 1; e <= 3; ++e) list.push_back(MonomialPair{{{{0, 0}, {i, e}}}});
    for (std::int64_t i = 1; i <= d; ++i)
        for (std::int64_t j = i + 1; j <= d; ++j) {
            list.push_back(MonomialPair{{{{i, 1}, {j, 1}}}});
            list.push_back(MonomialPair{{{{i, 2}, {j, 1}}}});
            list.push_back(MonomialPair{{{{i, 1}, {j, 2}}}});
        }
    constexpr int nbTerms = 2 * Dim + 1;
    table.assign(static_cast<std::size_t>((Dim + 1) * nbTerms), 0);
    for (int a = 0; a <= Dim; ++a)
        for (int q = 0; q < nbTerms; ++q)
            table[a * nbTerms + q] = detail::monomialPosition(
                list, MonomialPair::canonical(detail::kernelBasisFactor(a), detail::kernelTermFactor(q, Dim)));
}

template <int Dim>
void gridKernelMatrixMonomialsDim(std::vector<MonomialTriple>& list, MatrixIndexTable& table) {
    constexpr std::int64_t d = Dim;
    list.push_back(MonomialTriple{});
    for (std::int64_t i = 1; i <= d; ++i)
        for (std::int64_t e = 1; e <= 4; ++e) list.push_back(MonomialTriple{{{{0, 0}, {0, 0}, {i, e}}}});
    for (std::int64_t i = 1; i <= d; ++i)
        for (std::int64_t j = i + 1; j <= d; ++j)
            for (std::int64_t l = 1; l <= 3; ++l)
                for (std::int64_t m = 1; m <= 4 - l; ++m) list.push_back(MonomialTriple{{{{0, 0}, {i, l}, {j, m}}}});
    for (std::int64_t i = 1; i <= d; ++i)
        for (std::int64_t j = i + 1; j <= d; ++j)
            for (std::int64_t k = j + 1; k <= d; ++k)
                for (std::int64_t l = 1; l <= 2; ++l)
                    for (std::int64_t m = 1; m <= 3 - l; ++m)
                        for (std::int64_t e = 1; e <= 4 - l - m; ++e)
                            list.push_back(MonomialTriple{{{{i, l}, {j, m}, {k, e}}}});
    constexpr int nbBasis = Dim + 1;
    constexpr int nbTerms = 2 * Dim + 1;
    table.assign(static_cast<std::size_t>(nbBasis * nbBasis * nbTerms), 0);
    for (int a = 0; a < nbBasis; ++a)
        for (int b = 0; b < nbBasis; ++b)
            for (int q = 0; q < nbTerms; ++q)
                table[(a * nbBasis + b) * nbTerms + q] = detail::monomialPosition(
                    list, MonomialTriple::canonical(detail::kernelBasisFactor(a), detail::kernelBasisFactor(b),
                                                    detail::kernelTermFactor(q, Dim)));
}

namespace detail {

/// Number of cells of every axis and of the whole grid of cells.
template <int Dim>
Eigen::Index countCells(const KernelArrayVector& cellBounds, std::array<Eigen::Index, Dim>& nbCells) {
    Eigen::Index nbAllCells = 1;
    for (int j = 0; j < Dim; ++j) {
        nbCells[j] = cellBounds[j]->size() - 1;
        nbAllCells *= nbCells[j];
    }
    return nbAllCells;
}

/// Flat cell of a particle, row-major over the axes.
template <int Dim>
Eigen::Index flatCell(const Eigen::ArrayXXi& cellOfParticles, Eigen::Index is, const std::array<Eigen::Index, Dim>& nbCells) {
    Eigen::Index cell = 0;
    for (int j = 0; j < Dim; ++j) cell = cell * nbCells[j] + cellOfParticles(is, j);
    return cell;
}

/// Fills the powers 1 to 4 of the coordinates of one particle (entry e x (d+1) + j).
template <int Dim>
void fillPowers(const Eigen::ArrayXXd& particles, Eigen::Index is, std::array<double, 5 * (Dim + 1)>& power) {
    constexpr int nbBasis = Dim + 1;
    for (int j = 0; j < Dim; ++j) {
        const double x = particles(is, j);
        const double x2 = x * x;
        const double x3 = x2 * x;
        power[nbBasis + j + 1] = x;
        power[2 * nbBasis + j + 1] = x2;
        power[3 * nbBasis + j + 1] = x3;
        power[4 * nbBasis + j + 1] = x3 * x;
    }
}

} // namespace detail

template <int Dim>
std::vector<double> gridKernelMatrixCellSumsDim(const Eigen::ArrayXXd& particles, const KernelArrayVector& cellBounds,
                                                const Eigen::ArrayXXi& cellOfParticles) {
    using Tables = detail::GridKernelTables<Dim>;
    const Tables& tables = Tables::get();
    const Eigen::Index nbMatrix = static_cast<Eigen::Index>(tables.matrixList.size());
    std::array<Eigen::Index, Dim> nbCells{};
    const Eigen::Index nbAllCells = detail::countCells<Dim>(cellBounds, nbCells);
    std::vector<double> cellMatrix(static_cast<std::size_t>(nbAllCells * nbMatrix), 0.);
    const int* factor0 = tables.matrixPower[0].data();
    const int* factor1 = tables.matrixPower[1].data();
    const int* factor2 = tables.matrixPower[2].data();
    // Each part of the cells is summed by one turn that walks every particle
    // in simulation order and adds those of its cells: every cell is summed
    // in the order of one pass over the simulations, with its bits.
    const Eigen::Index nbSimul = particles.rows();
    // Left uninitialised: the parallel pass below touches the pages first.
    const std::unique_ptr<Eigen::Index[]> flat(new Eigen::Index[static_cast<std::size_t>(nbSimul)]);
    constexpr Eigen::Index kBlock = 1 << 15;
    parallelFor((nbSimul + kBlock - 1) / kBlock, 0, [&](int, Eigen::Index block) {
        const Eigen::Index last = std::min(nbSimul, (block + 1) * kBlock);
        for (Eigen::Index is = block * kBlock; is < last; ++is) flat[is] = detail::flatCell<Dim>(cellOfParticles, is, nbCells);
    });
    const int nbParts = teamSize();
    parallelFor(nbParts, 0, [&](int, int part) {
        const Eigen::Index firstCell = nbAllCells * part / nbParts;
        const Eigen::Index endCell = nbAllCells * (part + 1) / nbParts;
        std::array<double, 5 * (Dim + 1)> power{};
        for (int e = 0; e < 5; ++e) power[e * (Dim + 1)] = 1.;
        for (Eigen::Index is = 0; is < nbSimul; ++is) {
            const Eigen::Index cell = flat[is];
            if (cell < firstCell || cell >= endCell) continue;
            detail::fillPowers<Dim>(particles, is, power);
            double* sums = cellMatrix.data() + cell * nbMatrix;
            for (Eigen::Index m = 0; m < nbMatrix; ++m)
                sums[m] += power[factor0[m]] * power[factor1[m]] * power[factor2[m]];
        }
    });
    return cellMatrix;
}

template <int Dim>
Eigen::ArrayXd gridKernelRegressionDim(const Eigen::ArrayXXd& particles, const Eigen::ArrayXd& values,
                                       const KernelArrayVector& mesh, const KernelArrayVector& bandwidth,
                                       const KernelArrayVector& cellBounds, const Eigen::ArrayXXi& cellOfParticles,
                                       const KernelIntArrayVector& windowStart, const KernelIntArrayVector& windowEnd,
                                       const double& diagonal, const std::vector<double>* matrixCellSums) {
    using Tables = detail::GridKernelTables<Dim>;
    constexpr int nbBasis = Tables::kNbBasis;
    const Tables& tables = Tables::get();
    const Eigen::Index nbMatrix = static_cast<Eigen::Index>(tables.matrixList.size());
    const Eigen::Index nbSecond = static_cast<Eigen::Index>(tables.secondList.size());
    std::array<Eigen::Index, Dim> nbCells{};
    const Eigen::Index nbAllCells = detail::countCells<Dim>(cellBounds, nbCells);
    Eigen::Index nbGridPoints = 1;
    for (int j = 0; j < Dim; ++j) nbGridPoints *= mesh[j]->size();

    // The matrix monomials depend on the particles alone: a regressor sums
    // them once at its set-up. The values times the second-member monomials
    // take one pass over the particles.
    std::vector<double> ownMatrix;
    if (matrixCellSums == nullptr) {
        ownMatrix = gridKernelMatrixCellSumsDim<Dim>(particles, cellBounds, cellOfParticles);
        matrixCellSums = &ownMatrix;
    }
    const std::vector<double>& cellMatrix = *matrixCellSums;
    std::vector<double> cellSecond(static_cast<std::size_t>(nbAllCells * nbSecond), 0.);
    std::array<double, 5 * nbBasis> power{};
    for (int e = 0; e < 5; ++e) power[e * nbBasis] = 1.;
    const int* secondPower0 = tables.secondPower[0].data();
    const int* secondPower1 = tables.secondPower[1].data();
    for (Eigen::Index is = 0; is < particles.rows(); ++is) {
        detail::fillPowers<Dim>(particles, is, power);
        double* sumsSecond = cellSecond.data() + detail::flatCell<Dim>(cellOfParticles, is, nbCells) * nbSecond;
        const double y = values(is);
        for (Eigen::Index p = 0; p < nbSecond; ++p)
            sumsSecond[p] += power[secondPower0[p]] * power[secondPower1[p]] * y;
    }

    Eigen::ArrayXd gridValues(nbGridPoints);
    detail::GridKernelSweepState<Dim> state{mesh, bandwidth, windowStart, windowEnd, tables, diagonal,
                                            gridValues.data()};
    state.sliceMatrix[Dim] = nbMatrix;
    state.sliceSecond[Dim] = nbSecond;
    for (int level = Dim - 1; level >= 1; --level) {
        state.sliceMatrix[level] = state.sliceMatrix[level + 1] * nbCells[level];
        state.sliceSecond[level] = state.sliceSecond[level + 1] * nbCells[level];
    }
    for (int level = 1; level <= Dim; ++level) {
        state.windowMatrix[level - 1].resize(static_cast<std::size_t>(state.sliceMatrix[level]));
        state.windowSecond[level - 1].resize(static_cast<std::size_t>(state.sliceSecond[level]));
    }
    detail::gridKernelSweepDim<Dim, 1>(state, cellMatrix.data(), cellSecond.data(), 0);
    return gridValues;
}

#define MURVEX_GRID_KERNEL_SUMMATION_INSTANTIATE(DIM)                                                                \
    template void gridKernelSecondMemberMonomialsDim<DIM>(std::vector<MonomialPair>&, SecondMemberIndexTable&);    \
    template void gridKernelMatrixMonomialsDim<DIM>(std::vector<MonomialTriple>&, MatrixIndexTable&);               \
    template Eigen::ArrayXd gridKernelRegressionDim<DIM>(                                                            \
        const Eigen::ArrayXXd&, const Eigen::ArrayXd&, const KernelArrayVector&, const KernelArrayVector&,           \
        const KernelArrayVector&, const Eigen::ArrayXXi&, const KernelIntArrayVector&, const KernelIntArrayVector&,  \
        const double&, const std::vector<double>*);                                                                  \
    template std::vector<double> gridKernelMatrixCellSumsDim<DIM>(const Eigen::ArrayXXd&, const KernelArrayVector&, \
                                                                  const Eigen::ArrayXXi&);

} // namespace Murvex
