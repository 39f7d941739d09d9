"""NumPy twin of bench/LocalGridKernelRegression_bench.cpp.

A brute-force local linear Epanechnikov fit at every particle, O(N^2) in
blocks of particles with plain NumPy, on 20,000 standard normal particles in
one and two dimensions, with a fixed bandwidth that holds about 10 % of the
particles (what the kernel grid's windows hold). Prints milliseconds per call
under the C++ benchmark names, and the mean distance between the brute-force
fit and the kernel-grid fit of MurvexReg (taken from PYTHONPATH) in the bulk.
With --cpp-json FILE (Google Benchmark JSON output of
LocalGridKernelRegression_bench) it prints the C++ figures beside them, the
ratio, and the C++ time per particle from 10,000 to 1,000,000 particles.
"""
import time

import numpy as np

from bench_common import argument_parser, cpp_seconds, cpp_seconds_per_item, payoffs

NB_SIMUL = 20000
BLOCK = 500


def brute_force(particles, values, bandwidth):
    """Local linear fit at every particle with product Epanechnikov weights."""
    dimension, nb_simul = particles.shape
    basis = np.vstack([np.ones(nb_simul), particles])  # (d + 1, N)
    fitted = np.empty(nb_simul)
    for start in range(0, nb_simul, BLOCK):
        block = particles[:, start:start + BLOCK]
        weights = np.ones((block.shape[1], nb_simul))
        for dim in range(dimension):
            u = (block[dim][:, None] - particles[dim][None, :]) / bandwidth
            weights *= np.maximum(0.75 * (1.0 - u * u), 0.0)
        normal = np.einsum("bn,in,jn->bij", weights, basis, basis)
        second = np.einsum("bn,in,n->bi", weights, basis, values)
        coefficients = np.linalg.solve(normal + 1e-12 * np.eye(dimension + 1), second[..., None])[..., 0]
        fitted[start:start + BLOCK] = coefficients[:, 0] + np.einsum("bi,ib->b", coefficients[:, 1:], block)
    return fitted


def run():
    rng = np.random.default_rng(42)
    results, distances = [], []
    for dimension in (1, 2):
        particles = rng.standard_normal((dimension, NB_SIMUL))
        values = payoffs(particles, 1)[0]
        # A window of 10 % of the particles: 0.25 wide in one dimension,
        # sqrt(0.1) of them per axis in two.
        bandwidth = 0.125 if dimension == 1 else 0.4
        begin = time.perf_counter()
        reference = brute_force(particles, values, bandwidth)
        results.append((f"BM_KernelSetUpAndFit/{dimension}/{NB_SIMUL}/real_time", time.perf_counter() - begin))
        try:
            import MurvexReg as reg
        except ImportError:
            continue
        fitted = reg.LocalGridKernelRegression(False, particles, 0.1, 0.01).getAllSimulations(values)[:, 0]
        bulk = np.all(np.abs(particles) < 1.5, axis=0)
        distances.append((dimension, np.abs(fitted - reference)[bulk].mean(), np.abs(reference[bulk]).mean()))
    return results, distances


TARGET_SET_UP_SPEED_UP = 4.0
TARGET_STORED_VALUE_US = 5.0


def print_set_up_and_stored_value(cpp):
    """The set-up on 1, 4 and 8 threads (target: 8 threads at least TARGET_SET_UP_SPEED_UP times faster than 1), and
    GridAndRegressedValue.getValue on a kernel regressor (target at most TARGET_STORED_VALUE_US) beside the
    regressor's own value from coefficients."""
    one = cpp.get("BM_KernelSetUpThreads/1/2/1000000/real_time")
    if one:
        for threads in (4, 8):
            other = cpp.get(f"BM_KernelSetUpThreads/{threads}/2/1000000/real_time")
            if other:
                line = f"set-up, 1,000,000 particles in 2-D: 1 thread {one * 1e3:.0f} ms, {threads} threads " \
                       f"{other * 1e3:.0f} ms, speed-up {one / other:.1f}"
                if threads == 8:
                    line += f" (target >= {TARGET_SET_UP_SPEED_UP}: " \
                            f"{'met' if one / other >= TARGET_SET_UP_SPEED_UP else 'NOT met'})"
                print(line)
    for dimension, nb_simul in ((1, 100000), (2, 1000000)):
        stored = cpp.get(f"BM_KernelStoredValue/{dimension}/{nb_simul}")
        reference = cpp.get(f"BM_KernelValueOfCoefficients/{dimension}/{nb_simul}")
        if stored and reference:
            print(f"stored value, d = {dimension}, {nb_simul} particles: {stored * 1e6:.3f} us per call "
                  f"(target <= {TARGET_STORED_VALUE_US}: {'met' if stored * 1e6 <= TARGET_STORED_VALUE_US else 'NOT met'}),"
                  f" the regressor from coefficients {reference * 1e6:.3f} us")


def main():
    args = argument_parser(__doc__.splitlines()[0], "LocalGridKernelRegression_bench").parse_args()
    cpp = cpp_seconds(args.cpp_json) if args.cpp_json else {}
    results, distances = run()
    print(f"{'benchmark':45s} {'C++ ms':>9s} {'NumPy ms':>10s} {'NumPy/C++':>10s}")
    for name, seconds in results:
        if name in cpp:
            print(f"{name:45s} {cpp[name] * 1e3:9.2f} {seconds * 1e3:10.1f} {seconds / cpp[name]:10.0f}")
        else:
            print(f"{name:45s} {'-':>9s} {seconds * 1e3:10.1f} {'-':>10s}")
    for dimension, distance, scale in distances:
        print(f"d = {dimension}: mean |kernel grid - brute force| in the bulk {distance:.4f} (mean |fit| {scale:.4f})")
    if args.cpp_json:
        print_set_up_and_stored_value(cpp)
        per_item = cpp_seconds_per_item(args.cpp_json)
        print(f"{'C++ time per particle (ns)':45s} {'1e4':>9s} {'1e5':>9s} {'1e6':>9s}")
        for bench in ("BM_KernelSetUpAndFit", "BM_KernelFit"):
            for dimension in (1, 2, 3):
                row = [per_item.get(f"{bench}/{dimension}/{n}/real_time") for n in (10000, 100000, 1000000)]
                cells = " ".join(f"{t * 1e9:9.0f}" if t else f"{'-':>9s}" for t in row)
                print(f"{bench + ' d = ' + str(dimension):45s} {cells}")


if __name__ == "__main__":
    main()
