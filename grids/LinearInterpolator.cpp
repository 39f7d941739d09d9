#include "grids/LinearInterpolator.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "grids/GridChecks.h"

#include "grids/FullGridDetail.h"

namespace Murvex {

LinearInterpolator::LinearInterpolator(const FullGrid* grid, const Eigen::ArrayXd& point) {
    const char* where = "LinearInterpolator::LinearInterpolator";
    if (grid == nullptr) {
        throw std::invalid_argument(std::string("In ") + where + ": no grid given");
    }
    requireNonEmptyGrid(*grid, where);
    requirePointOfGrid(*grid, point, where);
    const int nbDim = static_cast<int>(point.size());
    // 2^d corners: beyond 30 dimensions their count leaves the int range.
    if (nbDim > 30) {
        throw std::invalid_argument(std::string("In ") + where + ": the grid has " + std::to_string(nbDim) +
                                    " dimensions, at most 30 are interpolated");
    }
    m_nbWeights = 1 << nbDim;
    m_weightAndPoint.resize(m_nbWeights);

    const Eigen::ArrayXi low = grid->lowerPositionCoord(point);
    const Eigen::ArrayXd width = grid->getMeshSize(low);
    const Eigen::ArrayXd lowCorner = grid->getCoordinateFromIntCoord(low);
    const Eigen::ArrayXi& sizes = grid->getDimensions();

    Eigen::ArrayXd position(nbDim);
    for (int id = 0; id < nbDim; ++id) {
        const double t = (point(id) - lowCorner(id)) / width(id);
        // Written so that NaN (a zero width at the point itself) also gives 0.
        position(id) = !(t > 0.) ? 0. : (t > 1. ? 1. : t);
    }

    Eigen::ArrayXi corner(nbDim);
    for (int ic = 0; ic < m_nbWeights; ++ic) {
        double weight = 1.;
        for (int id = nbDim - 1; id >= 0; --id) {
            const int upper = (ic >> id) & 1;
            weight *= upper ? position(id) : 1. - position(id);
            // A dimension of a single point has no upper neighbour.
            corner(id) = std::min(low(id) + upper, sizes(id) - 1);
        }
        m_weightAndPoint[ic] = {weight, grid->intCoordPerDimToGlobal(corner)};
    }
}

double LinearInterpolator::apply(const Eigen::ArrayXd& values) const {
    return detail::applyWeights(m_weightAndPoint, values);
}

Eigen::ArrayXd LinearInterpolator::applyVec(const Eigen::ArrayXXd& values) const {
    return detail::applyWeightsVec(m_weightAndPoint, values);
}

} // namespace Murvex
