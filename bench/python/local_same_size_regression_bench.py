"""NumPy twin of bench/LocalSameSizeRegression_bench.cpp.

The local regressions on a fixed grid of 10 x 10 cells of equal size over
[-3, 3)^2, written with plain NumPy (np.floor for the cell index, np.bincount
for the per-cell sums, a batched pseudo-inverse for the cell systems, which
also serves the singular cells): building the regressor and one fit with
reconstruction on 1,000,000 standard normal particles in two dimensions.
Prints milliseconds per call under the C++ benchmark names. With --cpp-json
FILE (Google Benchmark JSON output of LocalSameSizeRegression_bench) it prints
the C++ figures beside them and the ratio. What a user pays at every date from
Python (MurvexReg, C-ordered particles as NumPy draws them, a new regressor
each time) is timed interleaved with the NumPy build: both constructors,
target TARGET_PYTHON_BUILD_MS on the run's threads (run_bench.sh: 8).
"""
import numpy as np

from bench_common import argument_parser, interleaved, payoffs, print_python_rows, print_ratios, time_per_call

LOW, HIGH = -3.0, 3.0
TARGET_PYTHON_BUILD_MS = 3.0


def assign(particles, nb_step):
    """Cell of every particle inside the grid, its index and its local coordinates (d x inside)."""
    step = (HIGH - LOW) / nb_step
    ratio = (particles - LOW) / step
    inside = np.nonzero(np.all((ratio >= 0.0) & (ratio < nb_step), axis=0))[0]
    index = np.floor(ratio[:, inside])
    strides = nb_step ** np.arange(particles.shape[0])
    cells = (strides @ index).astype(np.int64)
    local = (particles[:, inside] - (LOW + index * step)) / step
    return inside, cells, local


def build_linear(particles, nb_step):
    inside, cells, local = assign(particles, nb_step)
    phi = np.vstack([np.ones(len(inside)), local])
    size, nb_cells = phi.shape[0], nb_step ** particles.shape[0]
    normal = np.empty((nb_cells, size, size))
    for r in range(size):
        for s in range(r, size):
            normal[:, r, s] = normal[:, s, r] = np.bincount(cells, phi[r] * phi[s], minlength=nb_cells)
    return inside, cells, phi, np.linalg.pinv(normal)


def fit_and_reconstruct_linear(nb_simul, inside, cells, phi, inverse, values):
    inner = values[inside]
    second = np.stack([np.bincount(cells, p * inner, minlength=len(inverse)) for p in phi], axis=1)
    coefficients = np.einsum("cij,cj->ci", inverse, second)
    result = np.zeros(nb_simul)
    result[inside] = np.einsum("ik,ki->i", coefficients[cells], phi)
    return result


def build_const(particles, nb_step):
    inside, cells, _ = assign(particles, nb_step)
    counts = np.bincount(cells, minlength=nb_step ** particles.shape[0]).astype(float)
    return inside, cells, np.where(counts > 0.0, counts, 1.0)


def fit_and_reconstruct_const(nb_simul, inside, cells, counts, values):
    means = np.bincount(cells, values[inside], minlength=len(counts)) / counts
    result = np.zeros(nb_simul)
    result[inside] = means[cells]
    return result


def python_dates(particles):
    """(label, Python seconds, NumPy seconds, target kind, target) of both constructors through MurvexReg."""
    try:
        import MurvexReg
    except ImportError:
        return []
    grid = (np.full(2, LOW), np.full(2, (HIGH - LOW) / 10), np.array([10, 10], dtype=np.int32))
    rows = []
    for name, regression, twin in (("LocalSameSizeLinearRegression", MurvexReg.LocalSameSizeLinearRegression,
                                    build_linear),
                                   ("LocalSameSizeConstRegression", MurvexReg.LocalSameSizeConstRegression,
                                    build_const)):
        python_seconds, numpy_seconds = interleaved(lambda: regression(False, particles, *grid),
                                                    lambda: twin(particles, 10))
        rows.append((f"{name} constructor from Python", python_seconds, numpy_seconds, "ms",
                     TARGET_PYTHON_BUILD_MS))
    return rows


def run():
    rng = np.random.default_rng(42)
    particles = rng.standard_normal((2, 1000000))
    values = payoffs(particles, 1)[0]
    nb_simul = particles.shape[1]
    suffix = "/2/1000000/10/real_time"
    linear = build_linear(particles, 10)
    const = build_const(particles, 10)
    build_seconds = {"Linear": time_per_call(lambda: build_linear(particles, 10)),
                     "Const": time_per_call(lambda: build_const(particles, 10))}
    threads = [(f"BM_LocalSameSize{kind}BuildThreads/2/1000000/10/{count}/real_time", seconds)
               for kind, seconds in build_seconds.items() for count in (1, 8)]
    return threads + [
        ("BM_LocalSameSizeLinearBuild" + suffix, time_per_call(lambda: build_linear(particles, 10))),
        ("BM_LocalSameSizeLinearFitAndReconstruction" + suffix,
         time_per_call(lambda: fit_and_reconstruct_linear(nb_simul, *linear, values))),
        ("BM_LocalSameSizeConstBuild" + suffix, time_per_call(lambda: build_const(particles, 10))),
        ("BM_LocalSameSizeConstFitAndReconstruction" + suffix,
         time_per_call(lambda: fit_and_reconstruct_const(nb_simul, *const, values))),
    ]


def main():
    args = argument_parser(__doc__.splitlines()[0], "LocalSameSizeRegression_bench").parse_args()
    print_ratios(run(), args.cpp_json)
    rng = np.random.default_rng(42)
    print_python_rows(python_dates(rng.standard_normal((2, 1000000))), 60)


if __name__ == "__main__":
    main()
