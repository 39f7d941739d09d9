#pragma once

#include <array>
#include <functional>
#include <memory>

namespace Murvex {

// The Legendre polynomials P_0 to P_10 (P_k(1) = 1), each evaluated by its
// fixed formula, x^k as a product of x, the sums taken left to right.

struct Legendre0 {
    double operator()(const double&) const { return 1.; }
};
struct Legendre1 {
    double operator()(const double& x) const { return x; }
};
struct Legendre2 {
    double operator()(const double& x) const { return x * 1.5 * x - 0.5; }
};
struct Legendre3 {
    double operator()(const double& x) const { return (x * 5. * x - 3.) * (x * 0.5); }
};
struct Legendre4 {
    double operator()(const double& x) const {
        const double x2 = x * x;
        return (35. * (x2 * x2) - x * 30. * x + 3.) * 0.125;
    }
};
struct Legendre5 {
    double operator()(const double& x) const {
        const double x2 = x * x;
        const double x3 = x2 * x;
        return 7.875 * (x3 * x2) - 8.75 * x3 + 1.875 * x;
    }
};
struct Legendre6 {
    double operator()(const double& x) const {
        const double x2 = x * x;
        const double x4 = x2 * x2;
        return 14.4375 * (x4 * x2) - 19.6875 * x4 + 6.5625 * x2 - 0.3125;
    }
};
struct Legendre7 {
    double operator()(const double& x) const {
        const double x2 = x * x;
        const double x3 = x2 * x;
        const double x5 = x3 * x2;
        return 26.8125 * (x5 * x2) - 43.3125 * x5 + 19.6875 * x3 - 2.1875 * x;
    }
};
struct Legendre8 {
    double operator()(const double& x) const {
        const double x2 = x * x;
        const double x4 = x2 * x2;
        return 50.2734375 * (x4 * x4) - 93.84375 * (x4 * x2) + 54.140625 * x4 - x * 9.84375 * x + 0.2734375;
    }
};
struct Legendre9 {
    double operator()(const double& x) const {
        const double x2 = x * x;
        const double x3 = x2 * x;
        const double x5 = x3 * x2;
        const double x7 = x5 * x2;
        return (315. * x - 4620. * x3 + 18018. * x5 - 25740. * x7 + 12155. * (x7 * x2)) * 0.0078125;
    }
};
struct Legendre10 {
    double operator()(const double& x) const {
        const double x2 = x * x;
        const double x4 = x2 * x2;
        const double x6 = x4 * x2;
        const double x8 = x4 * x4;
        return (3465. * x2 - 63. - 30030. * x4 + 90090. * x6 - 109395. * x8 + 46189. * (x8 * x2)) * 0.00390625;
    }
};

/// Highest degree of the table: the grids accept degrees 1 to this.
constexpr int kMaxLegendreDegree = 10;

/// Entry k evaluates P_k.
using LegendreTable = std::array<std::function<double(const double&)>, kMaxLegendreDegree + 1>;

/// A new table of P_0 to P_10.
inline std::shared_ptr<const LegendreTable> makeLegendreTable() {
    return std::make_shared<const LegendreTable>(
        LegendreTable{Legendre0(), Legendre1(), Legendre2(), Legendre3(), Legendre4(), Legendre5(), Legendre6(),
                      Legendre7(), Legendre8(), Legendre9(), Legendre10()});
}

namespace detail {

/// values[k] = P_k(x) for k = 0 .. degree (at most 10), by the functors above:
/// the same numbers as the table, without a call through std::function.
inline void legendreValues(double x, int degree, double* values) {
    switch (degree) {
    case 10: values[10] = Legendre10()(x); [[fallthrough]];
    case 9: values[9] = Legendre9()(x); [[fallthrough]];
    case 8: values[8] = Legendre8()(x); [[fallthrough]];
    case 7: values[7] = Legendre7()(x); [[fallthrough]];
    case 6: values[6] = Legendre6()(x); [[fallthrough]];
    case 5: values[5] = Legendre5()(x); [[fallthrough]];
    case 4: values[4] = Legendre4()(x); [[fallthrough]];
    case 3: values[3] = Legendre3()(x); [[fallthrough]];
    case 2: values[2] = Legendre2()(x); [[fallthrough]];
    case 1: values[1] = Legendre1()(x); [[fallthrough]];
    default: values[0] = Legendre0()(x);
    }
}

} // namespace detail
} // namespace Murvex
