#pragma once

#include <Eigen/Dense>

#include "grids/Interpolator.h"
#include "python/common/PythonWrap.h"

namespace Murvex {

/// "Interpolator" subclassed in Python: `apply` and `applyVec` are the Python
/// methods; a missing one raises TypeError.
class InterpolatorWrap : public python::PythonWrap<Interpolator> {
public:
    double apply(const Eigen::ArrayXd& values) const override { return callPythonMethod<double>("apply", values); }
    Eigen::ArrayXd applyVec(const Eigen::ArrayXXd& values) const override {
        return callPythonMethod<Eigen::ArrayXd>("applyVec", values);
    }
};

} // namespace Murvex
