#pragma once

#include <memory>

#include <Eigen/Dense>

#include "regression/ContinuationValue.h"

namespace Murvex {

/// "ContinuationValue": the library's continuation value, held by value in
/// its Python object.
class ContinuationValueWrap : public ContinuationValue {
public:
    explicit ContinuationValueWrap(const std::shared_ptr<BaseRegression>& condExp) : ContinuationValue(condExp) {}

    /// The values are read where they lie (see `python::ArrayView`).
    ContinuationValueWrap(const std::shared_ptr<SpaceGrid>& grid, const std::shared_ptr<BaseRegression>& condExp,
                          const ColumnValues& values)
        : ContinuationValue(grid, condExp, values) {}

    void loadForSimulation(const std::shared_ptr<SpaceGrid>& grid, const std::shared_ptr<BaseRegression>& condExp,
                           const Eigen::ArrayXXd& coefficients) override {
        ContinuationValue::loadForSimulation(grid, condExp, coefficients);
    }
};

} // namespace Murvex
