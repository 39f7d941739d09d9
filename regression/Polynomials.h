#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Murvex {

namespace detail {

/// Calls `kernel(std::integral_constant<int, N>())` when n is a degree N in
/// [0, 7] and returns true; returns false (nothing called) for other n.
template <class Kernel>
bool withFixedDegree(int n, Kernel&& kernel) {
    switch (n) {
    case 0:
        kernel(std::integral_constant<int, 0>());
        return true;
    case 1:
        kernel(std::integral_constant<int, 1>());
        return true;
    case 2:
        kernel(std::integral_constant<int, 2>());
        return true;
    case 3:
        kernel(std::integral_constant<int, 3>());
        return true;
    case 4:
        kernel(std::integral_constant<int, 4>());
        return true;
    case 5:
        kernel(std::integral_constant<int, 5>());
        return true;
    case 6:
        kernel(std::integral_constant<int, 6>());
        return true;
    case 7:
        kernel(std::integral_constant<int, 7>());
        return true;
    default:
        return false;
    }
}

/// Sets `result` to `Family::valueOf<n>(x)` and returns true when n is in
/// [0, 7]; returns false otherwise.
template <class Family>
bool fixedDegreeValue(double x, int n, double& result) {
    return withFixedDegree(n, [&](auto degree) { result = Family::template valueOf<decltype(degree)::value>(x); });
}

/// Degree n >= 8 of a family with closed forms to degree 7 and the
/// three-term recurrence p_(k+1) = next(p_k, p_(k-1), k), from k = 7.
template <class Family, class Next>
double continueRecurrence(double x, int n, Next next) {
    double p = Family::template valueOf<7>(x);
    double q = Family::template valueOf<6>(x);
    for (int k = 7; k < n; ++k) {
        const double following = next(p, q, k);
        q = p;
        p = following;
    }
    return p;
}

/// Veltkamp's splitting constant 2^27 + 1: a double splits into two halves
/// of 26 bits whose products are exact.
constexpr double kSplitter = 134217729.;

/// p + e = a * b exactly, p = fl(a * b) (Dekker 1971, "A floating-point
/// technique for extending the available precision"), for |a|, |b| below
/// 2^995 and products far from underflow. Written without fused operations,
/// so that it vectorises on any x86-64.
inline void twoProduct(double a, double b, double& p, double& e) {
    p = a * b;
    const double ta = kSplitter * a;
    const double ah = ta - (ta - a);
    const double al = a - ah;
    const double tb = kSplitter * b;
    const double bh = tb - (tb - b);
    const double bl = b - bh;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

/// Coordinates whose cube `nearestCube` decides: x^3 is then a normal double
/// and the products of its error terms neither underflow nor overflow.
constexpr double kMinCubed = 0x1p-300;
constexpr double kMaxCubed = 0x1p300;

/// Sets cube to std::pow(x, 3) and returns true where it can tell that
/// value without calling the power function: x^3 is known to about 2^-100
/// of itself, and the nearest double r is returned when x^3 lies within 0.45
/// of the spacing of the doubles around r. The power function is accurate to
/// 0.54 of that spacing (glibc from 2.28, after Szabolcs Nagy's pow) or is
/// correctly rounded, so it returns r too. Returns false, cube unset, for
/// the other coordinates (near a midpoint, zero, tiny, huge or not finite).
inline bool nearestCube(double x, double& cube) {
    // Without a branch, so that a loop of it vectorises: outside the range
    // the arithmetic runs on and the answer is false.
    const double ax = std::fabs(x);
    const bool inRange = ax >= kMinCubed && ax <= kMaxCubed;
    double square = 0.;
    double squareError = 0.;
    twoProduct(x, x, square, squareError);
    double product = 0.;
    double productError = 0.;
    twoProduct(square, x, product, productError);
    // x^3 = product + productError + squareError * x, the last up to its rounding.
    const double tail = productError + squareError * x;
    const double nearest = product + tail;
    // nearest - product is exact (Sterbenz): offset is x^3 - nearest.
    const double offset = (product - nearest) + tail;
    // The power of two at or below |nearest|, by its exponent bits.
    std::uint64_t bits = 0;
    const double magnitude = std::fabs(nearest);
    std::memcpy(&bits, &magnitude, sizeof bits);
    bits &= 0x7ff0000000000000ull;
    double binade = 0.;
    std::memcpy(&binade, &bits, sizeof bits);
    // The smaller of the two spacings around nearest.
    const double spacing = (magnitude == binade ? 0x1p-53 : 0x1p-52) * binade;
    cube = nearest;
    return inRange & (std::fabs(offset) <= 0.45 * spacing);
}

} // namespace detail

/// One-dimensional polynomial families of the global regressions. Each class
/// holds no data; `value(x, n)` evaluates its polynomial of degree n >= 0 at x.
/// `valueOf<N>(x)` is the same polynomial with the degree fixed at compile
/// time, for N up to 7, so that loops over many points
/// vectorise; `value` calls it, so both give the same bits. The evaluation
/// order below is part of the contract: stored coefficients are reused across
/// runs, so every family gives the same bits everywhere.

/// Monomials: x^0 = 1 (0 included), x^1 = x, x^2 = x * x, and the standard
/// power function from degree 3 on.
class Canonical {
public:
    template <int N>
    static double valueOf(double x) {
        if constexpr (N == 0)
            return 1.;
        else if constexpr (N == 1)
            return x;
        else if constexpr (N == 2)
            return x * x;
        else
            return std::pow(x, N);
    }

    double value(const double& x, const int& n) const {
        double result = 0.;
        if (detail::fixedDegreeValue<Canonical>(x, n, result))
            return result;
        return std::pow(x, n);
    }
};

/// Probabilists' Hermite polynomials He_n: closed forms up to degree 7, then
/// the three-term recurrence He_(k+1) = x He_k - k He_(k-1).
class Hermite {
public:
    template <int N>
    static double valueOf(double x) {
        static_assert(N >= 0 && N <= 7, "closed forms stop at degree 7");
        const double x2 = x * x;
        if constexpr (N == 0)
            return 1.;
        else if constexpr (N == 1)
            return x;
        else if constexpr (N == 2)
            return x2 - 1.;
        else if constexpr (N == 3)
            return (x2 - 3.) * x;
        else if constexpr (N == 4)
            return (x2 - 6.) * x2 + 3.;
        else if constexpr (N == 5)
            return ((x2 - 10.) * x2 + 15.) * x;
        else if constexpr (N == 6)
            return ((x2 - 15.) * x2 + 45.) * x2 - 15.;
        else
            return (((x2 - 21.) * x2 + 105.) * x2 - 105.) * x;
    }

    double value(const double& x, const int& n) const {
        double result = 0.;
        if (detail::fixedDegreeValue<Hermite>(x, n, result))
            return result;
        return detail::continueRecurrence<Hermite>(x, n, [x](double p, double q, int k) { return x * p - k * q; });
    }
};

/// Chebyshev polynomials of the first kind T_n: closed forms up to degree 7,
/// then T_(k+1) = 2x T_k - T_(k-1).
class Tchebychev {
public:
    template <int N>
    static double valueOf(double x) {
        static_assert(N >= 0 && N <= 7, "closed forms stop at degree 7");
        const double x2 = x * x;
        if constexpr (N == 0)
            return 1.;
        else if constexpr (N == 1)
            return x;
        else if constexpr (N == 2)
            return (x + x) * x - 1.;
        else if constexpr (N == 3)
            return (4. * x * x - 3.) * x;
        else if constexpr (N == 4)
            return 8. * x2 * x2 - 8. * x2 + 1.;
        else if constexpr (N == 5)
            return 16. * x2 * x * x2 - 20. * x2 * x + 5. * x;
        else if constexpr (N == 6)
            return 32. * x2 * x2 * x2 - 48. * x2 * x2 + 18. * x2 - 1.;
        else
            return x2 * x * (64. * x2 * x2 - 112. * x2 + 56.) - 7. * x;
    }

    double value(const double& x, const int& n) const {
        double result = 0.;
        if (detail::fixedDegreeValue<Tchebychev>(x, n, result))
            return result;
        return detail::continueRecurrence<Tchebychev>(x, n, [x](double p, double q, int k) { return (x + x) * p - q; });
    }
};

} // namespace Murvex
