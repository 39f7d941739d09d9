"""NumPy twin of bench/GlobalRegression_bench.cpp.

Least squares on the Hermite design matrix of total degree 3 (the same basis
functions in the same order) with numpy.linalg.lstsq: one function on
1,000,000 standard normal particles in dimensions 1 to 3, and the 50 rows of a
continuation value on 100,000 particles in dimension 2. Prints milliseconds per
call under the C++ benchmark names, for lstsq alone and with the construction
of the design matrix. With --cpp-json FILE (Google Benchmark JSON output of
GlobalRegression_bench) it prints the C++ figures beside them and the ratio.
"""
import numpy as np
from numpy.polynomial import hermite_e

from bench_common import argument_parser, cpp_seconds, payoffs, time_per_call

DEGREE = 3


def exponent_table(dimension, degree):
    """Multi-indices of total degree at most `degree`, in the library's graded order."""
    if dimension == 1:
        return [(e,) for e in range(degree + 1)]
    previous = exponent_table(dimension - 1, degree)
    rows = []
    for total in range(degree + 1):
        for measure in range(total + 1):
            rows.extend(row + (total - measure,) for row in previous if sum(row) == measure)
    return rows


def design_matrix(particles, exponents):
    """particles: (d, n) -> (n, K) values of every basis function."""
    per_dimension = [hermite_e.hermevander(coordinate, DEGREE) for coordinate in particles]
    design = np.ones((particles.shape[1], len(exponents)))
    for k, row in enumerate(exponents):
        for dim, exponent in enumerate(row):
            if exponent:
                design[:, k] *= per_dimension[dim][:, exponent]
    return design


def case(name, dimension, nb_simul, nb_functions, rng):
    particles = rng.standard_normal((dimension, nb_simul))
    exponents = exponent_table(dimension, DEGREE)
    values = payoffs(particles, nb_functions).T
    design = design_matrix(particles, exponents)
    lstsq = time_per_call(lambda: np.linalg.lstsq(design, values, rcond=None))
    full = time_per_call(lambda: np.linalg.lstsq(design_matrix(particles, exponents), values, rcond=None))
    return name, lstsq, full


def run():
    rng = np.random.default_rng(42)
    cases = [case(f"BM_GlobalHermiteFit/{d}/1000000/real_time", d, 1000000, 1, rng) for d in (1, 2, 3)]
    cases.append(case("BM_GlobalHermiteContinuationValue/2/100000/50/real_time", 2, 100000, 50, rng))
    return cases


def main():
    args = argument_parser(__doc__.splitlines()[0], "GlobalRegression_bench").parse_args()
    cpp = cpp_seconds(args.cpp_json) if args.cpp_json else {}
    print(f"{'benchmark':56s} {'C++ ms':>9s} {'lstsq ms':>9s} {'design+lstsq ms':>16s} {'lstsq/C++':>10s}")
    for name, lstsq, full in run():
        if name in cpp:
            print(f"{name:56s} {cpp[name] * 1e3:9.2f} {lstsq * 1e3:9.2f} {full * 1e3:16.2f} {lstsq / cpp[name]:10.1f}")
        else:
            print(f"{name:56s} {'-':>9s} {lstsq * 1e3:9.2f} {full * 1e3:16.2f} {'-':>10s}")


if __name__ == "__main__":
    main()
