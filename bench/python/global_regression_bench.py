"""NumPy twin of bench/GlobalRegression_bench.cpp.

The global regressions of total degree 3 (the same basis functions in the same
order) on 1,000,000 standard normal particles in dimensions 1 to 3, written
with plain NumPy as normal equations on the design matrix A (functions x
particles): A from the one-dimensional polynomials, then solve(A A^T, A y) and
c @ A for the fit plus reconstruction, and c @ A alone (A given) for the
reconstruction, for the canonical and the Hermite bases; numpy.linalg.lstsq for
the Hermite fit alone and the 50 rows of a continuation value on 100,000
particles. Prints milliseconds per call under the C++ benchmark names. With
--cpp-json FILE (Google Benchmark JSON output of GlobalRegression_bench) it
prints the C++ figures beside them, the ratio and, where one is set, whether
the target ratio is met. The load average of the machine is printed first.
What a user pays at every date from Python (MurvexReg, C-ordered particles as
NumPy draws them, two dimensions, a new regressor each time) is timed
interleaved with its NumPy twin, the particles copied into the library's
column-major layout (and cubed for the canonical basis): the constructor of
each basis, target TARGET_PYTHON_BUILD_MS on the run's threads (run_bench.sh: 8).
"""
import os

import numpy as np
from numpy.polynomial import hermite_e, polynomial

from bench_common import argument_parser, cpp_seconds, interleaved, payoffs, print_python_rows, time_per_call

DEGREE = 3
NB_SIMUL = 1000000
# Least ratio NumPy time / C++ time asked of the fit plus reconstruction and
# of the reconstruction alone.
TARGET = 5.0
# Most milliseconds of a constructor from Python, per basis.
TARGET_PYTHON_BUILD_MS = {"Hermite": 3.0, "Tchebychev": 3.0, "Canonical": 4.0}
VANDERMONDE = {"Canonical": polynomial.polyvander, "Hermite": hermite_e.hermevander}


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


def design_matrix(particles, exponents, family="Hermite"):
    """particles: (d, n) -> (K, n) values of every basis function."""
    per_dimension = [VANDERMONDE[family](coordinate, DEGREE) for coordinate in particles]
    design = np.ones((len(exponents), particles.shape[1]))
    for k, row in enumerate(exponents):
        for dim, exponent in enumerate(row):
            if exponent:
                design[k] *= per_dimension[dim][:, exponent]
    return design


def normal_equations(particles, exponents, family, values):
    """Design matrix, fit by the normal equations, reconstruction."""
    design = design_matrix(particles, exponents, family)
    coefficients = np.linalg.solve(design @ design.T, design @ values)
    return coefficients @ design


def lstsq_cases(rng):
    cases = []
    for name, dimension, nb_simul, nb_functions in (
            [(f"BM_GlobalHermiteFit/{d}/{NB_SIMUL}/real_time", d, NB_SIMUL, 1) for d in (1, 2, 3)] +
            [("BM_GlobalHermiteContinuationValue/2/100000/50/real_time", 2, 100000, 50)]):
        particles = rng.standard_normal((dimension, nb_simul))
        design = design_matrix(particles, exponent_table(dimension, DEGREE)).T
        values = payoffs(particles, nb_functions).T
        cases.append((name, time_per_call(lambda: np.linalg.lstsq(design, values, rcond=None)), None))
    return cases


def family_cases(rng):
    cases = []
    for family in ("Canonical", "Hermite"):
        for dimension in (1, 2, 3):
            particles = rng.standard_normal((dimension, NB_SIMUL))
            exponents = exponent_table(dimension, DEGREE)
            values = payoffs(particles, 1)[0]
            suffix = f"<Murvex::{family}>/{dimension}/{NB_SIMUL}/real_time"
            cases.append((f"BM_GlobalAllSimulations{suffix}",
                          time_per_call(lambda: normal_equations(particles, exponents, family, values)), TARGET))
            design = design_matrix(particles, exponents, family)
            coefficients = np.linalg.solve(design @ design.T, design @ values)
            cases.append((f"BM_GlobalReconstruction{suffix}", time_per_call(lambda: coefficients @ design), TARGET))
    return cases


def python_dates(rng):
    """(label, Python seconds, NumPy seconds, target kind, target) of each constructor through MurvexReg."""
    try:
        import MurvexReg
    except ImportError:
        return []
    particles = rng.standard_normal((2, NB_SIMUL))
    rows = []
    for family, target in TARGET_PYTHON_BUILD_MS.items():
        regression = getattr(MurvexReg, f"Global{family}Regression")
        if family == "Canonical":
            twin = lambda: (np.asfortranarray(particles), particles ** 3)
        else:
            twin = lambda: np.asfortranarray(particles)
        python_seconds, numpy_seconds = interleaved(lambda: regression(False, particles, DEGREE), twin)
        rows.append((f"Global{family}Regression constructor from Python", python_seconds, numpy_seconds, "ms",
                     target))
    return rows


def main():
    args = argument_parser(__doc__.splitlines()[0], "GlobalRegression_bench").parse_args()
    cpp = cpp_seconds(args.cpp_json) if args.cpp_json else {}
    rng = np.random.default_rng(42)
    print("load average: " + ", ".join(f"{load:.2f}" for load in os.getloadavg()))
    print(f"{'benchmark':66s} {'C++ ms':>9s} {'NumPy ms':>9s} {'NumPy/C++':>10s} {'target':>7s}")
    for name, seconds, target in lstsq_cases(rng) + family_cases(rng):
        if name not in cpp:
            print(f"{name:66s} {'-':>9s} {seconds * 1e3:9.2f} {'-':>10s}")
            continue
        ratio = seconds / cpp[name]
        verdict = "" if target is None else f"{target:5.1f}x {'met' if ratio >= target else 'NOT met'}"
        print(f"{name:66s} {cpp[name] * 1e3:9.2f} {seconds * 1e3:9.2f} {ratio:10.1f} {verdict}")
    print("(rows 'from Python': the Python figure in the C++ column)")
    print_python_rows(python_dates(rng), 66)


if __name__ == "__main__":
    main()
