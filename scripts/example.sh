#!/usr/bin/env bash
# Builds the library and runs the main example.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MURVEX_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"
"$build/examples/interpolate_regular_grid"
