#include "grids/LegendreInterpolator.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "grids/FullGridDetail.h"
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
    const int nbDim = grid->getDimension();
    if (point.size() != nbDim) {
        throw std::invalid_argument("In LegendreInterpolator::LegendreInterpolator: the point has " +
                                    std::to_string(point.size()) + " coordinates, the grid has dimension " +
                                    std::to_string(nbDim));
    }
    const Eigen::ArrayXi& poly = grid->getPoly();
    const LegendreTable& polynomials = *grid->getLegendrePolynomials();
    const std::vector<Eigen::ArrayXXd>& matrices = *grid->getNodalToLegendreMatrices();

    const Eigen::ArrayXi low = grid->lowerPositionCoord(point);
    const Eigen::ArrayXd width = grid->getMeshSize(low);
    const Eigen::ArrayXd start = grid->getCoordinateFromIntCoord(low);

    // The weight of a node is a product of one-dimensional Lagrange weights:
    // lagrange(q, j) = sum over degrees m of P_m(xi_j) T_j(m, q), the sum over
    // all modes of the product factorised dimension by dimension. This costs
    // W d instead of W^2 d operations.
    Eigen::ArrayXXd lagrange(kMaxLegendreDegree + 1, nbDim);
    for (int id = 0; id < nbDim; ++id) {
        const double xi = std::max(std::min((point(id) - start(id)) * 2. / width(id) - 1., 1.), -1.);
        const Eigen::ArrayXXd& matrix = matrices[id];
        double legendre[kMaxLegendreDegree + 1];
        for (int m = 0; m <= poly(id); ++m) legendre[m] = polynomials[m](xi);
        for (int q = 0; q <= poly(id); ++q) {
            double sum = 0.;
            for (int m = 0; m <= poly(id); ++m) sum += legendre[m] * matrix(m, q);
            lagrange(q, id) = sum;
        }
    }

    m_nbWeights = 1;
    for (int id = 0; id < nbDim; ++id) m_nbWeights *= poly(id) + 1;
    m_weightAndPoint.resize(m_nbWeights);
    Eigen::ArrayXi local = Eigen::ArrayXi::Zero(nbDim);
    Eigen::ArrayXi node = low;
    for (int k = 0; k < m_nbWeights; ++k) {
        double weight = 1.;
        for (int id = nbDim - 1; id >= 0; --id) weight *= lagrange(local(id), id);
        m_weightAndPoint[k] = {weight, grid->intCoordPerDimToGlobal(node)};
        // Next node, dimension 0 fastest.
        for (int id = 0; id < nbDim; ++id) {
            if (local(id) < poly(id)) {
                ++local(id);
                ++node(id);
                break;
            }
            local(id) = 0;
            node(id) = low(id);
        }
    }
}

double LegendreInterpolator::apply(const Eigen::ArrayXd& values) const {
    return detail::applyWeights(m_weightAndPoint, values);
}

Eigen::ArrayXd LegendreInterpolator::applyVec(const Eigen::ArrayXXd& values) const {
    return detail::applyWeightsVec(m_weightAndPoint, values);
}

} // namespace Murvex
