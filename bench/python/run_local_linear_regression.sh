#!/usr/bin/env bash
# Runs the C++ LocalLinearRegression benchmark and its NumPy twin; prints both
# figures and their ratio. The local regressions run on the calling thread.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${MURVEX_BUILD_DIR:-$root/build}"
report="$(mktemp)"
trap 'rm -f "$report"' EXIT

"$build/bench/LocalLinearRegression_bench" --benchmark_out="$report" --benchmark_out_format=json
/usr/bin/python3 "$root/bench/python/local_linear_regression_bench.py" --cpp-json "$report"
