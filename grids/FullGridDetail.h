#pragma once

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
        m_strides(0) = 1;
        for (int id = 1; id < nbDim; ++id) {
            m_strides(id) = m_strides(id - 1) * dimensions(id - 1);
        }
        m_nbPoints = static_cast<size_t>(m_strides(nbDim - 1) * dimensions(nbDim - 1));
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
