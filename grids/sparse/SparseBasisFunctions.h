#pragma once

#include <cmath>

namespace Murvex {

/// One-dimensional shapes of the sparse-grid bases. Each is a small value type
/// whose call operator gives the shape at x; the scale is the inverse of the
/// half-width of the support. Only `CubicLeftValue` tests its support; the
/// other shapes return their formula everywhere (negative outside).

/// (1 - |m - x| s) c: a hat of height c centred at m.
struct LinearHatValue {
    double m_centre = 0.;
    double m_scale = 0.;
    double m_coefficient = 0.;

    LinearHatValue() = default;
    LinearHatValue(const double& centre, const double& scale, const double& coefficient)
        : m_centre(centre), m_scale(scale), m_coefficient(coefficient) {}

    double operator()(const double& x) const { return (1. - std::fabs(m_centre - x) * m_scale) * m_coefficient; }
};

/// (1 - u)(1 + u) with u = (m - x) s: a parabola, 1 at m and 0 at m -+ 1/s.
struct QuadraticValue {
    double m_centre = 0.;
    double m_scale = 0.;

    QuadraticValue() = default;
    QuadraticValue(const double& centre, const double& scale) : m_centre(centre), m_scale(scale) {}

    double operator()(const double& x) const {
        const double u = (m_centre - x) * m_scale;
        return (1. - u) * (1. + u);
    }
};

/// (u^2 - 1)(u - 3) c with u = (x - m) s, and 0 where |u| > 1: the cubic of a
/// left son, vanishing at u = -1, 1 and 3.
struct CubicLeftValue {
    double m_coefficient = 0.;
    double m_centre = 0.;
    double m_scale = 0.;

    CubicLeftValue() = default;
    CubicLeftValue(const double& coefficient, const double& centre, const double& scale)
        : m_coefficient(coefficient), m_centre(centre), m_scale(scale) {}

    double operator()(const double& x) const {
        const double u = (x - m_centre) * m_scale;
        if (std::fabs(u) > 1.) {
            return 0.;
        }
        return (u * u - 1.) * (u - 3.) * m_coefficient;
    }
};

/// (1 - u^2)(u + 3) c with u = (x - m) s, for every u: the cubic of a right
/// son, vanishing at u = -3, -1 and 1.
struct CubicRightValue {
    double m_coefficient = 0.;
    double m_centre = 0.;
    double m_scale = 0.;

    CubicRightValue() = default;
    CubicRightValue(const double& coefficient, const double& centre, const double& scale)
        : m_coefficient(coefficient), m_centre(centre), m_scale(scale) {}

    double operator()(const double& x) const {
        const double u = (x - m_centre) * m_scale;
        return (1. - u * u) * (u + 3.) * m_coefficient;
    }
};

/// The constant 1.
struct OneFunction {
    double operator()(const double& /*x*/) const { return 1.; }
};

} // namespace Murvex
