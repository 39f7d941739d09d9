/*
 * Forwards calls on a regressor to its accessors of the same names, so tests can check the
 * bandwidths, cell bounds and windows directly instead of inferring them from fitted values. The
 * arrays come back by const reference, without a copy, so the regressor must outlive their use;
 * the two scalar settings come back by value.
 */
#pragma once

#include <Eigen/Dense>

#include "regression/kernel/LocalGridKernelRegression.h"

namespace Murvex {

/// The tests' view of a kernel regressor's set-up, which the class keeps private.
struct LocalGridKernelRegressionTestAccess {
    using R = LocalGridKernelRegression;
    static const Eigen::ArrayXXd& getRotatedParticles(const R& r) { return r.getRotatedParticles(); }
    static const Eigen::ArrayXXi& getSortedIndices(const R& r) { return r.getSortedIndices(); }
    static const KernelArrayVector& getBandwidth(const R& r) { return r.getBandwidth(); }
    static const KernelArrayVector& getCellBounds(const R& r) { return r.getCellBounds(); }
    static const KernelIntArrayVector& getWindowStart(const R& r) { return r.getWindowStart(); }
    static const KernelIntArrayVector& getWindowEnd(const R& r) { return r.getWindowEnd(); }
    static const Eigen::ArrayXXi& getCellOfParticles(const R& r) { return r.getCellOfParticles(); }
    static double getBandwidthProportion(const R& r) { return r.getBandwidthProportion(); }
    static double getGridCoefficient(const R& r) { return r.getGridCoefficient(); }
};

} // namespace Murvex
