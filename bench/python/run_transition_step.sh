#!/usr/bin/env bash
# Runs the C++ backward-step benchmark (1 thread against the default) and the
# Python-against-native comparison of the same step; prints both.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${MURVEX_BUILD_DIR:-$root/build}"
report="$(mktemp)"
trap 'rm -f "$report"' EXIT

"$build/bench/TransitionStep_bench" --benchmark_out="$report" --benchmark_out_format=json
PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}" \
    /usr/bin/python3 "$root/bench/python/transition_step_bench.py" --cpp-json "$report"
