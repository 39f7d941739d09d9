#!/usr/bin/env bash
# Builds everything and runs every test (each GoogleTest case and each pytest
# file a CTest entry, each with a fixed OpenMP thread count), then builds the
# libraries, modules and tests a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer, asserts and Eigen's index checks on (Debug at
# -O1), and runs the same tests there. A compiler warning or any finding fails
# the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MURVEX_BUILD_DIR:-$root/build}"
sanitized="${MURVEX_SANITIZE_BUILD_DIR:-$build-sanitize}"
# MURVEX_JOBS, when set, is also the number of tests run at once.
jobs="${MURVEX_JOBS:-$(nproc)}"

MURVEX_BUILD_DIR="$build" \
MURVEX_CMAKE_ARGS="${MURVEX_CMAKE_ARGS:-} -DMURVEX_WARNINGS_AS_ERRORS=ON" \
    bash "$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "Sanitizer build (address, undefined) in $sanitized"
MURVEX_BUILD_DIR="$sanitized" \
MURVEX_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Debug -DMURVEX_SANITIZE=ON -DMURVEX_BUILD_BENCHMARKS=OFF -DMURVEX_WARNINGS_AS_ERRORS=ON" \
    bash "$root/scripts/build.sh"
ASAN_OPTIONS=allocator_may_return_null=1 ctest --test-dir "$sanitized" --output-on-failure -j "$jobs"
