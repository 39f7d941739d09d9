#!/usr/bin/env bash
# Runs the C++ LinearInterpolator benchmark and its NumPy twin; prints both figures and their ratio.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${MURVEX_BUILD_DIR:-$root/build}"
report="$(mktemp)"
trap 'rm -f "$report"' EXIT

"$build/bench/LinearInterpolator_bench" --benchmark_out="$report" --benchmark_out_format=json
/usr/bin/python3 "$root/bench/python/linear_interpolator_bench.py" --cpp-json "$report"
