/*
 * Reduces surpluses to one error per level, then the level errors to one total for a refinement
 * step.
 */
#include "grids/sparse/SparseRefinementCriteria.h"

#include <cmath>
#include <limits>

namespace Murvex {

double maxAbsSurplusOfLevel(const LevelPointMap::const_iterator& level, const Eigen::ArrayXd& surplus) {
    double error = -1e30;
    for (const auto& point : level->second) {
        const double value = std::fabs(surplus(static_cast<Eigen::Index>(point.second)));
        // A NaN compares false with everything, so without this test the loop would skip it
        // silently.
        if (std::isnan(value)) {
            return std::numeric_limits<double>::infinity();
        }
        if (value > error) {
            error = value;
        }
    }
    return error;
}

double maxOfErrors(const std::vector<double>& errors) {
    if (errors.empty()) {
        return 0.;
    }
    // Starting from the first element rather than 0 keeps a negative result: {-1e30} gives -1e30.
    double error = errors.front();
    for (size_t i = 1; i < errors.size(); ++i) {
        if (errors[i] > error) {
            error = errors[i];
        }
    }
    return error;
}

} // namespace Murvex
