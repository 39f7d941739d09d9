"""Timing, inputs and Google Benchmark reports shared by the NumPy twins."""
import argparse
import json
import timeit

import numpy as np

# Google Benchmark time units in seconds.
TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def argument_parser(description, cpp_bench):
    """Command line with --cpp-json, the JSON output of the C++ benchmark `cpp_bench`."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--cpp-json", help=f"Google Benchmark JSON output of {cpp_bench}")
    return parser


def time_per_call(function, min_time=0.5):
    """Best of three timings of `function`, each repeated for at least `min_time` seconds, per call."""
    timer = timeit.Timer(function)
    number, elapsed = timer.autorange()
    while elapsed < min_time:
        number *= 2
        elapsed = timer.timeit(number)
    return min(timer.repeat(3, number)) / number


def payoffs(particles, nb_functions):
    """Row r: max(sum of the coordinates - 0.02 r, 0), as the C++ benchmarks."""
    total = particles.sum(axis=0)
    return np.maximum(total[None, :] - 0.02 * np.arange(nb_functions)[:, None], 0.0)


def _benchmarks(path):
    with open(path) as stream:
        return json.load(stream)["benchmarks"]


def cpp_seconds(path):
    """Benchmark name -> real time per iteration in seconds."""
    return {b["name"]: b["real_time"] * TIME_UNITS[b["time_unit"]] for b in _benchmarks(path) if "real_time" in b}


def cpp_seconds_per_item(path):
    """Benchmark name -> seconds per processed item."""
    return {b["name"]: 1.0 / b["items_per_second"] for b in _benchmarks(path) if "items_per_second" in b}


def print_ratios(results, cpp_json):
    """Prints (name, NumPy seconds) results beside the C++ figures of `cpp_json` (if given) and their ratio."""
    cpp = cpp_seconds(cpp_json) if cpp_json else {}
    print(f"{'benchmark':60s} {'C++ ms':>9s} {'NumPy ms':>9s} {'NumPy/C++':>10s}")
    for name, seconds in results:
        if name in cpp:
            print(f"{name:60s} {cpp[name] * 1e3:9.2f} {seconds * 1e3:9.2f} {seconds / cpp[name]:10.1f}")
        else:
            print(f"{name:60s} {'-':>9s} {seconds * 1e3:9.2f} {'-':>10s}")


def interleaved(first, second, rounds=3):
    """Best times per call of two functions timed in turn, so that both see the same load."""
    times = [(time_per_call(first, 0.2), time_per_call(second, 0.2)) for _ in range(rounds)]
    return min(t[0] for t in times), min(t[1] for t in times)


def print_python_rows(rows, width):
    """Prints (label, Python seconds, NumPy seconds, kind, target) rows: the Python figure in the C++ column,
    the target a time in ms (kind "ms") or a least NumPy/Python ratio (kind "ratio")."""
    for label, python_seconds, numpy_seconds, kind, target in rows:
        ratio = numpy_seconds / python_seconds
        if kind == "ms":
            verdict = f"<= {target:.1f} ms {'met' if python_seconds * 1e3 <= target else 'NOT met'}"
        else:
            verdict = f"{target:5.1f}x {'met' if ratio >= target else 'NOT met'}"
        print(f"{label:{width}s} {python_seconds * 1e3:9.2f} {numpy_seconds * 1e3:9.2f} {ratio:10.1f} {verdict}")
