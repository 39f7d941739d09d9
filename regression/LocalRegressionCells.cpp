#include "regression/LocalRegressionCells.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Murvex {

namespace {

// Index of the mesh holding x: the smallest l with x <= mesh[l + 1], the last
// mesh beyond the last point. The mesh points increase, so l is the number of
// inner points below x; a coordinate that does not compare (NaN) counts none
// and stays in mesh 0.
inline int meshIndex(double x, const double* mesh, int nbMesh) {
    int l = 0;
    for (int j = 1; j < nbMesh; ++j)
        l += x > mesh[j];
    return l;
}

// Cell of a point on the one-dimensional meshes; when `phi` is given it also
// receives the local basis of the point in that cell.
int cellOfPoint(const Eigen::ArrayXd& point, const Mesh1DVector& mesh1D, double* phi) {
    int cell = 0;
    int multiplier = 1;
    if (phi)
        phi[0] = 1.;
    for (size_t id = 0; id < mesh1D.size(); ++id) {
        const Eigen::ArrayXd& mesh = *mesh1D[id];
        const int nbMesh = static_cast<int>(mesh.size()) - 1;
        const int l = meshIndex(point(id), mesh.data(), nbMesh);
        cell += l * multiplier;
        multiplier *= nbMesh;
        if (phi)
            phi[id + 1] = localCoordinate(point(id), mesh(l), mesh(l + 1));
    }
    return cell;
}

inline int basisSize(const Eigen::ArrayXXd& cellMatrices) {
    return static_cast<int>(std::lround(std::sqrt(static_cast<double>(cellMatrices.rows()))));
}

// A marked cell has a zeroed factor; an accepted pivot is above the threshold.
inline bool isMarked(const Eigen::ArrayXXd& factorDiagonal, int cell) { return !(factorDiagonal(0, cell) != 0.); }

// Forward and backward substitution with the factor of one cell; b and x may
// be strided (rows of a table).
void substitute(const double* factor, const double* diag, int p, const double* b, Eigen::Index bStride, double* x,
                Eigen::Index xStride, double* work) {
    for (int i = 0; i < p; ++i) {
        double sum = b[i * bStride];
        for (int k = 0; k < i; ++k)
            sum -= factor[i + k * p] * work[k];
        work[i] = sum / diag[i];
    }
    for (int i = p - 1; i >= 0; --i) {
        double sum = work[i];
        for (int k = i + 1; k < p; ++k)
            sum -= factor[k + i * p] * x[k * xStride];
        x[i * xStride] = sum / diag[i];
    }
}

// Lower bound and inverse width of every cell and dimension, d x C, so that
// the per-particle loops multiply instead of dividing.
struct CellScales {
    explicit CellScales(const CellBounds& bounds)
        : low(bounds.rows(), bounds.cols()), scale(bounds.rows(), bounds.cols()) {
        for (Eigen::Index c = 0; c < bounds.cols(); ++c)
            for (Eigen::Index id = 0; id < bounds.rows(); ++id) {
                low(id, c) = bounds(id, c)[0];
                scale(id, c) = cellInverseWidth(bounds(id, c)[0], bounds(id, c)[1]);
            }
    }
    Eigen::ArrayXXd low;
    Eigen::ArrayXXd scale;
};

// The per-particle kernels are written once over the dimension; Dim > 0 fixes
// it at compile time (1 to 3, the usual cases, fully unrolled), Dim = 0 reads
// it at run time.
template <int Dim>
inline void fillLocalBasis(const double* x, const double* low, const double* scale, int nbDim, double* phi) {
    const int d = Dim > 0 ? Dim : nbDim;
    phi[0] = 1.;
    for (int id = 0; id < d; ++id)
        phi[id + 1] = (x[id] - low[id]) * scale[id];
}

// Calls visit(is, c, phi) for every simulation in order, with c its cell and
// phi its local basis in that cell (d + 1 entries).
template <int Dim, class Visit>
inline void forEachLocalBasis(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                              const CellScales& scales, Visit&& visit) {
    const int d = Dim > 0 ? Dim : static_cast<int>(particles.rows());
    std::vector<double> work(d + 1);
    double* phi = work.data();
    for (Eigen::Index is = 0; is < particles.cols(); ++is) {
        const Eigen::Index c = simToCell(is);
        fillLocalBasis<Dim>(particles.data() + is * d, scales.low.data() + c * d, scales.scale.data() + c * d, d, phi);
        visit(is, c, static_cast<const double*>(phi));
    }
}

template <int Dim>
void accumulateCellMatrices(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                            const CellScales& scales, Eigen::ArrayXXd& matrices) {
    const int p = (Dim > 0 ? Dim : static_cast<int>(particles.rows())) + 1;
    forEachLocalBasis<Dim>(particles, simToCell, scales, [&](Eigen::Index, Eigen::Index c, const double* phi) {
        double* matrix = matrices.data() + c * p * p;
        for (int t = 0; t < p; ++t)
            for (int r = 0; r <= t; ++r)
                matrix[r + t * p] += phi[r] * phi[t];
    });
}

template <int Dim>
void accumulateSecondMembers(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                             const CellScales& scales, const Eigen::Ref<const Eigen::ArrayXXd>& values,
                             Eigen::ArrayXXd& secondMembers) {
    const int p = (Dim > 0 ? Dim : static_cast<int>(particles.rows())) + 1;
    const Eigen::Index nbFunction = values.rows();
    forEachLocalBasis<Dim>(particles, simToCell, scales, [&](Eigen::Index is, Eigen::Index c, const double* phi) {
        const double* value = values.data() + is * values.outerStride();
        double* block = secondMembers.data() + c * p * nbFunction;
        if (nbFunction == 1) {
            for (int k = 0; k < p; ++k)
                block[k] += value[0] * phi[k];
            return;
        }
        for (int k = 0; k < p; ++k) {
            double* column = block + k * nbFunction;
            const double phiK = phi[k];
            for (Eigen::Index j = 0; j < nbFunction; ++j)
                column[j] += value[j] * phiK;
        }
    });
}

template <int Dim>
void evaluateOnCells(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell, const CellScales& scales,
                     const Eigen::Ref<const Eigen::ArrayXXd>& coefficients, double* result) {
    const int p = (Dim > 0 ? Dim : static_cast<int>(particles.rows())) + 1;
    const Eigen::Index nbFunction = coefficients.rows();
    const Eigen::Index stride = coefficients.outerStride();
    forEachLocalBasis<Dim>(particles, simToCell, scales, [&](Eigen::Index is, Eigen::Index c, const double* phi) {
        const double* block = coefficients.data() + c * p * stride;
        double* out = result + is * nbFunction;
        for (Eigen::Index j = 0; j < nbFunction; ++j) {
            double sum = block[j];
            for (int k = 1; k < p; ++k)
                sum += block[j + k * stride] * phi[k];
            out[j] = sum;
        }
    });
}

// Runs kernel(std::integral_constant<int, Dim>()) with the dimension fixed at
// compile time when it is 1, 2 or 3, Dim = 0 otherwise.
template <class Kernel>
void dispatchOnDimension(Eigen::Index nbDim, Kernel&& kernel) {
    switch (nbDim) {
    case 1:
        kernel(std::integral_constant<int, 1>());
        break;
    case 2:
        kernel(std::integral_constant<int, 2>());
        break;
    case 3:
        kernel(std::integral_constant<int, 3>());
        break;
    default:
        kernel(std::integral_constant<int, 0>());
    }
}

// Puts the order statistics of the given 0-based positions (sorted, in
// [first, last)) at those positions of the scratch range: select the middle
// position, then each side recursively, so that every level of the recursion
// runs over the range once.
void selectPositions(std::vector<double>& scratch, size_t first, size_t last, const int* position, int nbPosition) {
    if (nbPosition == 0)
        return;
    const int middle = nbPosition / 2;
    const size_t at = static_cast<size_t>(position[middle]);
    std::nth_element(scratch.begin() + first, scratch.begin() + at, scratch.begin() + last);
    selectPositions(scratch, first, at, position, middle);
    selectPositions(scratch, at + 1, last, position + middle + 1, nbPosition - middle - 1);
}

// An unsigned key with the order of the doubles (-0 just below +0).
inline std::uint64_t orderedKey(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

// Below this size the recursive selection is as fast as the histogram.
constexpr size_t kHistogramSelectionSize = 1 << 15;
constexpr int kHistogramShift = 48; // 2^16 bins: sign, exponent and 4 mantissa bits

// Order statistics of `values` at the given 0-based positions (sorted,
// distinct). Large arrays are first binned on the leading bits of their
// ordered keys: one pass counts the bins, a second copies only the bins that
// hold a wanted position, and the selection runs inside those few bins. The
// results are the exact order statistics, as a full selection gives them.
std::vector<double> orderStatistics(std::vector<double>& values, const std::vector<int>& positions) {
    std::vector<double> result(positions.size());
    if (positions.empty())
        return result;
    if (values.size() < kHistogramSelectionSize) {
        selectPositions(values, 0, values.size(), positions.data(), static_cast<int>(positions.size()));
        for (size_t j = 0; j < positions.size(); ++j)
            result[j] = values[positions[j]];
        return result;
    }
    const size_t nbBin = size_t(1) << (64 - kHistogramShift);
    std::vector<int> start(nbBin + 1, 0);
    for (double x : values)
        ++start[(orderedKey(x) >> kHistogramShift) + 1];
    for (size_t b = 0; b < nbBin; ++b)
        start[b + 1] += start[b];
    // Bin of every position: start[bin] <= position < start[bin + 1].
    std::vector<int> binOfPosition(positions.size());
    std::vector<int> bucketOfBin(nbBin, -1);
    std::vector<std::vector<double>> buckets;
    for (size_t j = 0; j < positions.size(); ++j) {
        const auto above = std::upper_bound(start.begin(), start.end(), positions[j]);
        const int bin = static_cast<int>(above - start.begin()) - 1;
        binOfPosition[j] = bin;
        if (bucketOfBin[bin] < 0) {
            bucketOfBin[bin] = static_cast<int>(buckets.size());
            buckets.emplace_back();
            buckets.back().reserve(start[bin + 1] - start[bin]);
        }
    }
    for (double x : values) {
        const int bucket = bucketOfBin[orderedKey(x) >> kHistogramShift];
        if (bucket >= 0)
            buckets[bucket].push_back(x);
    }
    for (size_t j = 0; j < positions.size(); ++j) {
        std::vector<double>& bucket = buckets[bucketOfBin[binOfPosition[j]]];
        const auto at = bucket.begin() + (positions[j] - start[binOfPosition[j]]);
        std::nth_element(bucket.begin(), at, bucket.end());
        result[j] = *at;
    }
    return result;
}

} // namespace

void buildMeshAndSimToCell(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& nbMesh, Eigen::ArrayXi& simToCell,
                           CellBounds& cellBounds, Mesh1DVector& mesh1D) {
    const int nbDim = static_cast<int>(nbMesh.size());
    const int nbSimul = static_cast<int>(particles.cols());
    const int nbCell = nbMesh.prod();
    cellBounds.resize(nbDim, nbCell);
    mesh1D.resize(nbDim);
    simToCell.setZero(nbSimul);
    std::vector<double> scratch(nbSimul);
    std::vector<double> index(nbSimul);
    int multiplier = 1;
    for (int id = 0; id < nbDim; ++id) {
        const int nbMeshDim = nbMesh(id);
        auto mesh = std::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Zero(nbMeshDim + 1));
        if (nbSimul > 0) {
            for (int is = 0; is < nbSimul; ++is)
                scratch[is] = particles(id, is);
            const auto extremes = std::minmax_element(scratch.begin(), scratch.end());
            (*mesh)(0) = *extremes.first;
            (*mesh)(nbMeshDim) = *extremes.second;
            const int share = nbSimul / nbMeshDim;
            // The rank is clamped so that fewer particles than meshes select
            // nothing outside the scratch vector.
            std::vector<int> positions;
            positions.reserve(nbMeshDim);
            for (int j = 1; j < nbMeshDim; ++j) {
                const int position = std::min(std::max(j * share, 1), nbSimul) - 1;
                if (positions.empty() || position > positions.back())
                    positions.push_back(position);
            }
            const std::vector<double> statistics = orderStatistics(scratch, positions);
            for (int j = 1, k = 0; j < nbMeshDim; ++j) {
                const int position = std::min(std::max(j * share, 1), nbSimul) - 1;
                while (positions[k] < position)
                    ++k;
                (*mesh)(j) = statistics[k];
            }
        }
        // Mesh index of every particle as the number of inner mesh points
        // below it (see meshIndex), counted point by point over a contiguous
        // copy of the coordinates so that the comparisons vectorise.
        for (int is = 0; is < nbSimul; ++is)
            scratch[is] = particles(id, is);
        std::fill(index.begin(), index.end(), 0.);
        for (int j = 1; j < nbMeshDim; ++j) {
            const double meshPoint = (*mesh)(j);
            for (int is = 0; is < nbSimul; ++is)
                index[is] += scratch[is] > meshPoint ? 1. : 0.;
        }
        for (int is = 0; is < nbSimul; ++is)
            simToCell(is) += static_cast<int>(index[is]) * multiplier;
        multiplier *= nbMeshDim;
        mesh1D[id] = mesh;
    }
    const int divisor = nbDim > 1 ? nbMesh.head(nbDim - 1).prod() : 1;
    for (int c = 0; c < nbCell; ++c) {
        const Eigen::ArrayXi indices = meshIndicesOfCell(nbMesh, divisor, c);
        for (int id = 0; id < nbDim; ++id)
            cellBounds(id, c) = {(*mesh1D[id])(indices(id)), (*mesh1D[id])(indices(id) + 1)};
    }
}

Eigen::ArrayXi meshIndicesOfCell(const Eigen::ArrayXi& nbMesh, int divisor, int cell) {
    const int nbDim = static_cast<int>(nbMesh.size());
    Eigen::ArrayXi indices(nbDim);
    if (nbDim == 0)
        return indices;
    int rest = cell;
    int q = divisor;
    for (int id = nbDim - 1; id >= 1; --id) {
        indices(id) = rest / q;
        rest -= q * indices(id);
        q /= nbMesh(id - 1);
    }
    indices(0) = rest / q;
    return indices;
}

Eigen::ArrayXd countSimulationsPerCell(const Eigen::ArrayXi& simToCell, int nbCell) {
    Eigen::ArrayXd share = Eigen::ArrayXd::Zero(nbCell);
    for (Eigen::Index is = 0; is < simToCell.size(); ++is)
        share(simToCell(is)) += 1.;
    for (int c = 0; c < nbCell; ++c)
        if (share(c) == 0.)
            share(c) = 1.;
    if (simToCell.size() > 0)
        share /= static_cast<double>(simToCell.size());
    return share;
}

Eigen::ArrayXXd sumValuesPerCell(const Eigen::ArrayXi& simToCell, int nbCell,
                                 const Eigen::Ref<const Eigen::ArrayXXd>& values) {
    Eigen::ArrayXXd sums = Eigen::ArrayXXd::Zero(values.rows(), nbCell);
    for (Eigen::Index is = 0; is < simToCell.size(); ++is)
        sums.col(simToCell(is)) += values.col(is);
    if (simToCell.size() > 0)
        sums /= static_cast<double>(simToCell.size());
    return sums;
}

Eigen::ArrayXXd cellValuesAtParticles(const Eigen::ArrayXi& simToCell,
                                      const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) {
    Eigen::ArrayXXd result(coefficients.rows(), simToCell.size());
    for (Eigen::Index is = 0; is < simToCell.size(); ++is)
        result.col(is) = coefficients.col(simToCell(is));
    return result;
}

Eigen::ArrayXd cellValuesAtPoint(const Eigen::ArrayXd& point, const Mesh1DVector& mesh1D,
                                 const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) {
    return coefficients.col(cellOfPoint(point, mesh1D, nullptr));
}

double applyCellInterpolator(const Eigen::ArrayXd& point, const Eigen::ArrayXd& stockPoint,
                             const InterpolatorVector& interpolators, const Mesh1DVector& mesh1D) {
    return interpolators[cellOfPoint(point, mesh1D, nullptr)]->apply(stockPoint);
}

Eigen::ArrayXXd buildCellMatrices(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                  const CellBounds& cellBounds) {
    const Eigen::Index p = particles.rows() + 1;
    Eigen::ArrayXXd matrices = Eigen::ArrayXXd::Zero(p * p, cellBounds.cols());
    const CellScales scales(cellBounds);
    dispatchOnDimension(particles.rows(), [&](auto dim) {
        accumulateCellMatrices<decltype(dim)::value>(particles, simToCell, scales, matrices);
    });
    if (particles.cols() > 0)
        matrices /= static_cast<double>(particles.cols());
    return matrices;
}

void choleskyOfCellMatrices(Eigen::ArrayXXd& cellMatrices, Eigen::ArrayXXd& factorDiagonal,
                            Eigen::Array<bool, Eigen::Dynamic, 1>& singular) {
    const int p = basisSize(cellMatrices);
    const Eigen::Index nbCell = cellMatrices.cols();
    factorDiagonal.resize(p, nbCell);
    singular.resize(nbCell);
    for (Eigen::Index c = 0; c < nbCell; ++c) {
        double* a = cellMatrices.data() + c * p * p;
        double* diag = factorDiagonal.data() + c * p;
        singular(c) = false;
        for (int j = 0; j < p; ++j) {
            double pivot = a[j + j * p];
            for (int k = 0; k < j; ++k)
                pivot -= a[j + k * p] * a[j + k * p];
            if (pivot <= kCellPivotThreshold) {
                singular(c) = true;
                break;
            }
            diag[j] = std::sqrt(pivot);
            for (int m = j + 1; m < p; ++m) {
                double sum = a[j + m * p];
                for (int k = 0; k < j; ++k)
                    sum -= a[m + k * p] * a[j + k * p];
                a[m + j * p] = sum / diag[j];
            }
        }
        if (singular(c)) {
            // A partial factor would be read by the solves; zeroing it marks
            // the cell for the generalized inverse and leaves no stale value.
            for (int j = 0; j < p; ++j) {
                diag[j] = 0.;
                for (int m = j + 1; m < p; ++m)
                    a[m + j * p] = 0.;
            }
        }
    }
}

std::shared_ptr<Eigen::ArrayXXd> generalizedInverseOfCellMatrix(const Eigen::ArrayXXd& cellMatrices, int cell) {
    const int p = basisSize(cellMatrices);
    const double* a = cellMatrices.data() + static_cast<Eigen::Index>(cell) * p * p;
    // Rank-revealing Cholesky: columns whose pivot is at or below the
    // threshold are discarded, the next row rewrites the same column.
    Eigen::MatrixXd factor = Eigen::MatrixXd::Zero(p, p);
    int rank = 0;
    for (int k = 0; k < p; ++k) {
        for (int l = k; l < p; ++l) {
            double sum = a[k + l * p];
            for (int m = 0; m < rank; ++m)
                sum -= factor(l, m) * factor(k, m);
            factor(l, rank) = sum;
        }
        if (factor(k, rank) > kCellPivotThreshold) {
            factor(k, rank) = std::sqrt(factor(k, rank));
            for (int l = k + 1; l < p; ++l)
                factor(l, rank) /= factor(k, rank);
            ++rank;
        }
    }
    if (rank == 0)
        return nullptr;
    // Full-rank Cholesky construction of the Moore-Penrose inverse
    // (Courrieu 2005, "Fast computation of Moore-Penrose inverse matrices").
    const Eigen::MatrixXd lr = factor.leftCols(rank);
    const Eigen::MatrixXd m = (lr.transpose() * lr).partialPivLu().inverse();
    return std::make_shared<Eigen::ArrayXXd>((lr * m * m * lr.transpose()).array());
}

Eigen::ArrayXXd buildCellSecondMembers(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                       const CellBounds& cellBounds, const Eigen::Ref<const Eigen::ArrayXXd>& values) {
    const Eigen::Index p = particles.rows() + 1;
    Eigen::ArrayXXd secondMembers = Eigen::ArrayXXd::Zero(values.rows(), p * cellBounds.cols());
    const CellScales scales(cellBounds);
    dispatchOnDimension(particles.rows(), [&](auto dim) {
        accumulateSecondMembers<decltype(dim)::value>(particles, simToCell, scales, values, secondMembers);
    });
    if (particles.cols() > 0)
        secondMembers /= static_cast<double>(particles.cols());
    return secondMembers;
}

Eigen::ArrayXXd buildOneCellSecondMember(const Eigen::ArrayXXd& particles, const std::vector<int>& simulations,
                                         const OneCellBounds& bounds, const Eigen::ArrayXXd& values) {
    const int nbDim = static_cast<int>(particles.rows());
    const int p = nbDim + 1;
    Eigen::ArrayXXd secondMember = Eigen::ArrayXXd::Zero(values.rows(), p);
    Eigen::ArrayXd phi(p);
    phi(0) = 1.;
    for (size_t i = 0; i < simulations.size(); ++i) {
        const Eigen::Index is = simulations[i];
        for (int id = 0; id < nbDim; ++id)
            phi(id + 1) = localCoordinate(particles(id, is), bounds(id)[0], bounds(id)[1]);
        for (int k = 0; k < p; ++k)
            secondMember.col(k) += values.col(i) * phi(k);
    }
    return secondMember;
}

Eigen::ArrayXXd solveCellSystemsMultiple(const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal,
                                         const Eigen::ArrayXXd& secondMembers) {
    const int p = basisSize(cellMatrices);
    const Eigen::Index nbCell = cellMatrices.cols();
    const Eigen::Index nbFunction = secondMembers.rows();
    Eigen::ArrayXXd coefficients(nbFunction, secondMembers.cols());
    std::vector<double> work(p);
    for (Eigen::Index c = 0; c < nbCell; ++c) {
        const Eigen::Index first = c * p;
        if (isMarked(factorDiagonal, static_cast<int>(c))) {
            const std::shared_ptr<Eigen::ArrayXXd> inverse =
                generalizedInverseOfCellMatrix(cellMatrices, static_cast<int>(c));
            if (inverse)
                coefficients.middleCols(first, p) =
                    (secondMembers.middleCols(first, p).matrix() * inverse->matrix().transpose()).array();
            else
                coefficients.middleCols(first, p).setZero();
            continue;
        }
        const double* factor = cellMatrices.data() + c * p * p;
        const double* diag = factorDiagonal.data() + c * p;
        for (Eigen::Index j = 0; j < nbFunction; ++j)
            substitute(factor, diag, p, secondMembers.data() + first * nbFunction + j, nbFunction,
                       coefficients.data() + first * nbFunction + j, nbFunction, work.data());
    }
    return coefficients;
}

Eigen::ArrayXd solveCellSystems(const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal,
                                const Eigen::ArrayXd& secondMember) {
    return solveCellSystemsMultiple(cellMatrices, factorDiagonal, secondMember.transpose()).row(0).transpose();
}

void substituteInCell(const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal, Eigen::Index cell,
                      const double* b, Eigen::Index bStride, double* x, Eigen::Index xStride, double* work) {
    const int p = basisSize(cellMatrices);
    substitute(cellMatrices.data() + cell * p * p, factorDiagonal.data() + cell * p, p, b, bStride, x, xStride, work);
}

Eigen::ArrayXd solveOneCellSystem(int cell, const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal,
                                  const Eigen::ArrayXd& secondMember) {
    const int p = basisSize(cellMatrices);
    if (isMarked(factorDiagonal, cell)) {
        const std::shared_ptr<Eigen::ArrayXXd> inverse = generalizedInverseOfCellMatrix(cellMatrices, cell);
        if (!inverse)
            return Eigen::ArrayXd::Zero(p);
        return (inverse->matrix() * secondMember.matrix()).array();
    }
    Eigen::ArrayXd coefficients(p);
    std::vector<double> work(p);
    substitute(cellMatrices.data() + static_cast<Eigen::Index>(cell) * p * p,
               factorDiagonal.data() + static_cast<Eigen::Index>(cell) * p, p, secondMember.data(), 1,
               coefficients.data(), 1, work.data());
    return coefficients;
}

Eigen::ArrayXXd reconstructOnCells(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                   const CellBounds& cellBounds, const Eigen::ArrayXXd& coefficients) {
    Eigen::ArrayXXd result(coefficients.rows(), particles.cols());
    const CellScales scales(cellBounds);
    dispatchOnDimension(particles.rows(), [&](auto dim) {
        evaluateOnCells<decltype(dim)::value>(particles, simToCell, scales, coefficients, result.data());
    });
    return result;
}

Eigen::ArrayXd linearValuesAtSimulations(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                         const CellBounds& cellBounds, const Eigen::ArrayXd& coefficients) {
    Eigen::ArrayXd result(particles.cols());
    const CellScales scales(cellBounds);
    const Eigen::Map<const Eigen::ArrayXXd> row(coefficients.data(), 1, coefficients.size());
    dispatchOnDimension(particles.rows(), [&](auto dim) {
        evaluateOnCells<decltype(dim)::value>(particles, simToCell, scales, row, result.data());
    });
    return result;
}

double linearValueAtSimulation(int isim, const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                               const CellBounds& cellBounds, const Eigen::ArrayXd& coefficients) {
    const int nbDim = static_cast<int>(particles.rows());
    const int p = nbDim + 1;
    const int c = simToCell(isim);
    const double* x = particles.data() + static_cast<Eigen::Index>(isim) * nbDim;
    const std::array<double, 2>* bounds = cellBounds.data() + static_cast<Eigen::Index>(c) * nbDim;
    double sum = coefficients(c * p);
    for (int id = 0; id < nbDim; ++id)
        sum += coefficients(c * p + id + 1) * localCoordinate(x[id], bounds[id][0], bounds[id][1]);
    return sum;
}

Eigen::ArrayXd linearValuesAtPoint(const Eigen::ArrayXd& point, const Mesh1DVector& mesh1D,
                                   const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) {
    const int p = static_cast<int>(mesh1D.size()) + 1;
    Eigen::ArrayXd phi(p);
    const int c = cellOfPoint(point, mesh1D, phi.data());
    Eigen::ArrayXd result = coefficients.col(c * p);
    for (int k = 1; k < p; ++k)
        result += coefficients.col(c * p + k) * phi(k);
    return result;
}

double applyCellInterpolatorsLinear(const Eigen::ArrayXd& point, const Eigen::ArrayXd& stockPoint,
                                    const InterpolatorVector& interpolators, const Mesh1DVector& mesh1D) {
    const int p = static_cast<int>(mesh1D.size()) + 1;
    Eigen::ArrayXd phi(p);
    const int c = cellOfPoint(point, mesh1D, phi.data());
    double sum = interpolators[c * p]->apply(stockPoint);
    for (int k = 1; k < p; ++k)
        sum += interpolators[c * p + k]->apply(stockPoint) * phi(k);
    return sum;
}

Eigen::ArrayXd linearValuesInCell(const Eigen::ArrayXd& point, const OneCellBounds& bounds,
                                  const Eigen::ArrayXXd& coefficients) {
    const int nbDim = static_cast<int>(bounds.size());
    Eigen::ArrayXd result = coefficients.col(0);
    for (int id = 0; id < nbDim; ++id)
        result += coefficients.col(id + 1) * localCoordinate(point(id), bounds(id)[0], bounds(id)[1]);
    return result;
}

} // namespace Murvex
