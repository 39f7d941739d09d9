"""The backward pass of the README's American put ("Your first model"), timed per date.

Runs the README's script up to the end of its backward loop in a fresh
process per run (the first dates of a process pay for memory the later ones
reuse), with the allocator as it comes and, for comparison, with glibc's
trimming and memory mapping of large blocks suppressed
(MALLOC_TRIM_THRESHOLD_ and MALLOC_MMAP_THRESHOLD_). Prints milliseconds per
date in all, inside the library (regressor constructor, step, storage, less
the optimizer's own Python lines) and in the optimizer's Python lines, and the
minor page faults per date, beside the targets. Best of --repeat runs.
"""
import argparse
import json
import os
import pathlib
import re
import resource
import subprocess
import sys
import tempfile
import time

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
TARGET_TOTAL_MS = 3.0
TARGET_LIBRARY_MS = 1.0
NO_TRIMMING = {"MALLOC_TRIM_THRESHOLD_": "-1", "MALLOC_MMAP_THRESHOLD_": str(1 << 30)}


def backward_script():
    """The README's first model up to its backward value, with timers around the library calls."""
    section = README.read_text().split("## Your first model", 1)[1]
    script = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    script = script.split("# Forward:", 1)[0]
    timed = {
        "regressor = MurvexReg.LocalLinearRegression(": "regressor = timed('library', MurvexReg.LocalLinearRegression, ",
        "new_values, controls = step.oneStep(": "new_values, controls = timed('library', step.oneStep, ",
        "step.dumpContinuationValues(": "timed('library', step.dumpContinuationValues, ",
    }
    for old, new in timed.items():
        if old not in script:
            raise RuntimeError(f"README backward loop changed: '{old}' not found")
        script = script.replace(old, new)
    prologue = (
        "import resource, time\n"
        "SPENT = {'library': 0.0, 'python': 0.0}\n"
        "def timed(key, call, *args):\n"
        "    start = time.perf_counter()\n"
        "    result = call(*args)\n"
        "    SPENT[key] += time.perf_counter() - start\n"
        "    return result\n")
    script = script.replace("class AmericanPut(MurvexGlobal.OptimizerDPBase):",
                            "class AmericanPut(MurvexGlobal.OptimizerDPBase):\n"
                            "    def stepOptimize(self, *args):\n"
                            "        start = time.perf_counter()\n"
                            "        result = self.optimize(*args)\n"
                            "        SPENT['python'] += time.perf_counter() - start\n"
                            "        return result\n", 1)
    script = script.replace("    def stepOptimize(self, grid, point, cont_values, previous_values):\n        spot",
                            "    def optimize(self, grid, point, cont_values, previous_values):\n        spot", 1)
    loop = "for date in range(NB_DATES - 1, -1, -1):"
    script = script.replace(loop, "FAULTS = resource.getrusage(resource.RUSAGE_SELF).ru_minflt\n"
                                  "START = time.perf_counter()\n" + loop, 1)
    script += ("ELAPSED = time.perf_counter() - START\n"
               "FAULTS = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - FAULTS\n"
               "import json\n"
               "print(json.dumps({'total': ELAPSED / NB_DATES, 'library': (SPENT['library'] - SPENT['python']) / NB_DATES,"
               " 'python': SPENT['python'] / NB_DATES, 'faults': FAULTS / NB_DATES}))\n")
    return prologue + script


def run(script, extra_env):
    env = dict(os.environ, **extra_env)
    output = subprocess.run([sys.executable, script], env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(output.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--cpp-json", help="ignored (run_bench.sh passes the C++ report)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "backward.py")
        pathlib.Path(script).write_text(backward_script())
        print(f"{'allocator':>22} {'ms/date':>8} {'library':>8} {'Python':>8} {'faults/date':>12}")
        for label, extra in (("as it comes", {}), ("trimming suppressed", NO_TRIMMING)):
            runs = [run(script, extra) for _ in range(args.repeat)]
            best = min(runs, key=lambda r: r["total"])
            print(f"{label:>22} {best['total'] * 1e3:8.2f} {best['library'] * 1e3:8.2f} {best['python'] * 1e3:8.2f} "
                  f"{best['faults']:12.0f}")
            if not extra:
                total_met = best["total"] * 1e3 <= TARGET_TOTAL_MS
                library_met = best["library"] * 1e3 <= TARGET_LIBRARY_MS
                print(f"{'':>22} target <= {TARGET_TOTAL_MS} ms per date: {'met' if total_met else 'NOT met'}; "
                      f"library <= {TARGET_LIBRARY_MS} ms: {'met' if library_met else 'NOT met'}")


if __name__ == "__main__":
    main()
