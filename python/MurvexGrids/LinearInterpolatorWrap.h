#pragma once

#include <Eigen/Dense>

#include "grids/LinearInterpolator.h"
#include "python/common/PythonWrap.h"

namespace Murvex {

/// "LinearInterpolator" subclassed in Python: `apply` and `applyVec` run the
/// Python method when the subclass defines one and the library
/// implementation otherwise.
class LinearInterpolatorWrap : public python::PythonWrap<LinearInterpolator> {
public:
    double apply(const Eigen::ArrayXd& values) const override {
        return callPythonOr<double>("apply", [&] { return LinearInterpolator::apply(values); }, values);
    }
    Eigen::ArrayXd applyVec(const Eigen::ArrayXXd& values) const override {
        return callPythonOr<Eigen::ArrayXd>("applyVec", [&] { return LinearInterpolator::applyVec(values); }, values);
    }
};

} // namespace Murvex
