#pragma once

#include <cmath>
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
