#pragma once

#include <memory>

#include <Eigen/Dense>

#include "regression/ContinuationValue.h"
#include "grids/GridChecks.h"

namespace Murvex {

/// "ContinuationValue": the library's continuation value, held by value in
/// its Python object. The regressing constructor first checks that the values
/// have one column per grid point (std::invalid_argument otherwise).
class ContinuationValueWrap : public ContinuationValue {
public:
    explicit ContinuationValueWrap(const std::shared_ptr<BaseRegression>& condExp) : ContinuationValue(condExp) {}

    ContinuationValueWrap(const std::shared_ptr<SpaceGrid>& grid, const std::shared_ptr<BaseRegression>& condExp,
                          const Eigen::ArrayXXd& values)
        : ContinuationValue(grid, condExp, checkedValues(grid, values)) {}

    void loadForSimulation(const std::shared_ptr<SpaceGrid>& grid, const std::shared_ptr<BaseRegression>& condExp,
                           const Eigen::ArrayXXd& coefficients) override {
        ContinuationValue::loadForSimulation(grid, condExp, coefficients);
    }

private:
    static const Eigen::ArrayXXd& checkedValues(const std::shared_ptr<SpaceGrid>& grid, const Eigen::ArrayXXd& values) {
        if (grid) {
            requireOneValuePerPoint(*grid, values.cols(), "ContinuationValue::ContinuationValue");
        }
        return values;
    }
};

} // namespace Murvex
