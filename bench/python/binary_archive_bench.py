"""NumPy twin of bench/BinaryFileArchive_bench.cpp.

Writes and reads back 200 arrays of 1000 x 100 doubles (160 MB): with np.save
and np.load, with Python's zlib (default level, as the archive) and bz2
(block size 9) on the same bytes, and with a plain write of the bytes (the
disk limit). Prints milliseconds per pass and MB/s under names that match the
C++ benchmarks; with --cpp-json FILE (Google Benchmark JSON output) it prints
the C++ figures beside them. The archive is also driven from Python
(MurvexArchive: dumpSome2DArray, readSome2DArray) on the same arrays, in this
process and again once it holds BALLAST_MB of other arrays: the reads against
np.load (target TARGET_READ_RATIO), the uncompressed C++ write against the
plain write (target TARGET_WRITE_RATIO).
"""
import bz2
import os
import shutil
import tempfile
import time
import zlib

import numpy as np

from bench_common import argument_parser, cpp_seconds

NB_ARRAYS = 200
BALLAST_MB = 500
TARGET_READ_RATIO = 1.5
TARGET_WRITE_RATIO = 1.1
ROWS, COLS = 1000, 100
TOTAL_MB = NB_ARRAYS * ROWS * COLS * 8 / 1e6

# C++ name -> the Python figure it is compared with.
PAIRS = {
    "BM_PlainWrite/200/real_time": "plain_write",
    "BM_ArchiveWrite/200/0/real_time": "np_save",
    "BM_ArchiveWrite/200/1/real_time": "zlib_write",
    "BM_ArchiveWrite/200/2/real_time": "bz2_write",
    "BM_ArchiveRead/200/0/real_time": "np_load",
    "BM_ArchiveRead/200/1/real_time": "zlib_read",
    "BM_ArchiveRead/200/2/real_time": "bz2_read",
}


def best_time(function, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def run(folder, repeat):
    rng = np.random.default_rng(42)
    arrays = [np.asfortranarray(rng.standard_normal((ROWS, COLS))) for _ in range(NB_ARRAYS)]
    raw = [a.tobytes(order="F") for a in arrays]
    figures = {}

    def plain_write():
        with open(os.path.join(folder, "plain.bin"), "wb") as f:
            for b in raw:
                f.write(b)

    def np_save():
        with open(os.path.join(folder, "arrays.npy"), "wb") as f:
            for a in arrays:
                np.save(f, a)

    def np_load():
        with open(os.path.join(folder, "arrays.npy"), "rb") as f:
            for _ in range(NB_ARRAYS):
                np.load(f)

    def coded_write(name, compress):
        def write():
            with open(os.path.join(folder, name), "wb") as f:
                for b in raw:
                    f.write(compress(b))
        return write

    def coded_read(name, decompress, sizes):
        def read():
            with open(os.path.join(folder, name), "rb") as f:
                for size in sizes:
                    np.frombuffer(decompress(f.read(size)), dtype=np.float64).reshape((ROWS, COLS), order="F")
        return read

    figures["plain_write"] = best_time(plain_write, repeat)
    figures["np_save"] = best_time(np_save, repeat)
    figures["np_load"] = best_time(np_load, repeat)
    try:
        import MurvexGrids  # noqa: F401 (registers the array converters)
        import MurvexArchive
    except ImportError:
        MurvexArchive = None
    if MurvexArchive is not None:
        base = os.path.join(folder, "murvex")
        writer = MurvexArchive.BinaryFileArchive(base, "w")
        for i, a in enumerate(arrays):
            writer.dumpSome2DArray(f"a{i}", 0, a)
        del writer

        def archive_read():
            reader = MurvexArchive.BinaryFileArchive(base, "r")
            for i in range(NB_ARRAYS):
                reader.readSome2DArray(f"a{i}", 0)

        for tag, extra_mb in (("", 0), ("_ballast", BALLAST_MB)):
            ballast = [np.ones(1 << 17) for _ in range(extra_mb * (1 << 20) // (8 << 17))]
            figures["archive_read" + tag] = best_time(archive_read, repeat)
            figures["np_load" + tag] = best_time(np_load, repeat)
            del ballast
    for tag, compress, decompress in (("zlib", zlib.compress, zlib.decompress),
                                      ("bz2", lambda b: bz2.compress(b, 9), bz2.decompress)):
        sizes = [len(compress(b)) for b in raw]
        figures[f"{tag}_write"] = best_time(coded_write(tag + ".bin", compress), 1)
        figures[f"{tag}_read"] = best_time(coded_read(tag + ".bin", decompress, sizes), 1)
    return figures


def main():
    parser = argument_parser(__doc__, "BinaryFileArchive_bench")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="murvex-archive-bench-py-")
    try:
        figures = run(folder, args.repeat)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    cpp = cpp_seconds(args.cpp_json) if args.cpp_json else {}
    print(f"{'figure':34s} {'ms':>10s} {'MB/s':>10s}")
    for cpp_name, py_name in PAIRS.items():
        seconds = figures[py_name]
        print(f"{py_name:34s} {seconds * 1e3:10.1f} {TOTAL_MB / seconds:10.1f}")
        if cpp_name in cpp:
            c = cpp[cpp_name]
            print(f"{cpp_name:34s} {c * 1e3:10.1f} {TOTAL_MB / c:10.1f}   ratio C++/Python {c / seconds:.2f}")
    for tag, label in (("", "readSome2DArray from Python"), ("_ballast", f"the same holding {BALLAST_MB} MB")):
        if "archive_read" + tag in figures:
            ratio = figures["archive_read" + tag] / figures["np_load" + tag]
            print(f"{label}: {figures['archive_read' + tag] * 1e3:.1f} ms, np.load {figures['np_load' + tag] * 1e3:.1f} "
                  f"ms, ratio {ratio:.2f}, target <= {TARGET_READ_RATIO} {'met' if ratio <= TARGET_READ_RATIO else 'NOT met'}")
    write, plain = cpp.get("BM_ArchiveWrite/200/0/real_time"), cpp.get("BM_PlainWrite/200/real_time")
    if write and plain:
        ratio = write / plain
        print(f"uncompressed C++ write {write * 1e3:.1f} ms against a plain write {plain * 1e3:.1f} ms: ratio {ratio:.2f}, "
              f"target <= {TARGET_WRITE_RATIO} {'met' if ratio <= TARGET_WRITE_RATIO else 'NOT met'}")


if __name__ == "__main__":
    main()
