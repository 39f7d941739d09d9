"""NumPy twin of bench/LinearInterpolator_bench.cpp.

Builds multilinear interpolation weights on the same 3-dimensional regular grid
(20 steps of 0.05 per dimension on [0, 1]^3) and applies them to tables of
functions, printing time per item under the C++ benchmark names. With
--cpp-json FILE (Google Benchmark JSON output) it also prints the ratio.
"""
import numpy as np

from bench_common import argument_parser, cpp_seconds_per_item, time_per_call

NB_STEP = 20
STEP = 0.05
NB_DIM = 3
# Same cell search as the library: scale and shift the quotient by 1000 eps.
CELL_SCALE = 1.0 + 1000.0 * np.finfo(float).eps
CELL_SHIFT = 1000.0 * np.finfo(float).eps
STRIDES = (NB_STEP + 1) ** np.arange(NB_DIM)
NB_POINTS = (NB_STEP + 1) ** NB_DIM
# corner c takes the upper point of dimension j when bit j of c is set
CORNER_BITS = (np.arange(2 ** NB_DIM)[:, None] >> np.arange(NB_DIM)[None, :]) & 1
# Seconds every timing runs at least.
MIN_TIME = 0.2


def weights_and_points(points):
    """points: (n, d) -> weights (n, 2^d), point numbers (n, 2^d)."""
    quotient = points / STEP * CELL_SCALE + CELL_SHIFT
    low = np.clip(np.trunc(np.clip(quotient, -1.0, NB_STEP)).astype(np.int64), 0, NB_STEP - 1)
    t = np.clip((points - low * STEP) / STEP, 0.0, 1.0)
    factors = np.where(CORNER_BITS[None, :, :] == 1, t[:, None, :], 1.0 - t[:, None, :])
    weights = factors.prod(axis=2)
    numbers = (low[:, None, :] + CORNER_BITS[None, :, :]) @ STRIDES
    return weights, numbers


def run():
    rng = np.random.default_rng(42)
    figures = {}
    points = rng.uniform(0.0, 1.0, size=(1000, NB_DIM))
    figures["BM_LinearInterpolatorConstruct/1000"] = time_per_call(lambda: weights_and_points(points), MIN_TIME) / 1000

    weights, numbers = weights_and_points(rng.uniform(0.0, 1.0, size=(100, NB_DIM)))
    for nb_functions in (1, 10, 100, 1000):
        table = np.asfortranarray(rng.standard_normal((nb_functions, NB_POINTS)))

        def apply_all():
            for w, ip in zip(weights, numbers):
                table[:, ip] @ w

        figures[f"BM_LinearInterpolatorApplyVec/{nb_functions}"] = time_per_call(apply_all, MIN_TIME) / (100 * nb_functions)
    return figures


def main():
    args = argument_parser(__doc__.splitlines()[0], "LinearInterpolator_bench").parse_args()
    numpy_figures = run()
    if not args.cpp_json:
        print(f"{'benchmark':40s} {'NumPy ns/item':>14s}")
        for name, seconds in numpy_figures.items():
            print(f"{name:40s} {seconds * 1e9:14.2f}")
        return
    cpp = cpp_seconds_per_item(args.cpp_json)
    print(f"{'benchmark':40s} {'C++ ns/item':>12s} {'NumPy ns/item':>14s} {'NumPy/C++':>10s}")
    for name, seconds in numpy_figures.items():
        if name in cpp:
            print(f"{name:40s} {cpp[name] * 1e9:12.2f} {seconds * 1e9:14.2f} {seconds / cpp[name]:10.1f}")


if __name__ == "__main__":
    main()
