#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "grids/SpaceGrid.h"
#include "python/common/PythonWrap.h"

namespace Murvex {

/// "SpaceGrid" subclassed in Python: every operation is the Python method of
/// the same name; a missing one raises TypeError.
///
/// Results: "getExtremeValues" returns a sequence of [low, high] pairs;
/// "truncatePoint" receives a copy of the point and may return the truncated
/// point (None leaves the library's point unchanged); no Python object
/// converts to a spectral interpolator, so "createInterpolatorSpectral" is
/// called but its result raises TypeError.
class SpaceGridWrap : public python::PythonWrap<SpaceGrid> {
public:
    size_t getNbPoints() const override { return callPythonMethod<size_t>("getNbPoints"); }
    std::shared_ptr<GridIterator> getGridIterator() const override {
        return callPythonMethod<std::shared_ptr<GridIterator>>("getGridIterator");
    }
    std::shared_ptr<GridIterator> getGridIteratorInc(const int& jump) const override {
        return callPythonMethod<std::shared_ptr<GridIterator>>("getGridIteratorInc", jump);
    }
    std::shared_ptr<Interpolator> createInterpolator(const Eigen::ArrayXd& point) const override {
        return callPythonMethod<std::shared_ptr<Interpolator>>("createInterpolator", point);
    }
    std::shared_ptr<InterpolatorSpectral> createInterpolatorSpectral(const Eigen::ArrayXd& values) const override {
        return callPythonMethod<std::shared_ptr<InterpolatorSpectral>>("createInterpolatorSpectral", values);
    }
    int getDimension() const override { return callPythonMethod<int>("getDimension"); }
    std::vector<std::array<double, 2>> getExtremeValues() const override;
    bool isStrictlyInside(const Eigen::ArrayXd& point) const override {
        return callPythonMethod<bool>("isStrictlyInside", point);
    }
    bool isInside(const Eigen::ArrayXd& point) const override { return callPythonMethod<bool>("isInside", point); }
    void truncatePoint(Eigen::ArrayXd& point) const override;
};

} // namespace Murvex
