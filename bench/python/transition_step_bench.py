"""Python optimizer against the native one on the backward step of
bench/TransitionStep_bench.cpp (the gas storage of examples/gas_storage.py).

One `TransitionStepRegressionDP.oneStep` from Python on 200,000 particles and
11 or 51 stock levels, local linear regression on 8 meshes, with the
optimizer written in Python (NumPy inside stepOptimize) and with the same
optimizer written in C++ (module MurvexExamples). Prints milliseconds per step
and the ratio. With --cpp-json FILE (Google Benchmark JSON output of
TransitionStep_bench) it prints the C++ figures beside them, whose ratio
between one thread and the default shows how the step scales.
"""
import os
import sys
import timeit

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))

import gas_storage  # noqa: E402
import MurvexExamples  # noqa: E402
import MurvexGlobal  # noqa: E402
import MurvexGrids  # noqa: E402
import MurvexReg  # noqa: E402
from bench_common import argument_parser, cpp_seconds  # noqa: E402

NB_SIMUL = 200000
STEP = 26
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


def time_step(optimizer, grid, regressor, previous, repeat):
    step = MurvexGlobal.TransitionStepRegressionDP(grid, grid, optimizer)
    return 1e3 * min(timeit.repeat(lambda: step.oneStep(previous, regressor), number=1, repeat=repeat))


def main():
    parser = argument_parser(__doc__.splitlines()[0], "TransitionStep_bench")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    forward = gas_storage.forward_curve()
    cpp = cpp_seconds(args.cpp_json) if args.cpp_json else {}
    print(f"{'stock levels':>12} {'Python ms':>10} {'native ms':>10} {'ratio':>7}")
    for nb_level in (10, 50):
        grid, regressor, particles, previous = setting(nb_level)
        python_optimizer = gas_storage.PythonGasStorage(forward)
        python_optimizer.setStep(STEP, particles[0])
        native_optimizer = MurvexExamples.GasStorageOptimizer(
            gas_storage.INJECTION, gas_storage.WITHDRAWAL, gas_storage.MAX_LEVEL, forward, gas_storage.DT,
            gas_storage.RATE, gas_storage.SIGMA, gas_storage.MEAN_REVERSION)
        native_optimizer.setStep(STEP)
        python_ms = time_step(python_optimizer, grid, regressor, previous, args.repeat)
        native_ms = time_step(native_optimizer, grid, regressor, previous, args.repeat)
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


if __name__ == "__main__":
    main()
