/*
 * Evaluates fitted cell coefficients, either one constant per cell or an affine function per cell,
 * at the particles or at an arbitrary point. Particle evaluations take their cell from
 * `simToCell`, while point evaluations search the one-dimensional meshes through `cellOfPoint`,
 * which can fill the local basis on the way. The linear evaluation over many particles precomputes
 * the cell scales once, fixes the dimension through `dispatchOnDimension` and runs by blocks.
 * Interpolator variants first apply the cell's interpolators at the stock point and then use the
 * results as coefficients.
 */
#include "regression/LocalRegressionCells.h"

#include <vector>

#include "regression/LocalRegressionBlocksDetail.h"
#include "regression/LocalRegressionCellsDetail.h"

namespace Murvex {

using detail::CellScales;
using detail::dispatchOnDimension;
using detail::fillLocalBasis;
using detail::forEachLocalBasis;

namespace {

// Index of the mesh holding x: the smallest l with x <= mesh[l + 1], the last
// mesh beyond the last point. The mesh points increase, so l is the number of
// inner points below x; a coordinate that does not compare (NaN) counts none
// and stays in mesh 0.
inline int meshIndex(double x, const double* mesh, int nbMesh) {
    int l = 0;
    // Starting at 1 and stopping before nbMesh leaves both end points out, so l stays in 0 ..
    // nbMesh - 1. With mesh points 0, 1, 2, 3, x = 1 gives 0, x = 1.5 gives 1 and x = 9 gives 2.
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
        // Dimension 0 varies fastest, matching the numbering in `simToCell`. With 3 and 2 meshes,
        // mesh indices 2 and 1 give cell 2 + 1 * 3 = 5.
        cell += l * multiplier;
        multiplier *= nbMesh;
        // Callers that need only the cell pass null and skip this; otherwise `phi` must have room
        // for one entry more than there are dimensions.
        if (phi)
            phi[id + 1] = localCoordinate(point(id), mesh(l), mesh(l + 1));
    }
    return cell;
}

// The simulations first .. first + nb - 1 into result, one column of
// nbFunction entries each.
template <int Dim>
void evaluateOnCellsSerial(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                           const CellScales& scales, const Eigen::Ref<const Eigen::ArrayXXd>& coefficients,
                           Eigen::Index first, Eigen::Index nb, double* result) {
    const int p = (Dim > 0 ? Dim : static_cast<int>(particles.rows())) + 1;
    const Eigen::Index nbFunction = coefficients.rows();
    // The Ref may view part of a larger table, so consecutive columns lie outerStride() apart,
    // which can exceed the number of rows.
    const Eigen::Index stride = coefficients.outerStride();
    forEachLocalBasis<Dim>(particles, simToCell, scales, first, first + nb,
                           [&](Eigen::Index is, Eigen::Index c, const double* phi) {
        // First of the p consecutive columns of cell c: with d = 2, cell 4 starts at column 12.
        const double* block = coefficients.data() + c * p * stride;
        // Results are numbered from the start of the requested range, so simulation `first` goes
        // to column 0.
        double* out = result + (is - first) * nbFunction;
        for (Eigen::Index j = 0; j < nbFunction; ++j) {
            // The basis function phi[0] is 1, so the constant coefficient is taken without a
            // product.
            double sum = block[j];
            for (int k = 1; k < p; ++k)
                sum += block[j + k * stride] * phi[k];
            out[j] = sum;
        }
    });
}

// evaluateOnCellsSerial by blocks of simulations in parallel: every
// simulation has its own result, the same bits on any number of threads.
template <int Dim>
void evaluateOnCells(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell, const CellScales& scales,
                     const Eigen::Ref<const Eigen::ArrayXXd>& coefficients, Eigen::Index first, Eigen::Index nb,
                     double* result) {
    const detail::SimulationBlocks blocks(nb);
    const Eigen::Index nbFunction = coefficients.rows();
    blocks.run([&](Eigen::Index, Eigen::Index begin, Eigen::Index end) {
        // Blocks are cut over 0 .. nb - 1. The particles need the shift by `first`, but the result
        // does not: the serial kernel subtracts its own first simulation, so the output pointer
        // moves by `begin` columns only. Blocks therefore write disjoint columns.
        evaluateOnCellsSerial<Dim>(particles, simToCell, scales, coefficients, first + begin, end - begin,
                                   result + begin * nbFunction);
    });
}

} // namespace

Eigen::ArrayXXd cellValuesAtParticles(const Eigen::ArrayXi& simToCell,
                                      const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) {
    return cellValuesAtParticles(simToCell, coefficients, 0, static_cast<int>(simToCell.size()));
}

Eigen::ArrayXXd cellValuesAtParticles(const Eigen::ArrayXi& simToCell,
                                      const Eigen::Ref<const Eigen::ArrayXXd>& coefficients, int first, int nb) {
    Eigen::ArrayXXd result(coefficients.rows(), nb);
    // Result column is belongs to simulation first + is; the caller must keep that range inside
    // `simToCell`.
    for (int is = 0; is < nb; ++is)
        result.col(is) = coefficients.col(simToCell(first + is));
    return result;
}

Eigen::ArrayXd cellValuesAtPoint(const Eigen::ArrayXd& point, const Mesh1DVector& mesh1D,
                                 const Eigen::Ref<const Eigen::ArrayXXd>& coefficients) {
    // The tie rule of `meshIndex` puts a point lying on a mesh point in the lower cell, as
    // `simToCell` does for particles.
    return coefficients.col(cellOfPoint(point, mesh1D, nullptr));
}

double applyCellInterpolator(const Eigen::ArrayXd& point, const Eigen::ArrayXd& stockPoint,
                             const InterpolatorVector& interpolators, const Mesh1DVector& mesh1D) {
    return interpolators[cellOfPoint(point, mesh1D, nullptr)]->apply(stockPoint);
}

Eigen::ArrayXXd reconstructOnCells(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                   const CellBounds& cellBounds, const Eigen::ArrayXXd& coefficients) {
    return reconstructOnCells(particles, simToCell, cellBounds, coefficients, 0, static_cast<int>(particles.cols()));
}

Eigen::ArrayXXd reconstructOnCells(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                   const CellBounds& cellBounds, const Eigen::ArrayXXd& coefficients, int first,
                                   int nb) {
    Eigen::ArrayXXd result(coefficients.rows(), nb);
    // Built for all C cells even when nb is small, and shared read-only by the blocks.
    const CellScales scales(cellBounds);
    dispatchOnDimension(particles.rows(), [&](auto dim) {
        evaluateOnCells<decltype(dim)::value>(particles, simToCell, scales, coefficients, first, nb, result.data());
    });
    return result;
}

Eigen::ArrayXd linearValuesAtSimulations(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                                         const CellBounds& cellBounds, const Eigen::ArrayXd& coefficients) {
    Eigen::ArrayXd result(particles.cols());
    const CellScales scales(cellBounds);
    // Views the vector as a single function, one row by p C columns, without a copy; the kernel
    // then writes exactly one double per simulation into `result`.
    const Eigen::Map<const Eigen::ArrayXXd> row(coefficients.data(), 1, coefficients.size());
    dispatchOnDimension(particles.rows(), [&](auto dim) {
        evaluateOnCells<decltype(dim)::value>(particles, simToCell, scales, row, 0, particles.cols(), result.data());
    });
    return result;
}

double linearValueAtSimulation(int isim, const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                               const CellBounds& cellBounds, const Eigen::ArrayXd& coefficients) {
    const int nbDim = static_cast<int>(particles.rows());
    const int p = nbDim + 1;
    const int c = simToCell(isim);
    const double* x = particles.data() + static_cast<Eigen::Index>(isim) * nbDim;
    // Reads the bounds of this cell directly, since building the scales of every cell would be
    // wasted on one particle. `localCoordinate` uses the same inverse width as those scales.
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
    // Must precede the sum: it also fills `phi`, which is uninitialised until then.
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
    // Each cell owns p consecutive interpolators, the constant first. In one dimension, cell 3
    // uses interpolators 6 and 7.
    double sum = interpolators[c * p]->apply(stockPoint);
    for (int k = 1; k < p; ++k)
        sum += interpolators[c * p + k]->apply(stockPoint) * phi(k);
    return sum;
}

Eigen::ArrayXd linearValuesInCell(const Eigen::ArrayXd& point, const OneCellBounds& bounds,
                                  const Eigen::ArrayXXd& coefficients) {
    const int nbDim = static_cast<int>(bounds.size());
    // The table holds this cell alone, so its columns start at 0 and no mesh search is made; the
    // caller chooses the cell, and a point outside it extrapolates.
    Eigen::ArrayXd result = coefficients.col(0);
    for (int id = 0; id < nbDim; ++id)
        result += coefficients.col(id + 1) * localCoordinate(point(id), bounds(id)[0], bounds(id)[1]);
    return result;
}

} // namespace Murvex
