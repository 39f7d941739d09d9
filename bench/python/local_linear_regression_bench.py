"""NumPy twin of bench/LocalLinearRegression_bench.cpp.

The local linear regression on 10 x 10 cells of equal particle counts, written
with plain NumPy (np.partition for the mesh points, np.searchsorted for the
cells, np.bincount for the per-cell sums, batched np.linalg.solve): building
the regressor, one fit with reconstruction and both on 1,000,000 standard
normal particles in two dimensions, building on 100,000 particles in one
dimension with 20 meshes, and the 50 fits of a continuation value on 100,000
particles. Prints milliseconds per call under the C++ benchmark names. With
--cpp-json FILE (Google Benchmark JSON output of LocalLinearRegression_bench)
it prints the C++ figures beside them, the ratio and whether the targets are
met: the build with fit and reconstruction at least TARGET_RATIO times NumPy,
the one-dimensional build within TARGET_BUILD_MS. The same continuation value
built from Python (MurvexReg, values as NumPy hands them: the transposed
payoffs, and a C-ordered copy) is timed against the NumPy one, target
TARGET_PYTHON_RATIO; the C++ benchmarks of GridAndRegressedValue::getValue
and ContinuationValue::getValue on the same value are compared, target
TARGET_GET_VALUE_RATIO. What a user pays at every date from Python (MurvexReg,
C-ordered particles as NumPy draws them, a new regressor each time) is timed
interleaved with its NumPy twin: the constructor, target TARGET_PYTHON_BUILD_MS
on the run's threads (run_bench.sh: 8), and the constructor with one fit and
reconstruction, target TARGET_PYTHON_BUILD_FIT_RATIO times NumPy.
"""
import numpy as np

from bench_common import argument_parser, cpp_seconds, interleaved, payoffs, print_python_rows, time_per_call

TARGET_PYTHON_BUILD_MS = 5.0
TARGET_PYTHON_BUILD_FIT_RATIO = 6.0
TARGET_RATIO = {"BM_LocalLinearBuildFitAndReconstruction/2/1000000/10/real_time": 6.0}
TARGET_BUILD_MS = {"BM_LocalLinearBuild/1/100000/20/real_time": 1.0,
                   "BM_LocalLinearBuildThreads/2/1000000/10/8/real_time": TARGET_PYTHON_BUILD_MS}
TARGET_PYTHON_RATIO = 4.0
TARGET_GET_VALUE_RATIO = 2.0
GET_VALUE = ("BM_GridAndRegressedValueGetValue/real_time", "BM_ContinuationValueGetValue/real_time")


def build(particles, nb_mesh):
    """Cells of equal counts, local basis of every particle, per-cell normal matrices."""
    dimension, nb_simul = particles.shape
    share = nb_simul // nb_mesh
    ranks = np.clip(np.arange(1, nb_mesh) * share, 1, nb_simul) - 1
    cells = np.zeros(nb_simul, dtype=np.int64)
    phi = np.empty((nb_simul, dimension + 1))
    phi[:, 0] = 1.0
    multiplier = 1
    for dim in range(dimension):
        x = particles[dim]
        inner = np.partition(x, ranks)[ranks]
        mesh = np.concatenate(([x.min()], inner, [x.max()]))
        index = np.searchsorted(inner, x, side="left")
        cells += index * multiplier
        multiplier *= nb_mesh
        low = mesh[index]
        width = mesh[index + 1] - low
        phi[:, dim + 1] = np.where(width > 0.0, (x - low) / np.where(width > 0.0, width, 1.0), 0.0)
    nb_cells = multiplier
    size = dimension + 1
    normal = np.empty((nb_cells, size, size))
    for r in range(size):
        for s in range(r, size):
            normal[:, r, s] = normal[:, s, r] = np.bincount(cells, phi[:, r] * phi[:, s], minlength=nb_cells)
    normal /= nb_simul
    return cells, phi, normal


def fit_and_reconstruct(cells, phi, normal, values):
    nb_simul, size = phi.shape
    second = np.stack([np.bincount(cells, phi[:, k] * values, minlength=len(normal)) for k in range(size)], axis=1)
    coefficients = np.linalg.solve(normal, second[..., None] / nb_simul)[..., 0]
    return np.einsum("ij,ij->i", coefficients[cells], phi)


def continuation_value(cells, phi, normal, order, starts, values):
    """values: (nb_simul, nb_points); returns the coefficient table (C x (d+1), nb_points)."""
    nb_simul = phi.shape[0]
    sorted_phi = phi[order]
    sorted_values = values[order]
    second = np.stack([sorted_phi[a:b].T @ sorted_values[a:b] for a, b in zip(starts[:-1], starts[1:])])
    coefficients = np.linalg.solve(normal, second / nb_simul)
    return coefficients.reshape(-1, values.shape[1])


def python_dates(particles, values):
    """(label, Python seconds, NumPy seconds, target kind, target) of what a date costs through MurvexReg."""
    try:
        import MurvexReg
    except ImportError:
        return []
    nb_mesh = np.array([10, 10], dtype=np.int32)
    build_python, build_numpy = interleaved(lambda: MurvexReg.LocalLinearRegression(False, particles, nb_mesh),
                                            lambda: build(particles, 10))
    fit_python, fit_numpy = interleaved(
        lambda: MurvexReg.LocalLinearRegression(False, particles, nb_mesh).getAllSimulations(values),
        lambda: fit_and_reconstruct(*build(particles, 10), values))
    return [("LocalLinearRegression constructor from Python", build_python, build_numpy, "ms",
             TARGET_PYTHON_BUILD_MS),
            ("constructor, fit and reconstruction from Python", fit_python, fit_numpy, "ratio",
             TARGET_PYTHON_BUILD_FIT_RATIO)]


def run():
    rng = np.random.default_rng(42)
    results = []
    particles = rng.standard_normal((2, 1000000))
    results.append(("BM_LocalLinearBuild/2/1000000/10/real_time", time_per_call(lambda: build(particles, 10))))
    cells, phi, normal = build(particles, 10)
    values = payoffs(particles, 1)[0]
    results.append(("BM_LocalLinearFitAndReconstruction/2/1000000/10/real_time",
                    time_per_call(lambda: fit_and_reconstruct(cells, phi, normal, values))))
    results.append(("BM_LocalLinearBuildFitAndReconstruction/2/1000000/10/real_time",
                    time_per_call(lambda: fit_and_reconstruct(*build(particles, 10), values))))
    build_seconds = results[0][1]
    for threads in (1, 8):
        results.append((f"BM_LocalLinearBuildThreads/2/1000000/10/{threads}/real_time", build_seconds))
    dates = python_dates(particles, values)

    line = rng.standard_normal((1, 100000))
    results.append(("BM_LocalLinearBuild/1/100000/20/real_time", time_per_call(lambda: build(line, 20))))

    particles = rng.standard_normal((2, 100000))
    cells, phi, normal = build(particles, 10)
    order = np.argsort(cells, kind="stable")
    starts = np.searchsorted(cells[order], np.arange(len(normal) + 1))
    values = payoffs(particles, 50).T
    numpy_seconds = time_per_call(lambda: continuation_value(cells, phi, normal, order, starts, values))
    results.append(("BM_LocalLinearContinuationValue/2/100000/50/10/real_time", numpy_seconds))
    return results, python_continuation_value(particles, values, numpy_seconds), dates


def python_continuation_value(particles, values, numpy_seconds):
    """(layout, Python seconds, NumPy seconds) of the same continuation value built through MurvexReg."""
    try:
        import MurvexGrids
        import MurvexReg
    except ImportError:
        return []
    grid = MurvexGrids.RegularSpaceGrid(np.zeros(1), np.ones(1), np.array([values.shape[1] - 1], dtype=np.int32))
    regressor = MurvexReg.LocalLinearRegression(False, particles, np.array([10, 10], dtype=np.int32))
    rows = []
    for layout, array in (("transposed payoffs (F order)", values), ("C order", np.ascontiguousarray(values))):
        rows.append((layout, time_per_call(lambda: MurvexReg.ContinuationValue(grid, regressor, array)),
                     numpy_seconds))
    return rows


def main():
    args = argument_parser(__doc__.splitlines()[0], "LocalLinearRegression_bench").parse_args()
    cpp = cpp_seconds(args.cpp_json) if args.cpp_json else {}
    print(f"{'benchmark':64s} {'C++ ms':>9s} {'NumPy ms':>9s} {'NumPy/C++':>10s} {'target':>7s}")
    print("(rows 'from Python': the Python figure in the C++ column)")
    results, python_rows, dates = run()
    for name, seconds in results:
        if name not in cpp:
            print(f"{name:64s} {'-':>9s} {seconds * 1e3:9.2f} {'-':>10s}")
            continue
        ratio = seconds / cpp[name]
        verdict = ""
        if name in TARGET_RATIO:
            verdict = f"{TARGET_RATIO[name]:5.1f}x {'met' if ratio >= TARGET_RATIO[name] else 'NOT met'}"
        elif name in TARGET_BUILD_MS:
            verdict = f"<= {TARGET_BUILD_MS[name]:.1f} ms {'met' if cpp[name] * 1e3 <= TARGET_BUILD_MS[name] else 'NOT met'}"
        print(f"{name:64s} {cpp[name] * 1e3:9.2f} {seconds * 1e3:9.2f} {ratio:10.1f} {verdict}")
    for layout, python_seconds, numpy_seconds in python_rows:
        ratio = numpy_seconds / python_seconds
        print(f"{'ContinuationValue from Python, ' + layout:64s} {python_seconds * 1e3:9.2f} {numpy_seconds * 1e3:9.2f} "
              f"{ratio:10.1f} {TARGET_PYTHON_RATIO:5.1f}x {'met' if ratio >= TARGET_PYTHON_RATIO else 'NOT met'}")
    print_python_rows(dates, 64)
    if all(name in cpp for name in GET_VALUE):
        ratio = cpp[GET_VALUE[0]] / cpp[GET_VALUE[1]]
        print(f"GridAndRegressedValue::getValue {cpp[GET_VALUE[0]] * 1e9:.0f} ns, ContinuationValue::getValue "
              f"{cpp[GET_VALUE[1]] * 1e9:.0f} ns per call: ratio {ratio:.2f}, target <= {TARGET_GET_VALUE_RATIO:.1f} "
              f"{'met' if ratio <= TARGET_GET_VALUE_RATIO else 'NOT met'}")


if __name__ == "__main__":
    main()
