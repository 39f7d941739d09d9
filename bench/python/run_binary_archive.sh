#!/usr/bin/env bash
# Runs the C++ BinaryFileArchive benchmark and its NumPy twin; prints both figures and their ratio.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${MURVEX_BUILD_DIR:-$root/build}"
report="$(mktemp)"
trap 'rm -f "$report"' EXIT

"$build/bench/BinaryFileArchive_bench" --benchmark_out="$report" --benchmark_out_format=json
/usr/bin/python3 "$root/bench/python/binary_archive_bench.py" --cpp-json "$report"
