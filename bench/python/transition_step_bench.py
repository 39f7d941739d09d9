"""Python optimizer against the native one on the backward step of
bench/TransitionStep_bench.cpp (the gas storage of examples/gas_storage.py).

One `TransitionStepRegressionDP.oneStep` from Python on 200,000 particles and
11 or 51 stock levels, local linear regression on 8 meshes, with the
optimizer written in Python (NumPy inside stepOptimize) and with the same
optimizer written in C++ (module MurvexExamples). Prints milliseconds per step
and the ratio. The native step is also timed from Python on 1 and 8 threads
(each in a process of its own), its previous values being the values of a
step before, as in a backward loop. With --cpp-json FILE (Google Benchmark
JSON output of TransitionStep_bench) it prints the C++ figures beside them:
the native step from Python against the same step in C++ (target
TARGET_PYTHON_RATIO), the step followed by dumpContinuationValues against the
step alone (target TARGET_DUMP_RATIO), and how the C++ step scales. Last, the
American put of the tests (100,000 paths, 50 dates, one stock point, local
linear regression on 20 meshes, the Python optimizer): milliseconds per date.
First of all (alone with --forward-only), the forward step with an empty
Python stepSimulate on 100,000 paths: microseconds per path (target
TARGET_FORWARD_US), beside the same calls made from a Python loop.
"""
import json
import os
import subprocess
import sys
import tempfile
import timeit

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))

import gas_storage  # noqa: E402
import MurvexArchive  # noqa: E402
import MurvexExamples  # noqa: E402
import MurvexGlobal  # noqa: E402
import MurvexGrids  # noqa: E402
import MurvexReg  # noqa: E402
from bench_common import argument_parser, cpp_seconds  # noqa: E402

NB_SIMUL = 200000
STEP = 26
TARGET_PYTHON_RATIO = 1.3
TARGET_DUMP_RATIO = 1.2
TARGET_FORWARD_US = 0.5
# Least speed-up of the C++ step on 8 threads against 1, per number of stock steps.
TARGET_SPEED_UP = {10: 5.0, 50: 6.0}


def setting(nb_level):
    rng = np.random.default_rng(42)
    particles = 0.3 * rng.standard_normal((1, NB_SIMUL))
    grid = MurvexGrids.RegularSpaceGrid(np.zeros(1), np.array([100.0 / nb_level]),
                                        np.array([nb_level], dtype=np.int32))
    regressor = MurvexReg.LocalLinearRegression(False, particles, np.array([8], dtype=np.int32))
    stock = np.arange(nb_level + 1) * 100.0 / nb_level
    previous = [3.0 * np.outer(particles[0] + 1.0, stock)]
    return grid, regressor, particles, previous


def native_optimizer():
    optimizer = MurvexExamples.GasStorageOptimizer(
        gas_storage.INJECTION, gas_storage.WITHDRAWAL, gas_storage.MAX_LEVEL, gas_storage.forward_curve(),
        gas_storage.DT, gas_storage.RATE, gas_storage.SIGMA, gas_storage.MEAN_REVERSION)
    optimizer.setStep(STEP)
    return optimizer


def time_step(optimizer, grid, regressor, previous, repeat):
    step = MurvexGlobal.TransitionStepRegressionDP(grid, grid, optimizer)
    return 1e3 * min(timeit.repeat(lambda: step.oneStep(previous, regressor), number=1, repeat=repeat))


def native_from_python(repeat):
    """Milliseconds of the native step from Python per number of levels, the previous values being a step's values."""
    figures = {}
    for nb_level in (10, 50):
        grid, regressor, _, previous = setting(nb_level)
        optimizer = native_optimizer()
        step = MurvexGlobal.TransitionStepRegressionDP(grid, grid, optimizer)
        values = step.oneStep(previous, regressor)[0]
        step.oneStep(values, regressor)
        figures[nb_level] = 1e3 * min(timeit.repeat(lambda: step.oneStep(values, regressor), number=1,
                                                    repeat=repeat))
    return figures


def native_in_process(threads, repeat):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    output = subprocess.run([sys.executable, os.path.abspath(__file__), "--native-only", "--repeat", str(repeat)],
                            env=env, check=True, capture_output=True, text=True).stdout
    return {int(k): v for k, v in json.loads(output.splitlines()[-1]).items()}


class PythonPut(MurvexGlobal.OptimizerDPBase):
    """The American put of tests/python/test_MurvexGlobal.py."""

    def __init__(self, strike, rate, dt):
        super().__init__()
        self.strike, self.discount = strike, np.exp(-rate * dt)

    def getNbRegime(self):
        return 1

    def getNbControl(self):
        return 1

    def stepOptimize(self, grid, point, cont_values, previous_values):
        spot = cont_values[0].getParticles()[0]
        pay_off = np.maximum(self.strike - spot, 0.0)
        continuation = self.discount * cont_values[0].getAllSimulations(point)[:, 0]
        exercise = (pay_off > 0.0) & (pay_off >= continuation)
        values = np.where(exercise, pay_off, self.discount * previous_values[0][:, 0])
        return values[:, None], exercise[:, None].astype(float)


def american_put(folder, nb_simul=100000, nb_dates=50):
    """Milliseconds per date of the backward loop, without and with the storage of the continuation values."""
    strike, rate, sigma, maturity = 100.0, 0.05, 0.2, 1.0
    dt = maturity / nb_dates
    rng = np.random.default_rng(42)
    increments = (rate - 0.5 * sigma**2) * dt + sigma * np.sqrt(dt) * rng.standard_normal((nb_dates, nb_simul))
    paths = 100.0 * np.exp(np.vstack([np.zeros(nb_simul), np.cumsum(increments, axis=0)]))
    grid = MurvexGrids.RegularSpaceGrid(np.zeros(1), np.ones(1), np.array([0], dtype=np.int32))
    optimizer = PythonPut(strike, rate, dt)
    figures = []
    for dump in (False, True):
        archive = MurvexArchive.BinaryFileArchive(os.path.join(folder, f"put{int(dump)}"), "w")
        values = [np.maximum(strike - paths[-1], 0.0)[:, None]]
        step = MurvexGlobal.TransitionStepRegressionDP(grid, grid, optimizer)
        start = timeit.default_timer()
        for date in range(nb_dates - 1, -1, -1):
            regressor = MurvexReg.LocalLinearRegression(date == 0, paths[date][None, :],
                                                        np.array([20], dtype=np.int32))
            new_values, controls = step.oneStep(values, regressor)
            if dump:
                step.dumpContinuationValues(archive, "put", date, values, controls, regressor)
            values = new_values
        figures.append(1e3 * (timeit.default_timer() - start) / nb_dates)
    return figures


class EmptySimulation(MurvexGlobal.OptimizerDPBase):
    """A Python optimizer whose stepSimulate does nothing: what every path pays for the call alone."""

    def getNbRegime(self):
        return 1

    def getNbControl(self):
        return 1

    def getSimuFuncSize(self):
        return 1

    def stepSimulate(self, grid, continuations, state, phi):
        pass


def forward_step(folder, repeat, nb_paths=100000):
    """Microseconds per path of the forward step with an empty Python stepSimulate, on the continuation values a
    backward step of the gas storage (11 stock levels) stored, beside the same number of calls of the empty method
    from a Python loop with arguments built once (what a call costs in Python itself)."""
    grid, regressor, _, previous = setting(10)
    archive = MurvexArchive.BinaryFileArchive(os.path.join(folder, "forward"), "w+")
    step = MurvexGlobal.TransitionStepRegressionDP(grid, grid, native_optimizer())
    _, controls = step.oneStep(previous, regressor)
    step.dumpContinuationValues(archive, "storage", STEP, previous, controls, regressor)
    optimizer = EmptySimulation()
    forward = MurvexGlobal.SimulateStepRegression(archive, STEP, "storage", grid, optimizer)
    states = [MurvexGlobal.StateWithStocks(0, np.array([50.0]), np.zeros(1)) for _ in range(nb_paths)]
    phi = np.zeros((1, nb_paths))
    library = min(timeit.repeat(lambda: forward.oneStep(states, phi), number=1, repeat=repeat)) / nb_paths
    continuations = archive.readGridAndRegressedValue(STEP, "storageValues")
    state, column = states[0], phi[:, 0]
    python = min(timeit.repeat(lambda: [optimizer.stepSimulate(grid, continuations, state, column)
                                        for _ in range(nb_paths)], number=1, repeat=repeat)) / nb_paths
    return library * 1e6, python * 1e6


def main():
    parser = argument_parser(__doc__.splitlines()[0], "TransitionStep_bench")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--native-only", action="store_true", help=argparse_suppress())
    parser.add_argument("--forward-only", action="store_true", help="only the forward step with an empty Python "
                        "stepSimulate")
    args = parser.parse_args()
    if args.native_only:
        print(json.dumps(native_from_python(args.repeat)))
        return
    with tempfile.TemporaryDirectory() as folder:
        per_path, call = forward_step(folder, max(args.repeat, 5))
    print(f"forward step, empty Python stepSimulate, 100,000 paths, {os.environ.get('OMP_NUM_THREADS', 'default')} "
          f"threads: {per_path:.2f} us per path (target <= {TARGET_FORWARD_US}: "
          f"{'met' if per_path <= TARGET_FORWARD_US else 'NOT met'}); the same calls from a Python loop "
          f"{call:.2f} us per path\n")
    if args.forward_only:
        return

    forward = gas_storage.forward_curve()
    cpp = cpp_seconds(args.cpp_json) if args.cpp_json else {}
    print(f"{'stock levels':>12} {'Python ms':>10} {'native ms':>10} {'ratio':>7}")
    for nb_level in (10, 50):
        grid, regressor, particles, previous = setting(nb_level)
        python_optimizer = gas_storage.PythonGasStorage(forward)
        python_optimizer.setStep(STEP, particles[0])
        python_ms = time_step(python_optimizer, grid, regressor, previous, args.repeat)
        native_ms = time_step(native_optimizer(), grid, regressor, previous, args.repeat)
        print(f"{nb_level + 1:>12} {python_ms:10.1f} {native_ms:10.1f} {python_ms / native_ms:7.1f}")
        one = cpp.get(f"BM_GasStorageBackwardStep/1/{nb_level}/real_time")
        default = cpp.get(f"BM_GasStorageBackwardStep/0/{nb_level}/real_time")
        if one and default:
            print(f"{'':>12} C++ step: 1 thread {one * 1e3:.1f} ms, default threads {default * 1e3:.1f} ms, "
                  f"speed-up {one / default:.1f}")
        eight = cpp.get(f"BM_GasStorageBackwardStep/8/{nb_level}/real_time")
        if one and eight:
            target = TARGET_SPEED_UP[nb_level]
            print(f"{'':>12} C++ step: 8 threads {eight * 1e3:.1f} ms, speed-up {one / eight:.1f} "
                  f"(target {target:.1f}: {'met' if one / eight >= target else 'NOT met'})")

    print(f"\nnative step from Python against the same step in C++ (target <= {TARGET_PYTHON_RATIO})")
    print(f"{'threads':>7} {'levels':>6} {'Python ms':>10} {'C++ ms':>8} {'ratio':>6}")
    for threads in (1, 8):
        for nb_level, python_ms in native_in_process(threads, args.repeat).items():
            cpp_s = cpp.get(f"BM_GasStorageBackwardStep/{threads}/{nb_level}/real_time")
            if cpp_s is None:
                print(f"{threads:>7} {nb_level + 1:>6} {python_ms:10.1f} {'-':>8}")
                continue
            ratio = python_ms / (cpp_s * 1e3)
            print(f"{threads:>7} {nb_level + 1:>6} {python_ms:10.1f} {cpp_s * 1e3:8.1f} {ratio:6.2f} "
                  f"{'met' if ratio <= TARGET_PYTHON_RATIO else 'NOT met'}")

    pairs = [(threads, nb_level) for threads, nb_level in ((1, 50), (8, 10), (8, 50))
             if f"BM_GasStorageBackwardStepAndDump/{threads}/{nb_level}/real_time" in cpp]
    if pairs:
        print(f"\nC++ step followed by dumpContinuationValues against the step alone (target <= {TARGET_DUMP_RATIO})")
    for threads, nb_level in pairs:
        both = cpp[f"BM_GasStorageBackwardStepAndDump/{threads}/{nb_level}/real_time"]
        alone = cpp[f"BM_GasStorageBackwardStep/{threads}/{nb_level}/real_time"]
        ratio = both / alone
        print(f"{threads:>7} threads {nb_level + 1:>3} levels: {both * 1e3:.1f} ms against {alone * 1e3:.1f} ms, "
              f"ratio {ratio:.2f} {'met' if ratio <= TARGET_DUMP_RATIO else 'NOT met'}")

    with tempfile.TemporaryDirectory() as folder:
        without, with_dump = american_put(folder)
    print(f"\nAmerican put, Python optimizer: {without:.2f} ms per date, {with_dump:.2f} ms per date with the "
          f"storage of the continuation values")


def argparse_suppress():
    import argparse
    return argparse.SUPPRESS


if __name__ == "__main__":
    main()
