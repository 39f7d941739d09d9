#!/usr/bin/env bash
# Builds everything and runs every test (GoogleTest through CTest, pytest as one
# CTest entry), then builds the libraries, modules and tests a second time with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the same tests there;
# any finding fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MURVEX_BUILD_DIR:-$root/build}"
sanitized="${MURVEX_SANITIZE_BUILD_DIR:-$build-sanitize}"

bash "$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

echo "Sanitizer build (address, undefined) in $sanitized"
MURVEX_BUILD_DIR="$sanitized" \
MURVEX_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURVEX_SANITIZE=ON -DMURVEX_BUILD_BENCHMARKS=OFF" \
    bash "$root/scripts/build.sh"
ASAN_OPTIONS=allocator_may_return_null=1 ctest --test-dir "$sanitized" --output-on-failure -j "$(nproc)"
