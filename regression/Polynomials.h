#pragma once

#include <cmath>

namespace Murvex {

/// One-dimensional polynomial families of the global regressions. Each class
/// holds no data; `value(x, n)` evaluates its polynomial of degree n >= 0 at x.
/// The evaluation order below is part of the contract: stored coefficients
/// are reused across runs, so every family gives the same bits everywhere.

/// Monomials: x^n by the standard power function (x^0 = 1, 0 included).
class Canonical {
public:
    double value(const double& x, const int& n) const { return std::pow(x, n); }
};

/// Probabilists' Hermite polynomials He_n: closed forms up to degree 7, then
/// the three-term recurrence He_(k+1) = x He_k - k He_(k-1).
class Hermite {
public:
    double value(const double& x, const int& n) const {
        const double x2 = x * x;
        switch (n) {
        case 0:
            return 1.;
        case 1:
            return x;
        case 2:
            return x2 - 1.;
        case 3:
            return (x2 - 3.) * x;
        case 4:
            return (x2 - 6.) * x2 + 3.;
        case 5:
            return ((x2 - 10.) * x2 + 15.) * x;
        case 6:
            return ((x2 - 15.) * x2 + 45.) * x2 - 15.;
        case 7:
            return (((x2 - 21.) * x2 + 105.) * x2 - 105.) * x;
        default:
            break;
        }
        double p = value(x, 7);
        double q = value(x, 6);
        for (int k = 7; k < n; ++k) {
            const double next = x * p - k * q;
            q = p;
            p = next;
        }
        return p;
    }
};

/// Chebyshev polynomials of the first kind T_n: closed forms up to degree 7,
/// then T_(k+1) = 2x T_k - T_(k-1).
class Tchebychev {
public:
    double value(const double& x, const int& n) const {
        const double x2 = x * x;
        switch (n) {
        case 0:
            return 1.;
        case 1:
            return x;
        case 2:
            return (x + x) * x - 1.;
        case 3:
            return (4. * x * x - 3.) * x;
        case 4:
            return 8. * x2 * x2 - 8. * x2 + 1.;
        case 5:
            return 16. * x2 * x * x2 - 20. * x2 * x + 5. * x;
        case 6:
            return 32. * x2 * x2 * x2 - 48. * x2 * x2 + 18. * x2 - 1.;
        case 7:
            return x2 * x * (64. * x2 * x2 - 112. * x2 + 56.) - 7. * x;
        default:
            break;
        }
        double p = value(x, 7);
        double q = value(x, 6);
        for (int k = 7; k < n; ++k) {
            const double next = (x + x) * p - q;
            q = p;
            p = next;
        }
        return p;
    }
};

} // namespace Murvex
