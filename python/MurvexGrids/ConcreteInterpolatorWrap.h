#pragma once

#include <Eigen/Dense>

#include "python/common/PythonWrap.h"

namespace Murvex {

/// A library interpolator subclassed in Python: `apply` and `applyVec` run the
/// Python method when the subclass defines one and the library
/// implementation of `Library` otherwise.
template <typename Library>
class ConcreteInterpolatorWrap : public python::PythonWrap<Library> {
public:
    double apply(const Eigen::ArrayXd& values) const override {
        return this->template callPythonOr<double>("apply", [&] { return Library::apply(values); }, values);
    }
    Eigen::ArrayXd applyVec(const Eigen::ArrayXXd& values) const override {
        return this->template callPythonOr<Eigen::ArrayXd>("applyVec", [&] { return Library::applyVec(values); },
                                                           values);
    }
};

} // namespace Murvex
