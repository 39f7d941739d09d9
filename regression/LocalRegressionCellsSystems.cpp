/*
 * Solves one small symmetric p x p system per cell, the matrices being stored as the columns of a
 * p * p by C table. Factorisation comes first: it keeps the upper triangle and diagonal as given,
 * writes the Cholesky factor below them and puts the factor's diagonal in a second table. The
 * solves read both tables, going through a generalized inverse rebuilt from the upper triangle for
 * a marked cell and through two substitutions otherwise. Second members and coefficients hold one
 * function per row, the p columns of a cell side by side.
 */
#include "regression/LocalRegressionCells.h"

#include <cmath>
#include <vector>

namespace Murvex {

namespace {

inline int basisSize(const Eigen::ArrayXXd& cellMatrices) {
    // The row count is p * p; rounding keeps a slightly low square root from being truncated to p
    // - 1.
    return static_cast<int>(std::lround(std::sqrt(static_cast<double>(cellMatrices.rows()))));
}

// A marked cell has a zeroed factor; an accepted pivot is above the threshold.
inline bool isMarked(const Eigen::ArrayXXd& factorDiagonal, int cell) { return !(factorDiagonal(0, cell) != 0.); }

// Forward and backward substitution with the factor of one cell; b and x may
// be strided (rows of a table).
void substitute(const double* factor, const double* diag, int p, const double* b, Eigen::Index bStride, double* x,
                Eigen::Index xStride, double* work) {
    // Solves L y = b into work. All of b is read before the first write to x, so both may share
    // storage; work needs p entries of its own.
    for (int i = 0; i < p; ++i) {
        double sum = b[i * bStride];
        for (int k = 0; k < i; ++k)
            sum -= factor[i + k * p] * work[k];
        work[i] = sum / diag[i];
    }
    // Solves L^T x = y from the last unknown up. The transpose is read below the diagonal, since
    // the upper triangle still holds the matrix and not the factor.
    for (int i = p - 1; i >= 0; --i) {
        double sum = work[i];
        for (int k = i + 1; k < p; ++k)
            sum -= factor[k + i * p] * x[k * xStride];
        x[i * xStride] = sum / diag[i];
    }
}

} // namespace

void choleskyOfCellMatrices(Eigen::ArrayXXd& cellMatrices, Eigen::ArrayXXd& factorDiagonal,
                            Eigen::Array<bool, Eigen::Dynamic, 1>& singular) {
    const int p = basisSize(cellMatrices);
    const Eigen::Index nbCell = cellMatrices.cols();
    // resize leaves the entries unset; each cell below ends with all p of them written, as square
    // roots or as zeros.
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
            // Four particles at local coordinate 0.5 in one dimension give the matrix (4, 2; 2,
            // 1): the first pivot 4 gives the diagonal 2 and the entry 1 below it, then the second
            // pivot is 1 - 1 = 0 and the cell is marked.
            if (pivot <= kCellPivotThreshold) {
                singular(c) = true;
                break;
            }
            diag[j] = std::sqrt(pivot);
            for (int m = j + 1; m < p; ++m) {
                // The matrix is read above the diagonal and the factor written below it, so the
                // generalized inverse can still be computed after the factorisation.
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
    // The cast widens the offset before the products, which could overflow an int on a large grid.
    const double* a = cellMatrices.data() + static_cast<Eigen::Index>(cell) * p * p;
    // Rank-revealing Cholesky: columns whose pivot is at or below the
    // threshold are discarded, the next row rewrites the same column.
    Eigen::MatrixXd factor = Eigen::MatrixXd::Zero(p, p);
    int rank = 0;
    for (int k = 0; k < p; ++k) {
        // rank is at most k here, so column rank exists even when no earlier column was discarded.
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
    // No accepted pivot means no inverse; the solves take the null pointer as coefficients 0.
    if (rank == 0)
        return nullptr;
    // Full-rank Cholesky construction of the Moore-Penrose inverse
    // (Courrieu 2005, "Fast computation of Moore-Penrose inverse matrices").
    const Eigen::MatrixXd lr = factor.leftCols(rank);
    // For the matrix (4, 2; 2, 1), lr is (2, 1), lr^T lr is 5 and m is 0.2, so the result is 0.04
    // times (4, 2; 2, 1).
    const Eigen::MatrixXd m = (lr.transpose() * lr).partialPivLu().inverse();
    return std::make_shared<Eigen::ArrayXXd>((lr * m * m * lr.transpose()).array());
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
        // Substitution on a marked cell would divide by its zero diagonal. The inverse is not
        // stored here, so each call computes it again.
        if (isMarked(factorDiagonal, static_cast<int>(c))) {
            const std::shared_ptr<Eigen::ArrayXXd> inverse =
                generalizedInverseOfCellMatrix(cellMatrices, static_cast<int>(c));
            // Second members are rows, hence the transposed inverse on the right: (G b)^T = b^T
            // G^T.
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
    // The vector becomes a table of one row, so it must hold the p entries of each cell in turn.
    return solveCellSystemsMultiple(cellMatrices, factorDiagonal, secondMember.transpose()).row(0).transpose();
}

// Does not test the mark: the caller must handle marked cells itself, as their diagonal is zero.
void substituteInCell(const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal, Eigen::Index cell,
                      const double* b, Eigen::Index bStride, double* x, Eigen::Index xStride, double* work) {
    const int p = basisSize(cellMatrices);
    substitute(cellMatrices.data() + cell * p * p, factorDiagonal.data() + cell * p, p, b, bStride, x, xStride, work);
}

Eigen::ArrayXd solveOneCellSystem(int cell, const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal,
                                  const Eigen::ArrayXd& secondMember) {
    const int p = basisSize(cellMatrices);
    // Here secondMember holds just the p entries of this cell, so it is not offset by the cell
    // index.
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

} // namespace Murvex
