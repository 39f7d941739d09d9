#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include <Eigen/Dense>

#include "grids/sparse/SparseBasisFunctions.h"
#include "grids/sparse/SparseDataSet.h"
#include "grids/sparse/SparseGeometry.h"

namespace Murvex {
namespace detail {

/// Shape of a son of centre `centre` and half-width `width`, evaluated at `x`.
template <class Shape>
double sonShape(double centre, double width, double x);

template <>
inline double sonShape<LinearHatValue>(double centre, double width, double x) {
    return LinearHatValue(centre, 1. / width, 1.)(x);
}
template <>
inline double sonShape<QuadraticValue>(double centre, double width, double x) {
    return QuadraticValue(centre, 1. / width)(x);
}
template <>
inline double sonShape<CubicLeftValue>(double centre, double width, double x) {
    return CubicLeftValue(0.3333333333333333, centre, 1. / width)(x);
}
template <>
inline double sonShape<CubicRightValue>(double centre, double width, double x) {
    return CubicRightValue(0.3333333333333333, centre, 1. / width)(x);
}

/// Evaluation of a hierarchical expansion at a unit point: from the root, in
/// every direction only the son on the side of the point is followed (ties go
/// left), so each point whose basis function may be non-zero there is visited
/// once. With boundary points the level-1 centre of a direction also visits
/// its two boundary neighbours; without them, the sons next to the ends of
/// their level take the linear end-point shape, and in the cubic instance
/// (`Centre` = `QuadraticValue`) a son whose father lies at the other end falls
/// back to `Centre`. `add(n, weight)` receives each visited point and the
/// product of its shapes. Work arrays are local to one evaluation, on the
/// stack up to kOnStackDimensions directions.
template <bool WithBoundary, class Centre, class Left, class Right>
class SparseDescent {
public:
    static constexpr int kOnStackDimensions = 8;

    /// At the unit point `x` of `nbDim` coordinates, which must outlive the descent.
    SparseDescent(const SonTable& son, const SonTable* neighbours, const double* x, int nbDim)
        : m_son(son), m_neighbours(neighbours), m_x(x), m_nbDim(nbDim) {
        double* work = m_onStack;
        if (nbDim > kOnStackDimensions) {
            m_onHeap.resize(3 * static_cast<size_t>(nbDim));
            work = m_onHeap.data();
        }
        m_centre = work;
        m_width = work + nbDim;
        m_phi = work + 2 * nbDim;
        for (int id = 0; id < nbDim; ++id) {
            m_centre[id] = 0.5;
            m_width[id] = 0.5;
            m_phi[id] = WithBoundary ? sonShape<Centre>(0.5, 0.5, x[id]) : 1.;
        }
    }

    SparseDescent(const SparseDescent&) = delete;
    SparseDescent& operator=(const SparseDescent&) = delete;

    template <class Add>
    void run(int root, Add& add) {
        visit(root, m_nbDim, add);
    }

private:
    static constexpr double kEps = 2.220446049250313e-16;
    /// Half-width of a point of the highest level.
    static constexpr double kSmallestWidth = 1. / static_cast<double>(1 << kSparseMaxLevel);

    static bool near(double a, double b) { return std::fabs(a - b) <= 10. * kEps * std::fabs(a + b); }

    template <class Add>
    void visit(int n, int nbDirections, Add& add) {
        double product = 1.;
        for (int id = 0; id < m_nbDim; ++id) {
            product *= m_phi[id];
        }
        add(n, product);
        for (int i = 0; i < nbDirections; ++i) {
            const double x = m_x[i];
            const double phi = m_phi[i];
            const double centre = m_centre[i];
            const double width = m_width[i];
            if (WithBoundary && near(centre, 0.5)) {
                const std::array<int, 2>& boundary = (*m_neighbours)(n, i);
                if (boundary[0] >= 0) {
                    m_phi[i] = 1. - std::fabs(x);
                    visit(boundary[0], i, add);
                }
                if (boundary[1] >= 0) {
                    m_phi[i] = 1. - std::fabs(1. - x);
                    visit(boundary[1], i, add);
                }
                m_phi[i] = phi;
            }
            const double half = width / 2.;
            // No level lies below kSparseMaxLevel: a son table that leads further
            // (a stored table with a cycle) ends the descent instead of the stack.
            if (half < kSmallestWidth) {
                continue;
            }
            m_width[i] = half;
            const std::array<int, 2>& sons = m_son(n, i);
            if (centre >= x) {
                if (sons[0] >= 0) {
                    m_centre[i] = centre - half;
                    if (!WithBoundary && near(centre, width)) {
                        m_phi[i] = (1. - std::fabs(x) * (1. / width)) * 2.;
                    } else if (!WithBoundary && near(centre, 1. - width)) {
                        m_phi[i] = sonShape<Centre>(m_centre[i], half, x);
                    } else {
                        m_phi[i] = sonShape<Left>(m_centre[i], half, x);
                    }
                    visit(sons[0], i + 1, add);
                }
            } else if (sons[1] >= 0) {
                m_centre[i] = centre + half;
                if (!WithBoundary && near(centre, 1. - width)) {
                    m_phi[i] = (1. - std::fabs(1. - x) * (1. / width)) * 2.;
                } else if (!WithBoundary && near(centre, width)) {
                    m_phi[i] = sonShape<Centre>(m_centre[i], half, x);
                } else {
                    m_phi[i] = sonShape<Right>(m_centre[i], half, x);
                }
                visit(sons[1], i + 1, add);
            }
            m_phi[i] = phi;
            m_centre[i] = centre;
            m_width[i] = width;
        }
    }

    const SonTable& m_son;
    const SonTable* m_neighbours;
    const double* m_x;
    int m_nbDim;
    double* m_centre; ///< centre of the current point per direction
    double* m_width;  ///< half-width of its support per direction
    double* m_phi;    ///< its shape value per direction
    double m_onStack[3 * kOnStackDimensions];
    std::vector<double> m_onHeap;
};

} // namespace detail
} // namespace Murvex
