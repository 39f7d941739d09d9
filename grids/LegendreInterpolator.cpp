#include "grids/LegendreInterpolator.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "grids/FullGridDetail.h"
#include "grids/GridChecks.h"
#include "grids/LegendreGridDetail.h"
#include "grids/RegularLegendreGrid.h"

namespace Murvex {

void detail::requireInterpolableGrid(const RegularLegendreGrid* grid, const char* where) {
    if (grid == nullptr) {
        throw std::invalid_argument(std::string("In ") + where + ": no grid");
    }
    if (grid->getNbPoints() == 0 || !grid->hasWholeMeshes()) {
        throw std::invalid_argument(std::string("In ") + where +
                                    ": the grid must have a dimension and whole meshes in every dimension");
    }
}

LegendreInterpolator::LegendreInterpolator(const RegularLegendreGrid* grid, const Eigen::ArrayXd& point) {
    detail::requireInterpolableGrid(grid, "LegendreInterpolator::LegendreInterpolator");
    const Eigen::ArrayXi& poly = grid->getPoly();
    const int nbDim = static_cast<int>(poly.size());
    if (point.size() != nbDim) {
        throw std::invalid_argument("In LegendreInterpolator::LegendreInterpolator: the point has " +
                                    std::to_string(point.size()) + " coordinates, the grid has dimension " +
                                    std::to_string(nbDim));
    }
    const Eigen::ArrayXi& strides = grid->getStrides();
    const std::vector<Eigen::ArrayXXd>& matrices = grid->getMatrices();
    m_nbWeights = 1;
    for (int id = 0; id < nbDim; ++id) m_nbWeights *= poly(id) + 1;
    m_nbGridPoints = static_cast<int>(grid->getNbPoints());
    m_weightAndPoint.resize(m_nbWeights);

    // The weight of a node is the product over dimensions of the Lagrange
    // weight of its node index q on the mesh's nodes, lagrange(q) = sum over
    // degrees m of P_m(xi) T(m, q): the sum over all modes of the products,
    // factorised dimension by dimension, at W + d (p + 1)^2 instead of W^2 d
    // operations. The table is built dimension 0 first; each further dimension
    // spreads the block built so far over its nodes (the last node first, so
    // that the block is read before it is overwritten).
    m_weightAndPoint[0] = {1., 0};
    int nbBuilt = 1;
    for (int id = 0; id < nbDim; ++id) {
        const int degree = poly(id);
        // The mesh's start and local coordinate, as lowerPositionCoord,
        // getMeshSize and getCoordinateFromIntCoord give them, clamped.
        const auto [local, firstNode] = grid->getLocalCoordInMesh(point(id), id);
        const double xi = std::max(std::min(local, 1.), -1.);
        double legendre[kMaxLegendreDegree + 1];
        detail::legendreValues(xi, degree, legendre);
        const Eigen::ArrayXXd& matrix = matrices[id];
        for (int q = degree; q >= 0; --q) {
            double lagrange = 0.;
            for (int m = 0; m <= degree; ++m) lagrange += legendre[m] * matrix(m, q);
            const int offset = (firstNode + q) * strides(id);
            std::pair<double, int>* target = m_weightAndPoint.data() + static_cast<size_t>(q) * nbBuilt;
            for (int i = 0; i < nbBuilt; ++i) {
                target[i] = {m_weightAndPoint[i].first * lagrange, m_weightAndPoint[i].second + offset};
            }
        }
        nbBuilt *= degree + 1;
    }
}

double LegendreInterpolator::apply(const Eigen::ArrayXd& values) const {
    requireValuesForInterpolator(*this, values.size(), "LegendreInterpolator::apply");
    return detail::applyWeights(m_weightAndPoint, values);
}

Eigen::ArrayXd LegendreInterpolator::applyVec(const Eigen::ArrayXXd& values) const {
    requireValuesForInterpolator(*this, values.cols(), "LegendreInterpolator::applyVec");
    return detail::applyWeightsVec(m_weightAndPoint, values);
}

} // namespace Murvex
