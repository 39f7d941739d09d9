#!/usr/bin/env bash
# Installs missing dependencies, then configures (once) and builds incrementally.
# MURVEX_JOBS sets the number of parallel compile jobs; by default it is the
# number of cores, bounded by the available memory at about 1 GB a job.
# MURVEX_CMAKE_ARGS, when set, are passed to CMake on every run, so a build
# folder takes up changed options. Warnings of a successful build are printed.
# Arguments, if any, name the targets to build (all of them by default).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MURVEX_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"

jobs="${MURVEX_JOBS:-}"
if [ -z "$jobs" ]; then
    jobs="$(nproc)"
    availKb="$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)"
    byMemory=$(( availKb / 1048576 ))
    if [ "$byMemory" -lt 1 ]; then byMemory=1; fi
    if [ "$byMemory" -lt "$jobs" ]; then jobs="$byMemory"; fi
fi
case "$jobs" in
    ''|*[!0-9]*|0) echo "MURVEX_JOBS must be a positive whole number, got '$jobs'" >&2; exit 2 ;;
esac

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if [ ! -f "$build/CMakeCache.txt" ] || [ -n "${MURVEX_CMAKE_ARGS:-}" ]; then
    if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DPython3_EXECUTABLE=/usr/bin/python3 ${MURVEX_CMAKE_ARGS:-} >"$log" 2>&1; then
        cat "$log" >&2
        echo "Configuration failed (see above)." >&2
        exit 1
    fi
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
if ! cmake --build "$build" -j "$jobs" "${targets[@]}" -- --no-print-directory >"$log" 2>&1; then
    cat "$log" >&2
    echo "Build failed with $jobs parallel jobs (see the compiler output above)." >&2
    exit 1
fi
# Compiler output without the progress lines: the warnings of a successful build.
warnings="$(grep -c 'warning:' "$log" || true)"
if [ "$warnings" -gt 0 ]; then
    grep -v -E '^\[ *[0-9]+%\]' "$log" >&2 || true
    echo "Build succeeded with $warnings compiler warnings (see above)." >&2
fi
