#include "regression/LocalRegressionCells.h"

#include <algorithm>
#include <cmath>

namespace Murvex {

namespace {

// A zero-width cell (all its particles share one coordinate) gives the local
// coordinate 0 rather than 0/0, so the cell falls to the singular path.
inline double localCoordinate(double x, double low, double high) {
    const double width = high - low;
    return width > 0. ? (x - low) / width : 0.;
}

// phi[0] = 1, phi[k + 1] = local coordinate of x[k] in the cell's bounds.
inline void fillLocalBasis(const double* x, const std::array<double, 2>* bounds, int nbDim, double* phi) {
    phi[0] = 1.;
    for (int id = 0; id < nbDim; ++id)
        phi[id + 1] = localCoordinate(x[id], bounds[id][0], bounds[id][1]);
}

// Index of the mesh holding x: the smallest l with x <= mesh[l + 1], the last
// mesh beyond the last point; a coordinate that does not compare stays in mesh 0.
inline int meshIndex(double x, const Eigen::ArrayXd& mesh) {
    const int nbMesh = static_cast<int>(mesh.size()) - 1;
    int l = 0;
    while (l < nbMesh - 1 && x > mesh(l + 1))
        ++l;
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
        const int l = meshIndex(point(id), mesh);
        cell += l * multiplier;
        multiplier *= static_cast<int>(mesh.size()) - 1;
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
            // Successive selections, each on the tail beyond the previous one.
            // The rank is clamped so that fewer particles than meshes select
            // nothing outside the scratch vector.
            int lastPosition = -1;
            for (int j = 1; j < nbMeshDim; ++j) {
                const int position = std::min(std::max(j * share, 1), nbSimul) - 1;
                if (position > lastPosition) {
                    std::nth_element(scratch.begin() + (lastPosition + 1), scratch.begin() + position, scratch.end());
                    lastPosition = position;
                }
                (*mesh)(j) = scratch[position];
            }
        }
        for (int is = 0; is < nbSimul; ++is)
            simToCell(is) += meshIndex(particles(id, is), *mesh) * multiplier;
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
    return share / static_cast<double>(simToCell.size());
}

Eigen::ArrayXXd sumValuesPerCell(const Eigen::ArrayXi& simToCell, int nbCell, const Eigen::ArrayXXd& values) {
    Eigen::ArrayXXd sums = Eigen::ArrayXXd::Zero(values.rows(), nbCell);
    for (Eigen::Index is = 0; is < simToCell.size(); ++is)
        sums.col(simToCell(is)) += values.col(is);
    return sums / static_cast<double>(simToCell.size());
}

Eigen::ArrayXXd cellValuesAtParticles(const Eigen::ArrayXi& simToCell, const Eigen::ArrayXXd& coefficients) {
    Eigen::ArrayXXd result(coefficients.rows(), simToCell.size());
    for (Eigen::Index is = 0; is < simToCell.size(); ++is)
        result.col(is) = coefficients.col(simToCell(is));
    return result;
}

Eigen::ArrayXd cellValuesAtPoint(const Eigen::ArrayXd& point, const Mesh1DVector& mesh1D,
                                 const Eigen::ArrayXXd& coefficients) {
    return coefficients.col(cellOfPoint(point, mesh1D, nullptr));
}

double applyCellInterpolator(const Eigen::ArrayXd& point, const Eigen::ArrayXd& stockPoint,
                             const InterpolatorVector& interpolators, const Mesh1DVector& mesh1D) {
    return interpolators[cellOfPoint(point, mesh1D, nullptr)]->apply(stockPoint);
}

Eigen::ArrayXXd buildCellMatrices(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                  const CellBounds& cellBounds) {
    const int nbDim = static_cast<int>(particles.rows());
    const int p = nbDim + 1;
    const Eigen::Index nbSimul = particles.cols();
    Eigen::ArrayXXd matrices = Eigen::ArrayXXd::Zero(p * p, cellBounds.cols());
    std::vector<double> phi(p);
    for (Eigen::Index is = 0; is < nbSimul; ++is) {
        const int c = simToCell(is);
        fillLocalBasis(particles.data() + is * nbDim, cellBounds.data() + static_cast<Eigen::Index>(c) * nbDim, nbDim,
                       phi.data());
        double* matrix = matrices.data() + static_cast<Eigen::Index>(c) * p * p;
        for (int t = 0; t < p; ++t)
            for (int r = 0; r <= t; ++r)
                matrix[r + t * p] += phi[r] * phi[t];
    }
    if (nbSimul > 0)
        matrices /= static_cast<double>(nbSimul);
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
                                       const CellBounds& cellBounds, const Eigen::ArrayXXd& values) {
    const int nbDim = static_cast<int>(particles.rows());
    const int p = nbDim + 1;
    const Eigen::Index nbSimul = particles.cols();
    const Eigen::Index nbFunction = values.rows();
    Eigen::ArrayXXd secondMembers = Eigen::ArrayXXd::Zero(nbFunction, p * cellBounds.cols());
    std::vector<double> phi(p);
    for (Eigen::Index is = 0; is < nbSimul; ++is) {
        const int c = simToCell(is);
        fillLocalBasis(particles.data() + is * nbDim, cellBounds.data() + static_cast<Eigen::Index>(c) * nbDim, nbDim,
                       phi.data());
        const double* value = values.data() + is * nbFunction;
        double* block = secondMembers.data() + static_cast<Eigen::Index>(c) * p * nbFunction;
        for (int k = 0; k < p; ++k) {
            double* column = block + k * nbFunction;
            const double phiK = phi[k];
            for (Eigen::Index j = 0; j < nbFunction; ++j)
                column[j] += value[j] * phiK;
        }
    }
    if (nbSimul > 0)
        secondMembers /= static_cast<double>(nbSimul);
    return secondMembers;
}

Eigen::ArrayXXd buildOneCellSecondMember(const Eigen::ArrayXXd& particles, const std::vector<int>& simulations,
                                         const OneCellBounds& bounds, const Eigen::ArrayXXd& values) {
    const int nbDim = static_cast<int>(particles.rows());
    const int p = nbDim + 1;
    Eigen::ArrayXXd secondMember = Eigen::ArrayXXd::Zero(values.rows(), p);
    std::vector<double> phi(p);
    for (size_t i = 0; i < simulations.size(); ++i) {
        fillLocalBasis(particles.data() + static_cast<Eigen::Index>(simulations[i]) * nbDim, bounds.data(), nbDim,
                       phi.data());
        for (int k = 0; k < p; ++k)
            secondMember.col(k) += values.col(i) * phi[k];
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
    const int nbDim = static_cast<int>(particles.rows());
    const int p = nbDim + 1;
    const Eigen::Index nbSimul = particles.cols();
    const Eigen::Index nbFunction = coefficients.rows();
    Eigen::ArrayXXd result(nbFunction, nbSimul);
    std::vector<double> phi(p);
    for (Eigen::Index is = 0; is < nbSimul; ++is) {
        const int c = simToCell(is);
        fillLocalBasis(particles.data() + is * nbDim, cellBounds.data() + static_cast<Eigen::Index>(c) * nbDim, nbDim,
                       phi.data());
        const double* block = coefficients.data() + static_cast<Eigen::Index>(c) * p * nbFunction;
        double* out = result.data() + is * nbFunction;
        for (Eigen::Index j = 0; j < nbFunction; ++j) {
            double sum = block[j];
            for (int k = 1; k < p; ++k)
                sum += block[j + k * nbFunction] * phi[k];
            out[j] = sum;
        }
    }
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
                                   const Eigen::ArrayXXd& coefficients) {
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
