#!/usr/bin/env bash
# Builds the library and runs the main example: a gas storage valued from Python.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MURVEX_BUILD_DIR:-$root/build}"

# Only the modules the example imports; the test command builds everything.
bash "$root/scripts/build.sh" MurvexGrids MurvexReg MurvexGlobal MurvexArchive MurvexExamples
PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}" /usr/bin/python3 "$root/examples/gas_storage.py" "$@"
