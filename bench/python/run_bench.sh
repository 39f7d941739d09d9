#!/usr/bin/env bash
# Runs one C++ benchmark and its twin; prints both figures and their ratio.
# Usage: run_bench.sh KERNEL, where KERNEL is one of
#   BinaryFileArchive
#   GlobalRegression       both on OMP_NUM_THREADS threads (8 unless set); the
#                          constructors from Python against NumPy
#   LegendreInterpolator
#   LinearInterpolator
#   LocalGridKernelRegression  the fits on the calling thread, the set-up on 1, 4
#                          and 8 threads, a stored value beside the regressor's own
#   LocalLinearRegression  both on OMP_NUM_THREADS threads (8 unless set), the
#                          build also on 1 and 8; the Python constructor and
#                          date (build, fit, reconstruction) against NumPy
#   LocalSameSizeRegression  as LocalLinearRegression, for both same-size regressors
#   ReadmePut              the README's American put, backward pass, per date
#                          (Python only: there is no C++ twin)
#   SparseInterpolator     the degree-1 interpolation against a loop over the basis
#   SparseRegression       the C++ fit on 1 and 8 threads, the constructor and the
#                          fit apart; both from Python on OMP_NUM_THREADS threads
#                          (8 unless set), NumPy beside them
#   TransitionStep         the C++ step on 1 thread against the default, and
#                          the Python optimizer against the native one; first
#                          the forward step with an empty Python stepSimulate
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${MURVEX_BUILD_DIR:-$root/build}"
kernel="${1:-}"
case "$kernel" in
    BinaryFileArchive) twin=binary_archive_bench.py ;;
    GlobalRegression)
        twin=global_regression_bench.py
        export OMP_NUM_THREADS="${OMP_NUM_THREADS:-8}"
        ;;
    LegendreInterpolator) twin=legendre_interpolator_bench.py ;;
    LinearInterpolator) twin=linear_interpolator_bench.py ;;
    LocalGridKernelRegression) twin=local_grid_kernel_regression_bench.py ;;
    LocalLinearRegression)
        twin=local_linear_regression_bench.py
        export OMP_NUM_THREADS="${OMP_NUM_THREADS:-8}"
        ;;
    LocalSameSizeRegression)
        twin=local_same_size_regression_bench.py
        export OMP_NUM_THREADS="${OMP_NUM_THREADS:-8}"
        ;;
    ReadmePut) twin=readme_put_bench.py ;;
    SparseInterpolator) twin=sparse_interpolator_bench.py ;;
    SparseRegression)
        twin=sparse_regression_bench.py
        export OMP_NUM_THREADS="${OMP_NUM_THREADS:-8}"
        ;;
    TransitionStep) twin=transition_step_bench.py ;;
    *)
        echo "usage: $0 BinaryFileArchive|GlobalRegression|LegendreInterpolator|LinearInterpolator|LocalGridKernelRegression|LocalLinearRegression|LocalSameSizeRegression|ReadmePut|SparseInterpolator|SparseRegression|TransitionStep" >&2
        exit 2
        ;;
esac
report="$(mktemp)"
trap 'rm -f "$report"' EXIT

if [ -x "$build/bench/${kernel}_bench" ]; then
    "$build/bench/${kernel}_bench" --benchmark_out="$report" --benchmark_out_format=json
fi
# The transition-step twin drives the Python modules of the build.
PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}" \
    /usr/bin/python3 "$root/bench/python/$twin" --cpp-json "$report"
