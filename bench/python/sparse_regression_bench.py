"""NumPy twin of bench/SparseRegression_bench.cpp.

The same fit with plain NumPy: each coordinate mapped onto [0, 1] by a mesh of
equal particle counts (np.partition), the design matrix of the degree-1 hat
basis of the sparse grid without boundary points (weights 1) built in blocks
of particles, the normal equations solved by Cholesky, and the fit read back
at every particle, on 1,000,000 standard normal particles in 2 to 4
dimensions at levels 3 to 5. Prints milliseconds per fit under the C++
benchmark names of 8 threads; with --cpp-json FILE (Google Benchmark JSON
output of SparseRegression_bench) it prints the C++ figures beside them and
their ratio, and the C++ speed-up from 1 to 8 threads. In two dimensions at
level 4 the constructor (meshes, normal matrix, factorisation) and the fit
(getAllSimulations on a built regressor) are printed apart, in C++ on 1 and 8
threads beside their NumPy twins, and from Python (MurvexReg, C-ordered
particles as NumPy draws them, a new regressor each time) interleaved with
them on the run's threads (run_bench.sh: 8): the constructor's target is
TARGET_PYTHON_BUILD_MS.
"""
import itertools
import time

import numpy as np

from bench_common import argument_parser, cpp_seconds, interleaved, payoffs, print_python_rows

NB_SIMUL = 1000000
BLOCK = 20000
# Most milliseconds of the constructor in two dimensions at level 4 from Python.
TARGET_PYTHON_BUILD_MS = 25.0


def grid_points(dimension, level):
    """(levels, positions) of every point: levels with sum at most level + dimension - 1, all positions."""
    points = []
    for levels in itertools.product(range(1, level + 1), repeat=dimension):
        if sum(levels) <= level + dimension - 1:
            for positions in itertools.product(*[range(2 ** (l - 1)) for l in levels]):
                points.append((levels, positions))
    return points


def hat(u, l, p):
    """One-dimensional function of level l, position p, zero outside its support."""
    if l == 1:
        return np.ones_like(u)
    h = 2.0 ** -l
    centre = (2 * p + 1) * h
    inside = np.abs(u - centre) <= h
    last = 2 ** (l - 1) - 1
    if p == 0:
        value = 2.0 - 2.0 ** l * u
    elif p == last:
        value = 2.0 - 2.0 ** l * (1.0 - u)
    else:
        value = 1.0 - np.abs(u - centre) / h
    return np.where(inside, value, 0.0)


def to_unit(particles, level):
    """Equal-count meshes of 2^(level - 1) cells per coordinate, each cell onto its share of [0, 1]."""
    nb_cells = 2 ** (level - 1)
    share = particles.shape[1] // nb_cells
    unit = np.empty_like(particles)
    for dim, x in enumerate(particles):
        ranks = [l * share for l in range(nb_cells)] + [x.size - 1]
        mesh = np.partition(x, ranks)[ranks]
        cell = np.clip(np.searchsorted(mesh, x, side="left"), 1, nb_cells)
        width = mesh[cell] - mesh[cell - 1]
        local = np.where(width > 0, (x - mesh[cell - 1]) / np.where(width > 0, width, 1.0), 0.0)
        unit[dim] = np.clip((cell - 1 + local) / nb_cells, 0.0, 1.0)
    return unit


def design(unit, points):
    phi = np.ones((unit.shape[1], len(points)))
    for k, (levels, positions) in enumerate(points):
        for dim, (l, p) in enumerate(zip(levels, positions)):
            if l > 1:
                phi[:, k] *= hat(unit[dim], l, p)
    return phi


def construct(particles, level):
    """Grid points, unit particles and the Cholesky factor of the normal matrix."""
    points = grid_points(particles.shape[0], level)
    unit = to_unit(particles, level)
    normal = np.zeros((len(points), len(points)))
    for start in range(0, unit.shape[1], BLOCK):
        phi = design(unit[:, start:start + BLOCK], points)
        normal += phi.T @ phi
    return points, unit, np.linalg.cholesky(normal)


def fit(points, unit, factor, values):
    """Second member, coefficients and the fit read back at every particle."""
    second = np.zeros(len(points))
    for start in range(0, unit.shape[1], BLOCK):
        second += design(unit[:, start:start + BLOCK], points).T @ values[start:start + BLOCK]
    coefficients = np.linalg.solve(factor.T, np.linalg.solve(factor, second))
    return np.concatenate([design(unit[:, s:s + BLOCK], points) @ coefficients
                           for s in range(0, unit.shape[1], BLOCK)])


def fit_and_reconstruct(particles, values, level):
    return fit(*construct(particles, level), values)


def timed(function):
    begin = time.perf_counter()
    result = function()
    return time.perf_counter() - begin, result


def level_four_rows(cpp, particles, values):
    """Prints the constructor and the fit in two dimensions at level 4, C++ beside NumPy."""
    build_seconds, built = timed(lambda: construct(particles, 4))
    fit_seconds, _ = timed(lambda: fit(*built, values))
    for name, seconds in (("BM_SparseConstruction", build_seconds), ("BM_SparseFit", fit_seconds)):
        for threads in (1, 8):
            label = f"{name}/2/4/{threads}/real_time"
            if label in cpp:
                print(f"{label:50s} {cpp[label] * 1e3:9.1f} {seconds * 1e3:10.1f} {seconds / cpp[label]:10.1f}")
            else:
                print(f"{label:50s} {'-':>9s} {seconds * 1e3:10.1f} {'-':>10s}")
    try:
        import MurvexReg
    except ImportError:
        return
    weights = np.ones(2)
    python_seconds, numpy_seconds = interleaved(lambda: MurvexReg.SparseRegression(False, particles, 4, weights, 1),
                                                lambda: construct(particles, 4), rounds=2)
    print("(rows 'from Python': the Python figure in the C++ column)")
    print_python_rows([("SparseRegression constructor from Python", python_seconds, numpy_seconds, "ms",
                        TARGET_PYTHON_BUILD_MS)], 50)
    regressor = MurvexReg.SparseRegression(False, particles, 4, weights, 1)
    python_seconds, numpy_seconds = interleaved(lambda: regressor.getAllSimulations(values),
                                                lambda: fit(*built, values), rounds=2)
    print(f"{'SparseRegression fit from Python':50s} {python_seconds * 1e3:9.1f} {numpy_seconds * 1e3:10.1f} "
          f"{numpy_seconds / python_seconds:10.1f}")


def main():
    args = argument_parser(__doc__.splitlines()[0], "SparseRegression_bench").parse_args()
    cpp = cpp_seconds(args.cpp_json) if args.cpp_json else {}
    rng = np.random.default_rng(42)
    print(f"{'benchmark':50s} {'C++ ms':>9s} {'NumPy ms':>10s} {'NumPy/C++':>10s} {'C++ 1/8 threads':>16s}")
    for dimension in (2, 3, 4):
        particles = rng.standard_normal((dimension, NB_SIMUL))
        values = payoffs(particles, 1)[0]
        if dimension == 2:
            level_four_rows(cpp, particles, values)
        for level in (3, 4, 5):
            seconds, _ = timed(lambda: fit_and_reconstruct(particles, values, level))
            name = f"BM_SparseFitAndReconstruction/{dimension}/{level}/8/real_time"
            one = cpp.get(f"BM_SparseFitAndReconstruction/{dimension}/{level}/1/real_time")
            if name in cpp:
                speed_up = f"{one / cpp[name]:16.1f}" if one else f"{'-':>16s}"
                print(f"{name:50s} {cpp[name] * 1e3:9.1f} {seconds * 1e3:10.1f} {seconds / cpp[name]:10.1f} {speed_up}")
            else:
                print(f"{name:50s} {'-':>9s} {seconds * 1e3:10.1f} {'-':>10s} {'-':>16s}")


if __name__ == "__main__":
    main()
