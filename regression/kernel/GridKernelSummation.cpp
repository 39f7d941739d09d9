#include "regression/kernel/GridKernelSummationDetail.h"

namespace Murvex {

MonomialTriple MonomialTriple::canonical(const MonomialFactor& a, const MonomialFactor& b, const MonomialFactor& c) {
    MonomialTriple monomial;
    monomial.factors = detail::canonicalFactors<3>({a, b, c});
    return monomial;
}

MonomialPair MonomialPair::canonical(const MonomialFactor& a, const MonomialFactor& b) {
    MonomialPair monomial;
    monomial.factors = detail::canonicalFactors<2>({a, b});
    return monomial;
}

// The dimensions are instantiated over three files to bound the compile time
// and memory of each.
MURVEX_GRID_KERNEL_SUMMATION_INSTANTIATE(1)
MURVEX_GRID_KERNEL_SUMMATION_INSTANTIATE(2)
MURVEX_GRID_KERNEL_SUMMATION_INSTANTIATE(3)

} // namespace Murvex
