#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "grids/InterpolatorSpectral.h"
#include "regression/BaseRegression.h"

// Cell algebra of the local regressions on meshes of equal particle counts.
//
// Notation: d dimensions (particle rows), N simulations (particle columns),
// n_i meshes in dimension i, C = n_0 ... n_(d-1) cells, p = d + 1 local basis
// functions per cell. Cell c has mesh indices l_i with
// c = l_0 + n_0 (l_1 + n_1 (l_2 + ...)), dimension 0 fastest. The local basis of
// cell c at x is 1 and (x_k - low_k) / (high_k - low_k); a cell of zero width
// in dimension k gives the local coordinate 0 there. Points outside a cell
// extrapolate; nothing is clamped.
//
// Linear coefficient tables have one row per function and p columns per cell,
// cell-major (value at the lower corner, then one slope per dimension).
// Cell matrices are p^2 x C: column c holds the p x p normal matrix of cell c
// column-major, the normal matrix in the upper triangle and diagonal, the
// Cholesky factor in the strict lower triangle, its diagonal in a separate
// p x C table. A cell whose pivot is at or below `kCellPivotThreshold` is
// marked singular and its factor (lower triangle and diagonal) is zeroed; the
// solves then use the generalized inverse of its intact normal matrix, which
// gives an empty cell zero coefficients.
//
// The passes over the particles run in parallel by blocks of simulations cut
// independently of the number of threads (LocalRegressionBlocksDetail.h), so the
// results have the same bits on every number of threads. Nothing here throws
// of its own.

namespace Murvex {

/// Lower and upper bound of every cell (d rows, C columns).
using CellBounds = Eigen::Array<std::array<double, 2>, Eigen::Dynamic, Eigen::Dynamic>;
/// Lower and upper bound of one cell in every dimension.
using OneCellBounds = Eigen::Array<std::array<double, 2>, Eigen::Dynamic, 1>;
/// One array of n_i + 1 increasing mesh points per dimension.
using Mesh1DVector = std::vector<std::shared_ptr<Eigen::ArrayXd>>;
/// Spectral interpolators, one per coefficient.
using InterpolatorVector = std::vector<std::shared_ptr<InterpolatorSpectral>>;

/// Pivots at or below this value mark a cell singular.
constexpr double kCellPivotThreshold = 1e-9;

/// Inverse width of [low, high], 0 for a cell of zero width.
inline double cellInverseWidth(double low, double high) {
    const double width = high - low;
    return width > 0. ? 1. / width : 0.;
}

/// Local coordinate of x in [low, high]: (x - low) / (high - low), taken as a
/// product with the inverse width so that every evaluation gives the same
/// bits; 0 in a cell of zero width, so that such a cell falls to the singular
/// path instead of producing 0/0.
inline double localCoordinate(double x, double low, double high) { return (x - low) * cellInverseWidth(low, high); }

/// Buffers of the mesh cutting, kept by a regressor so that its rebuilds
/// reuse them instead of allocating anew. Their contents mean nothing
/// between calls.
struct MeshScratch {
    std::vector<double> coordinates;  ///< one dimension of the particles, in simulation order
    std::vector<double> selection;    ///< coordinates of the bins holding a wanted rank
    std::vector<double> statistics;   ///< the wanted order statistics
    std::vector<int> positions;       ///< the wanted ranks
    std::vector<int> rankOfBin;       ///< per bin: rank of its first coordinate
    std::vector<int> innerBelow;      ///< per bin: inner mesh points in the bins below
    std::vector<int> selectedSimul;   ///< simulation of every coordinate of the selection
    std::vector<int> cursor;          ///< per bin: where its next selected coordinate goes
    std::vector<int> binOfPosition;   ///< bin of every wanted rank
    std::vector<int> positionInBin;   ///< the wanted ranks of one bin
    std::vector<int> blockBins;       ///< per block of simulations and bin: its count, then its next place
};

/// The simulations of one cell in increasing order: a view into the flat
/// per-cell lists of a regressor, valid until its next rebuild. Converts to
/// a vector (a copy).
class CellSimulations {
public:
    using value_type = int;
    using const_iterator = const int*;
    using iterator = const int*;

    CellSimulations(const int* first, const int* last) : m_first(first), m_last(last) {}

    const int* begin() const { return m_first; }
    const int* end() const { return m_last; }
    std::size_t size() const { return static_cast<std::size_t>(m_last - m_first); }
    bool empty() const { return m_first == m_last; }
    int operator[](std::size_t i) const { return m_first[i]; }
    operator std::vector<int>() const { return std::vector<int>(m_first, m_last); }
    bool operator==(const CellSimulations& other) const {
        return std::equal(m_first, m_last, other.m_first, other.m_last);
    }
    bool operator!=(const CellSimulations& other) const { return !(*this == other); }

private:
    const int* m_first;
    const int* m_last;
};

/// The simulations of every cell in increasing order, in one flat list: those
/// of cell c are simulations[start[c]] .. simulations[start[c + 1] - 1]. An
/// empty `start` stands for no lists.
struct CellLists {
    const int* start = nullptr;
    const int* simulations = nullptr;
};

/// Builds meshes of equal particle counts in every dimension (new shared
/// arrays: earlier holders keep the old values), the bounds of every cell and
/// the cell of every simulation (`simToCell` is resized to N). Mesh point j of
/// dimension i is the (j floor(N / n_i))-th smallest coordinate, the rank
/// clamped to [1, N]; the first and last points are the smallest and largest
/// coordinates; with no particle every mesh point is 0. A coordinate equal to
/// a mesh point belongs to the mesh below it. Every n_i must be at least 1.
void buildMeshAndSimToCell(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& nbMesh, Eigen::ArrayXi& simToCell,
                           CellBounds& cellBounds, Mesh1DVector& mesh1D);

/// As above, with the buffers of `scratch`.
void buildMeshAndSimToCell(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& nbMesh, Eigen::ArrayXi& simToCell,
                           CellBounds& cellBounds, Mesh1DVector& mesh1D, MeshScratch& scratch);

/// Mesh indices of a flat cell; `divisor` is n_0 ... n_(d-2) (1 when d <= 1).
Eigen::ArrayXi meshIndicesOfCell(const Eigen::ArrayXi& nbMesh, int divisor, int cell);

/// Share of simulations of every cell (count divided by N when there are
/// simulations), an empty cell counted as one simulation.
Eigen::ArrayXd countSimulationsPerCell(const Eigen::ArrayXi& simToCell, int nbCell);

/// Per-cell sums of the values (functions x N), divided by N when there are
/// simulations: functions x C.
Eigen::ArrayXXd sumValuesPerCell(const Eigen::ArrayXi& simToCell, int nbCell,
                                 const Eigen::Ref<const Eigen::ArrayXXd>& values);

/// As `sumValuesPerCell` for values held one column per function
/// (N x functions, read in place): the same table, bit for bit.
Eigen::ArrayXXd sumValuesPerCellColumns(const Eigen::ArrayXi& simToCell, int nbCell, const ColumnValues& values);

/// Constant coefficients (functions x C) taken at the cell of every simulation.
Eigen::ArrayXXd cellValuesAtParticles(const Eigen::ArrayXi& simToCell,
                                      const Eigen::Ref<const Eigen::ArrayXXd>& coefficients);

/// As above for the simulations first .. first + nb - 1 only.
Eigen::ArrayXXd cellValuesAtParticles(const Eigen::ArrayXi& simToCell,
                                      const Eigen::Ref<const Eigen::ArrayXXd>& coefficients, int first, int nb);

/// Constant coefficients (functions x C) at the cell of a point.
Eigen::ArrayXd cellValuesAtPoint(const Eigen::ArrayXd& point, const Mesh1DVector& mesh1D,
                                 const Eigen::Ref<const Eigen::ArrayXXd>& coefficients);

/// The interpolator of the point's cell applied at the stock point.
double applyCellInterpolator(const Eigen::ArrayXd& point, const Eigen::ArrayXd& stockPoint,
                             const InterpolatorVector& interpolators, const Mesh1DVector& mesh1D);

/// Normal matrices of the local linear basis, divided by N (p^2 x C, upper
/// triangle and diagonal filled, strict lower triangle 0).
Eigen::ArrayXXd buildCellMatrices(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                  const CellBounds& cellBounds);

/// Cholesky factorisation of every cell in place (see the notes at the top);
/// `factorDiagonal` and `singular` are resized to p x C and C.
void choleskyOfCellMatrices(Eigen::ArrayXXd& cellMatrices, Eigen::ArrayXXd& factorDiagonal,
                            Eigen::Array<bool, Eigen::Dynamic, 1>& singular);

/// Moore-Penrose inverse of the normal matrix of one cell (read from the upper
/// triangle and diagonal) by a full-rank Cholesky construction with the pivot
/// threshold `kCellPivotThreshold`; null when the rank is 0 (an empty cell).
std::shared_ptr<Eigen::ArrayXXd> generalizedInverseOfCellMatrix(const Eigen::ArrayXXd& cellMatrices, int cell);

/// Second members of the linear fit, divided by N: functions x p C. `values`
/// may be a view (a vector seen as one row) as well as an array. With the
/// cell lists of `simToCell`, one function is summed cell by cell, with the
/// same bits.
Eigen::ArrayXXd buildCellSecondMembers(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                       const CellBounds& cellBounds, const Eigen::Ref<const Eigen::ArrayXXd>& values,
                                       const CellLists& lists = CellLists());

/// As `buildCellSecondMembers` for values held one column per function
/// (N x functions, read in place): the same table, bit for bit.
Eigen::ArrayXXd buildCellSecondMembersColumns(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                              const CellBounds& cellBounds, const ColumnValues& values,
                                              const CellLists& lists = CellLists());

/// Second member of one cell over its simulations; column i of `values` belongs
/// to simulation `simulations[i]`. Not divided by N: functions x p.
Eigen::ArrayXXd buildOneCellSecondMember(const Eigen::ArrayXXd& particles, const CellSimulations& simulations,
                                         const OneCellBounds& bounds, const Eigen::ArrayXXd& values);

/// Solves every cell for one second member of length p C.
Eigen::ArrayXd solveCellSystems(const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal,
                                const Eigen::ArrayXd& secondMember);

/// Solves every cell for every row of a functions x p C table of second members.
Eigen::ArrayXXd solveCellSystemsMultiple(const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal,
                                         const Eigen::ArrayXXd& secondMembers);

/// Forward and backward substitution with the factor of one unmarked cell:
/// x = A^-1 b for b and x of p entries read and written with the given
/// strides; `work` holds p doubles. Allocates nothing.
void substituteInCell(const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal, Eigen::Index cell,
                      const double* b, Eigen::Index bStride, double* x, Eigen::Index xStride, double* work);

/// Solves one cell for a second member of length p.
Eigen::ArrayXd solveOneCellSystem(int cell, const Eigen::ArrayXXd& cellMatrices, const Eigen::ArrayXXd& factorDiagonal,
                                  const Eigen::ArrayXd& secondMember);

/// Linear coefficients (functions x p C) evaluated at every particle in its cell.
Eigen::ArrayXXd reconstructOnCells(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                   const CellBounds& cellBounds, const Eigen::ArrayXXd& coefficients);

/// As above for the particles first .. first + nb - 1 only (one column each).
Eigen::ArrayXXd reconstructOnCells(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                   const CellBounds& cellBounds, const Eigen::ArrayXXd& coefficients, int first,
                                   int nb);

/// Linear coefficients (length p C) evaluated at every particle in its cell.
Eigen::ArrayXd linearValuesAtSimulations(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                         const CellBounds& cellBounds, const Eigen::ArrayXd& coefficients);

/// Linear coefficients (length p C) evaluated at one particle in its cell.
double linearValueAtSimulation(int isim, const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                               const CellBounds& cellBounds, const Eigen::ArrayXd& coefficients);

/// Linear coefficients (functions x p C) evaluated at a point in its cell.
Eigen::ArrayXd linearValuesAtPoint(const Eigen::ArrayXd& point, const Mesh1DVector& mesh1D,
                                   const Eigen::Ref<const Eigen::ArrayXXd>& coefficients);

/// The affine function of the point's cell whose coefficient k is the
/// interpolator of index cell p + k applied at the stock point.
double applyCellInterpolatorsLinear(const Eigen::ArrayXd& point, const Eigen::ArrayXd& stockPoint,
                                    const InterpolatorVector& interpolators, const Mesh1DVector& mesh1D);

/// Coefficients of one cell (functions x p) evaluated at a point with that cell's bounds.
Eigen::ArrayXd linearValuesInCell(const Eigen::ArrayXd& point, const OneCellBounds& bounds,
                                  const Eigen::ArrayXXd& coefficients);

} // namespace Murvex
