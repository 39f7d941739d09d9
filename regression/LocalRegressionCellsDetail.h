#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "regression/LocalRegressionCells.h"

// Per-particle kernels of the local linear cells shared by the per-cell sums
// and the evaluations.

namespace Murvex {
namespace detail {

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

// Calls visit(is, c, phi) for every simulation of [first, last) in order,
// with c its cell and phi its local basis in that cell (d + 1 entries).
template <int Dim, class Visit>
inline void forEachLocalBasis(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                              const CellScales& scales, Eigen::Index first, Eigen::Index last, Visit&& visit) {
    const int d = Dim > 0 ? Dim : static_cast<int>(particles.rows());
    std::vector<double> work(d + 1);
    double* phi = work.data();
    for (Eigen::Index is = first; is < last; ++is) {
        const Eigen::Index c = simToCell(is);
        fillLocalBasis<Dim>(particles.data() + is * d, scales.low.data() + c * d, scales.scale.data() + c * d, d, phi);
        visit(is, c, static_cast<const double*>(phi));
    }
}

// forEachLocalBasis over every simulation.
template <int Dim, class Visit>
inline void forEachLocalBasis(const Eigen::ArrayXXd& particles, const Eigen::ArrayXi& simToCell,
                              const CellScales& scales, Visit&& visit) {
    forEachLocalBasis<Dim>(particles, simToCell, scales, 0, particles.cols(), std::forward<Visit>(visit));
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

} // namespace detail
} // namespace Murvex
