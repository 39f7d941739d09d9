/*
 * Implements the two grid operations whose Python results need checking before C++ can use them.
 * Each looks up the Python method, calls it inside callPython, and throws std::invalid_argument
 * when the result has the wrong shape.
 */
#include "python/MurvexGrids/SpaceGridWrap.h"

#include <stdexcept>
#include <string>

namespace bp = boost::python;

namespace Murvex {

std::vector<std::array<double, 2>> SpaceGridWrap::getExtremeValues() const {
    return python::callPython([this] {
        const bp::object bounds = findMethod("getExtremeValues")();
        std::vector<std::array<double, 2>> result;
        const long nbDim = bp::len(bounds);
        result.reserve(static_cast<size_t>(nbDim));
        for (long id = 0; id < nbDim; ++id) {
            const bp::object bound = bounds[id];
            // A bound such as [0, 1, 2] is refused here; otherwise its third number would be
            // dropped silently.
            if (bp::len(bound) != 2) {
                throw std::invalid_argument("In SpaceGridWrap::getExtremeValues: dimension " + std::to_string(id) +
                                            " has " + std::to_string(bp::len(bound)) +
                                            " bounds, expected [low, high]");
            }
            result.push_back({bp::extract<double>(bound[0])(), bp::extract<double>(bound[1])()});
        }
        return result;
    });
}

void SpaceGridWrap::truncatePoint(Eigen::ArrayXd& point) const {
    python::callPython([this, &point] {
        const bp::object truncated = findMethod("truncatePoint")(point);
        if (truncated.is_none()) {
            return;
        }
        // The extractor may own the converted array, so it must stay alive as long as the
        // reference taken from it.
        bp::extract<const Eigen::ArrayXd&> asPoint(truncated);
        const Eigen::ArrayXd& result = asPoint();
        // Assigning an Eigen array resizes the target, so without this test a 3-coordinate result
        // would silently turn the caller's 2-coordinate point into a 3-coordinate one.
        if (result.size() != point.size()) {
            throw std::invalid_argument("In SpaceGridWrap::truncatePoint: the Python method returned " +
                                        std::to_string(result.size()) + " coordinates for a point of " +
                                        std::to_string(point.size()));
        }
        point = result;
    });
}

} // namespace Murvex
