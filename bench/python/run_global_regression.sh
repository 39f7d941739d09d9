#!/usr/bin/env bash
# Runs the C++ GlobalRegression benchmark and its NumPy twin on the same number
# of threads (8 unless OMP_NUM_THREADS says otherwise); prints both figures and their ratio.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${MURVEX_BUILD_DIR:-$root/build}"
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-8}"
report="$(mktemp)"
trap 'rm -f "$report"' EXIT

"$build/bench/GlobalRegression_bench" --benchmark_out="$report" --benchmark_out_format=json
/usr/bin/python3 "$root/bench/python/global_regression_bench.py" --cpp-json "$report"
