/*
 * Turns one point into a list of weights and point numbers, so that interpolating any set of grid
 * values afterwards is a weighted sum that no longer needs the grid. The constructor does all the
 * cell search and numbering. Both apply methods only read the stored list.
 */
#include "grids/LinearInterpolator.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "grids/GridChecks.h"

#include "grids/FullGridDetail.h"

namespace Murvex {

namespace {

// Dimensions of a grid that LinearInterpolator works on.
constexpr int kMaxDimensions = 30;

} // namespace

LinearInterpolator::LinearInterpolator(const FullGrid* grid, const Eigen::ArrayXd& point) {
    const char* where = "LinearInterpolator::LinearInterpolator";
    if (grid == nullptr) {
        throw std::invalid_argument(std::string("In ") + where + ": no grid given");
    }
    // These checks precede every use of the grid's cell search, which needs at least one point and
    // matching dimensions.
    requireNonEmptyGrid(*grid, where);
    requirePointOfGrid(*grid, point, where);
    const int nbDim = static_cast<int>(point.size());
    // 2^d corners: beyond 30 dimensions their count leaves the int range.
    if (nbDim > kMaxDimensions) {
        throw std::invalid_argument(std::string("In ") + where + ": the grid has " + std::to_string(nbDim) +
                                    " dimensions, at most 30 are interpolated");
    }
    m_nbWeights = 1 << nbDim;
    m_nbGridPoints = static_cast<int>(grid->getNbPoints());
    m_weightAndPoint.resize(m_nbWeights);

    const Eigen::ArrayXi low = grid->lowerPositionCoord(point);
    const Eigen::ArrayXd width = grid->getMeshSize(low);
    const Eigen::ArrayXd lowCorner = grid->getCoordinateFromIntCoord(low);
    const Eigen::ArrayXi& sizes = grid->getDimensions();

    // Fixed arrays of 30 entries avoid an allocation; the dimension check above keeps the loop
    // within them.
    double position[kMaxDimensions];
    for (int id = 0; id < nbDim; ++id) {
        position[id] = detail::cellPosition(point(id), lowCorner(id), width(id));
    }
    int strides[kMaxDimensions];
    detail::PointNumbering::stridesOf(sizes, strides);
    int ic = 0;
    // The list was sized to 2^d beforehand, so d = 2 fills entries 0 to 3 in corner order.
    detail::forEachCellCorner(nbDim, low.data(), position, sizes.data(), strides,
                              [&](double weight, int number) { m_weightAndPoint[ic++] = {weight, number}; });
}

double LinearInterpolator::apply(const Eigen::ArrayXd& values) const {
    return detail::applyWeights(m_weightAndPoint, values);
}

Eigen::ArrayXd LinearInterpolator::applyVec(const Eigen::ArrayXXd& values) const {
    return detail::applyWeightsVec(m_weightAndPoint, values);
}

} // namespace Murvex
