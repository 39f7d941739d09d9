#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include <Eigen/Dense>

namespace Murvex {
namespace detail {

// Parts that the tensor-product grids share.

/// Point numbers of a tensor-product grid from its points per dimension
/// (dimension 0 varies fastest). No dimension: no stride and 0 points.
class PointNumbering {
public:
    PointNumbering() = default;

    explicit PointNumbering(const Eigen::ArrayXi& dimensions) : m_strides(dimensions.size()) {
        const int nbDim = static_cast<int>(dimensions.size());
        if (nbDim == 0) {
            return;
        }
        stridesOf(dimensions, m_strides.data());
        m_nbPoints = static_cast<size_t>(m_strides(nbDim - 1) * dimensions(nbDim - 1));
    }

    /// The strides of these points per dimension into `strides` (one per dimension).
    static void stridesOf(const Eigen::ArrayXi& dimensions, int* strides) {
        for (Eigen::Index id = 0; id < dimensions.size(); ++id) {
            strides[id] = id == 0 ? 1 : strides[id - 1] * dimensions(id - 1);
        }
    }

    size_t getNbPoints() const { return m_nbPoints; }
    const Eigen::ArrayXi& getStrides() const { return m_strides; }

    /// Point number of this multi-index.
    int global(const Eigen::ArrayXi& multiIndex) const {
        int number = 0;
        for (int id = 0; id < m_strides.size(); ++id) {
            number += m_strides(id) * multiIndex(id);
        }
        return number;
    }

private:
    Eigen::ArrayXi m_strides; ///< stride of each dimension in the point numbering
    size_t m_nbPoints = 0;
};

/// Whether each coordinate of `point` lies between the ends {low, up} that
/// `ends(id)` gives for its dimension, each end moved by a relative tolerance
/// of 2^-52: inward when `strict` (a coordinate on a moved end is then
/// outside), outward otherwise. False without dimension; NaN passes.
template <class Ends>
bool isWithinEnds(const Eigen::ArrayXd& point, int nbDim, bool strict, Ends ends) {
    constexpr double tolerance = std::numeric_limits<double>::epsilon();
    if (nbDim == 0) {
        return false;
    }
    for (int id = 0; id < nbDim; ++id) {
        const std::array<double, 2> end = ends(id);
        const double low = end[0];
        const double up = end[1];
        const double x = point(id);
        const bool outside = strict ? (x <= low + std::fabs(low) * tolerance || x >= up - std::fabs(up) * tolerance)
                                    : (x < low - std::fabs(low) * tolerance || x > up + std::fabs(up) * tolerance);
        if (outside) {
            return false;
        }
    }
    return true;
}

/// Position in [0, 1] of coordinate `x` in a cell starting at `lowCorner` of
/// width `width`: outside the grid each dimension is extrapolated as a
/// constant. Written so that NaN (a zero width at the point itself) gives 0.
inline double cellPosition(double x, double lowCorner, double width) {
    const double t = (x - lowCorner) / width;
    return !(t > 0.) ? 0. : (t > 1. ? 1. : t);
}

/// Calls add(weight, point number) for each of the 2^d corners of a cell, in
/// corner order: corner c takes the upper point in dimension j when bit j of c
/// is set (a dimension of one point has none). Per dimension, `low` is the
/// cell's lowest index and `position` the point's position in the cell.
template <class Add>
void forEachCellCorner(int nbDim, const int* low, const double* position, const int* sizes, const int* strides,
                       Add&& add) {
    const int nbCorners = 1 << nbDim;
    for (int ic = 0; ic < nbCorners; ++ic) {
        double weight = 1.;
        int number = 0;
        for (int id = nbDim - 1; id >= 0; --id) {
            const int upper = (ic >> id) & 1;
            weight *= upper ? position[id] : 1. - position[id];
            number += strides[id] * std::min(low[id] + upper, sizes[id] - 1);
        }
        add(weight, number);
    }
}

/// Sum, in stored order, of weight x values(point number) over the pairs of a
/// point interpolator.
inline double applyWeights(const std::vector<std::pair<double, int>>& weightAndPoint, const Eigen::ArrayXd& values) {
    double result = 0.;
    for (const auto& [weight, ip] : weightAndPoint) {
        result += weight * values(ip);
    }
    return result;
}

/// The same for each row of `values` (one column per grid point).
inline Eigen::ArrayXd applyWeightsVec(const std::vector<std::pair<double, int>>& weightAndPoint,
                                      const Eigen::ArrayXXd& values) {
    Eigen::ArrayXd result = Eigen::ArrayXd::Zero(values.rows());
    for (const auto& [weight, ip] : weightAndPoint) {
        result += weight * values.col(ip);
    }
    return result;
}

} // namespace detail
} // namespace Murvex
