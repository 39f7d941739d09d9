"""The archive module: typed dumps and reads through binary file archives."""

import os
import struct
import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import MurvexArchive as archive
import MurvexGrids as grids
import MurvexReg as reg



def missing(name, category, type_name, base):
    """The exact message of a read that finds no record."""
    return ('In gs::AbsReference::id: no record named "%s" in category "%s" of type %s in archive "%s"'
            % (name, category, type_name, base))

MODES = [pytest.param("w", id="plain"), pytest.param("w:z=z:cm=0", id="zlib"), pytest.param("w:z=b:cm=0", id="bzip2")]


def regular_grid():
    return grids.RegularSpaceGrid(np.array([0.0]), np.array([0.5]), np.array([4], dtype=np.int32))


def regressors(particles):
    meshes = np.array([3], dtype=np.int32)
    return {
        "LocalConst": reg.LocalConstRegression(False, particles, meshes),
        "LocalLinear": reg.LocalLinearRegression(False, particles, meshes),
        "Hermite": reg.GlobalHermiteRegression(False, particles, 2),
        "Canonical": reg.GlobalCanonicalRegression(False, particles, 3),
        "Tchebychev": reg.GlobalTchebychevRegression(False, particles, 1),
        "SameSizeConst": reg.LocalSameSizeConstRegression(False, particles, np.array([-1.0]), np.array([0.5]),
                                                          np.array([4], dtype=np.int32)),
        "SameSizeLinear": reg.LocalSameSizeLinearRegression(False, particles, np.array([-1.0]), np.array([0.5]),
                                                            np.array([4], dtype=np.int32)),
        "Sparse": reg.SparseRegression(False, particles, 3, np.ones(1), 2),
    }


@pytest.fixture
def base(tmp_path):
    return str(tmp_path / "archive")


@pytest.mark.parametrize("mode", MODES)
def test_round_trip_of_every_stored_kind(base, mode, rng):
    particles = rng.normal(size=(1, 200))
    values = np.column_stack([np.sin(particles[0] * (1 + ip)) for ip in range(5)])  # 200 simulations x 5 points
    grid = regular_grid()
    models = regressors(particles)
    arrays = {"square": rng.normal(size=(3, 3)), "column": rng.normal(size=(4, 1)), "empty": np.zeros((0, 2))}
    strings = {"plain": ["a", "b c"], "empty": [], "unicode": ["\u00e9t\u00e9", "nul\x00inside", ""]}

    writer = archive.BinaryFileArchive(base, mode)
    for name, array in arrays.items():
        writer.dumpSome2DArray(name, 3, array)
    for name, model in models.items():
        writer.dumpSomeRegressor(name, -1, model)
        writer.dumpGridAndRegressedValue("cv" + name, 4, [values, 2.0 * values], model, grid)
    for name, text in strings.items():
        writer.dumpSomeStringVector(name, "texts", text)
    del writer

    reader = archive.BinaryFileArchive(base, "r")
    for name, array in arrays.items():
        read = reader.readSome2DArray(name, 3)
        assert read.shape == array.shape and np.array_equal(read, array), name
    for name, text in strings.items():
        assert reader.readSomeStringVector(name, "texts") == text, name
    points = [np.array([x]) for x in (-1.2, 0.1, 0.9)]
    stocks = [np.array([s]) for s in (0.0, 0.3, 1.7, 2.0)]
    for name, model in models.items():
        read = reader.readSomeRegressor(name, -1)
        assert type(read) is type(model)
        coefficients = model.getCoordBasisFunction(values[:, 0])
        for point in points:
            assert read.getValue(point, coefficients) == model.getValue(point, coefficients), name
        stored = reader.readGridAndRegressedValue(4, "cv" + name)
        assert len(stored) == 2
        for factor, element in zip((1.0, 2.0), stored):
            original = reg.GridAndRegressedValue(grid, model, factor * values)
            for stock in stocks:
                for point in points:
                    assert element.getValue(stock, point) == pytest.approx(original.getValue(stock, point), abs=1e-12)


def test_names_are_sorted_unique_and_match_whole(base, rng):
    particles = rng.normal(size=(1, 50))
    model = reg.LocalConstRegression(False, particles, np.array([2], dtype=np.int32))
    values = np.ones((50, 5))
    writer = archive.BinaryFileArchive(base, "w")
    for name, step in (("b", 1), ("a", 2), ("b", 2), ("ab", 0)):
        writer.dumpGridAndRegressedValue(name, step, [values], model, regular_grid())
    writer.dumpSome2DArray("c", 0, values)
    del writer
    reader = archive.BinaryFileArchive(base, "r")
    assert reader.getNamesForGridAndRegressedValue(".*") == ["a", "ab", "b"]
    assert reader.getNamesForGridAndRegressedValue("a") == ["a"]
    assert reader.getNamesForGridAndRegressedValue("a.") == ["ab"]
    assert reader.getNamesForGridAndRegressedValue("z.*") == []
    with pytest.raises(RuntimeError):
        reader.getNamesForGridAndRegressedValue("(")


def test_first_of_two_dumps_wins_and_missing_items_raise(base):
    writer = archive.BinaryFileArchive(base, "w")
    writer.dumpSome2DArray("x", -1, np.full((2, 2), 1.0))
    writer.dumpSome2DArray("x", -1, np.full((2, 2), 2.0))
    writer.dumpSomeStringVector("s", "0", ["first"])
    writer.dumpSomeStringVector("s", "0", ["second"])
    writer.dumpGridAndRegressedValue("none", 0, [], reg.LocalConstRegression(True, np.ones((1, 3)),
                                                                            np.array([1], dtype=np.int32)),
                                     regular_grid())
    del writer
    reader = archive.BinaryFileArchive(base, "r")
    assert np.array_equal(reader.readSome2DArray("x", -1), np.full((2, 2), 1.0))
    assert reader.readSomeStringVector("s", "0") == ["first"]
    assert reader.readGridAndRegressedValue(0, "none") == []
    array, strings = "Eigen::Array<double,-1,-1>", "std::vector<std::string>"
    for read, name, category, type_name in (
            (lambda: reader.readSome2DArray("x", 1), "x", "1", array),  # another step
            (lambda: reader.readSome2DArray("s", 0), "s", "0", array),  # another type
            (lambda: reader.readSomeRegressor("x", -1), "x", "-1", "Murvex::BaseRegression"),
            (lambda: reader.readSomeStringVector("s", "1"), "s", "1", strings),
            (lambda: reader.readGridAndRegressedValue(1, "none"), "none", "1",
             "std::vector<Murvex::GridAndRegressedValue>")):
        with pytest.raises(IndexError) as raised:
            read()
        assert str(raised.value) == missing(name, category, type_name, base)


def test_refused_dumps_leave_the_archive_readable(base, rng):
    particles = rng.normal(size=(1, 30))
    model = reg.LocalLinearRegression(False, particles, np.array([2], dtype=np.int32))
    writer = archive.BinaryFileArchive(base, "w+")
    with pytest.raises(ValueError, match=r"^In BinaryFileArchiveMurvex::dumpGridAndRegressedValue: array 0 is "
                                         r"30 x 4, expected 30 simulations x 5 grid points$"):
        writer.dumpGridAndRegressedValue("v", 0, [np.ones((30, 4))], model, regular_grid())
    with pytest.raises(ValueError, match=r"^In gs::DefaultReaderWriter::write: serialization wrapper for class .* "
                                         r"is not registered$"):
        writer.dumpSomeRegressor("python", 0, reg.BaseRegression())
    writer.dumpSomeRegressor("r", 0, model)
    assert type(writer.readSomeRegressor("r", 0)) is reg.LocalLinearRegression
    with pytest.raises(TypeError):
        writer.readGridAndRegressedValue("v", 0)  # step first


def test_reads_on_a_write_only_archive_raise(base):
    writer = archive.BinaryFileArchive(base, "w")
    writer.dumpSome2DArray("x", 0, np.ones((1, 1)))
    with pytest.raises(RuntimeError, match=r"^In gs::WriteOnlyCatalog::search: "):
        writer.readSome2DArray("x", 0)


def failed_openings(base):
    """(id, name, mode) of archives that cannot open; files are made first where needed."""
    with open(base + "short.0.gsbd", "wb") as f:
        f.write(b"\x4c\x3d")
    with open(base + "short.gsbmf", "wb") as f:
        f.write(b"")
    archive.BinaryFileArchive(base + "catalog", "w").dumpSome2DArray("x", 0, np.ones((1, 1)))
    with open(base + "catalog.gsbmf", "r+b") as f:
        f.truncate(6)
    return [("missingInModeR", base + "missing", "r", r"^In gs::BinaryArchiveBase::openDataFile: failed to open file "),
            ("badOption", base, "w:z=q", r'^In BinaryArchiveBase constructor: invalid archive opening mode "w:z=q": '
                                         r'invalid compression type "q"$'),
            ("shortHeader", base + "short", "r", r"^In gs::BinaryArchiveBase::openDataFile: could not read archive "
                                                  r"header from file "),
            ("shortCatalog", base + "catalog", "r", r"^In gs::(readBinaryCatalog|read_pod_vector): input stream failure$"),
            ("unwritableDirectory", os.path.join(base, "no", "such", "dir"), "w",
             r"^In gs::BinaryArchiveBase::openDataFile: failed to open file ")]


def test_an_archive_that_failed_to_open_raises_its_reason(base):
    for label, name, mode, reason in failed_openings(base):
        with pytest.raises(OSError, match=reason):
            archive.BinaryFileArchive(name, mode)
    # The refused opening in mode "w" made no files.
    assert not os.path.exists(base + ".0.gsbd") and not os.path.exists(base + ".gsbmf")


@pytest.mark.parametrize("name, mode", [pytest.param(None, "w", id="noneName"), pytest.param("", "w", id="emptyName"),
                                        pytest.param("x\x00y", "w", id="nulInName"),
                                        pytest.param("x", None, id="noneMode"),
                                        pytest.param("x", "w\x00:z=q", id="nulInMode")])
def test_archive_names_are_checked_before_any_file_is_made(tmp_path, monkeypatch, name, mode):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match=r"^In BinaryFileArchiveMurvex constructor: the (archive name|mode) "):
        archive.BinaryFileArchive(name, mode)
    assert os.listdir(tmp_path) == []
    with pytest.raises(TypeError):
        archive.BinaryFileArchive(3, "w")


def test_a_second_writer_is_refused_and_readers_are_not(base):
    first = archive.BinaryFileArchive(base, "w+")
    first.dumpSome2DArray("x", 0, np.ones((2, 2)))
    locked = r'^In gs::BinaryFileArchive constructor: the archive ".*" is already open for writing \(file ".*\.0\.gsbd" ' \
             r'is locked\)$'
    for mode in ("w", "a", "w+", "r+", "a+"):
        with pytest.raises(OSError, match=locked):
            archive.BinaryFileArchive(base, mode)
    reader = archive.BinaryFileArchive(base, "r")
    assert np.array_equal(reader.readSome2DArray("x", 0), np.ones((2, 2)))
    # The refused "w" emptied nothing: the first writer goes on.
    first.dumpSome2DArray("y", 0, np.zeros((1, 3)))
    del first
    second = archive.BinaryFileArchive(base, "a")
    second.dumpSome2DArray("z", 0, np.ones((1, 1)))
    del second
    reader = archive.BinaryFileArchive(base, "r")
    assert [reader.readSome2DArray(n, 0).shape for n in ("x", "y", "z")] == [(2, 2), (1, 3), (1, 1)]


def test_names_with_a_zero_byte_are_refused(base, rng):
    writer = archive.BinaryFileArchive(base, "w+")
    particles = rng.normal(size=(1, 20))
    model = reg.LocalConstRegression(False, particles, np.array([2], dtype=np.int32))
    refused = [("dumpSome2DArray", lambda: writer.dumpSome2DArray("x\x00first", 0, np.ones((1, 1))), "name"),
               ("dumpSomeRegressor", lambda: writer.dumpSomeRegressor("x\x00first", 0, model), "name"),
               ("dumpSomeStringVector", lambda: writer.dumpSomeStringVector("x", "c\x00d", ["a"]), "category"),
               ("dumpGridAndRegressedValue",
                lambda: writer.dumpGridAndRegressedValue("v\x00", 0, [np.ones((20, 5))], model, regular_grid()), "name"),
               ("readSome2DArray", lambda: writer.readSome2DArray("x\x00second", 0), "name"),
               ("readSomeRegressor", lambda: writer.readSomeRegressor("x\x00", 0), "name"),
               ("readSomeStringVector", lambda: writer.readSomeStringVector("\x00", "c"), "name"),
               ("readGridAndRegressedValue", lambda: writer.readGridAndRegressedValue(0, "v\x00"), "name")]
    for method, call, what in refused:
        with pytest.raises(ValueError, match=r"^In BinaryFileArchiveMurvex::%s: the %s holds a zero byte at position "
                                             r"\d+$" % (method, what)):
            call()
    del writer
    assert archive.BinaryFileArchive(base, "r").getNamesForGridAndRegressedValue(".*") == []


def test_a_lone_surrogate_is_refused_before_anything_is_written(base):
    writer = archive.BinaryFileArchive(base, "w+")
    with pytest.raises(UnicodeEncodeError):
        writer.dumpSomeStringVector("s", "c", ["fine", "\ud800"])
    writer.dumpSomeStringVector("t", "c", ["kept"])
    with pytest.raises(IndexError, match=r"^In gs::AbsReference::id: no record named \"s\" in category \"c\" "):
        writer.readSomeStringVector("s", "c")
    assert writer.readSomeStringVector("t", "c") == ["kept"]


def test_names_of_any_length_match_and_long_patterns_are_refused(base, rng):
    particles = rng.normal(size=(1, 20))
    model = reg.LocalConstRegression(False, particles, np.array([2], dtype=np.int32))
    writer = archive.BinaryFileArchive(base, "w+")
    long_name = "n" * 60000
    writer.dumpGridAndRegressedValue(long_name, 0, [np.ones((20, 5))], model, regular_grid())
    assert writer.getNamesForGridAndRegressedValue("n*") == [long_name]
    assert writer.getNamesForGridAndRegressedValue("(n|m)+") == [long_name]
    assert writer.getNamesForGridAndRegressedValue("(" * 100 + "n*" + ")" * 100) == [long_name]
    with pytest.raises(ValueError, match=r"^In gs::SearchPattern constructor: the regular expression has 1002 "
                                         r"characters, at most 1000 are accepted$"):
        writer.getNamesForGridAndRegressedValue("(" * 501 + ")" * 501)
    with pytest.raises(ValueError, match=r"^In gs::SearchPattern constructor: the regular expression repeats more "
                                         r"than 2000 elements$"):
        writer.getNamesForGridAndRegressedValue("(){5000}")


def test_string_archive_constructs():
    assert type(archive.StringArchive()).__name__ == "StringArchive"


# ---------------------------------------------------------------- hostile files

READER = textwrap.dedent("""
    import resource, sys
    import numpy as np
    resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30))
    import MurvexArchive, MurvexGrids, MurvexReg
    try:
        a = MurvexArchive.BinaryFileArchive(sys.argv[1], "r")
        for name in ("LocalLinear", "Hermite", "SameSize"):
            r = a.readSomeRegressor(name, 0)
            n = r.getNumberOfFunction()
            if name == "SameSize" and n < 10**7:
                r.getValue(np.array([0.2]), np.ones(n))
        for v in a.readGridAndRegressedValue(0, "cv"):
            v.getValue(np.array([0.7]), np.array([0.2]))
        a.readSome2DArray("x", 0)
        print("read")
    except MemoryError:
        print("runaway allocation")
        sys.exit(3)
    except (RuntimeError, ValueError, IndexError) as e:
        print(type(e).__name__, e)
""")


def mutations(data):
    """Truncations, flipped bytes and edited counts of the stored items."""
    copies = {}
    for cut in (9, 40, len(data) // 3, len(data) // 2, len(data) - 9, len(data) - 1):
        copies["cut%d" % cut] = data[:cut]
    for position in range(8, len(data), max(1, len(data) // 24)):
        flipped = bytearray(data)
        flipped[position] ^= 0xFF
        copies["flip%d" % position] = bytes(flipped)

    def edit(label, marker, offset, fmt, value):
        start = data.find(marker)
        assert start >= 0, label
        edited = bytearray(data)
        struct.pack_into(fmt, edited, start + len(marker) + offset, value)
        copies[label] = bytes(edited)

    element = b"Eigen::Array<double(0),-1(0),1(0)>(1)*"
    edit("meshCountHuge", element, 0, "<Q", 1 << 40)
    edit("meshCountOneMore", element, 0, "<Q", 2)
    edit("meshRowsHuge", element + struct.pack("<Q", 1), 4 + 37, "<i", 0x7FFFFFFF)
    edit("meshRowsNegative", element + struct.pack("<Q", 1), 4 + 37, "<i", -5)
    edit("gridDimensionHuge", b"Murvex::RegularSpaceGrid(1)", 0, "<I", 0xFFFFFFFF)
    edit("gridStepsNegative", b"Murvex::RegularSpaceGrid(1)", 4 + 16, "<i", -3)
    edit("gridStepsMore", b"Murvex::RegularSpaceGrid(1)", 4 + 16, "<i", 9)
    edit("interpolatorCountHuge", b"Murvex::InterpolatorSpectral(1)*", 0, "<Q", 1 << 50)
    edit("interpolatorValuesMore", b"Murvex::LinearInterpolatorSpectral(1)", 4 + 37, "<i", 6)
    edit("basisFunctionsMore", b"Murvex::MultiVariateBasis(1)", 10 + 4 + 10, "<i", 7)
    edit("basisDimensionNegative", b"Murvex::MultiVariateBasis(1)", 10, "<i", -1)
    edit("sparseOuterHuge", b"Eigen::SparseMatrix<int(0)>(1)", 4, "<i", 0x7FFFFFFF)
    edit("sparseRowOutOfRange", b"Eigen::SparseMatrix<int(0)>(1)", 8 + 26 + 8, "<i", 1000)
    cells = b"Eigen::Array<int(0),-1(0),1(0)>(1)"
    edit("sameSizeDimensionsHuge", cells, 0, "<i", 0x7FFFFFFF)
    edit("sameSizeDimensionsNegative", cells, 0, "<i", -2)
    edit("sameSizeCellsZero", cells, 8, "<i", 0)
    edit("sameSizeCellsHuge", cells, 8, "<i", 0x7FFFFFFF)
    return copies


@pytest.mark.beyond_memory
def test_mutated_archives_raise_or_read_valid_data(tmp_path, rng):
    base = str(tmp_path / "good")
    particles = rng.normal(size=(1, 60))
    linear = reg.LocalLinearRegression(False, particles, np.array([2], dtype=np.int32))
    writer = archive.BinaryFileArchive(base, "w")
    writer.dumpSomeRegressor("LocalLinear", 0, linear)
    writer.dumpSomeRegressor("Hermite", 0, reg.GlobalHermiteRegression(False, particles, 2))
    writer.dumpSomeRegressor("SameSize", 0, reg.LocalSameSizeLinearRegression(
        False, particles, np.array([-1.0]), np.array([0.5]), np.array([4], dtype=np.int32)))
    writer.dumpGridAndRegressedValue("cv", 0, [np.outer(particles[0], np.arange(5.0))], linear, regular_grid())
    writer.dumpSome2DArray("x", 0, np.ones((2, 3)))
    del writer
    with open(base + ".0.gsbd", "rb") as f:
        data = f.read()
    with open(base + ".gsbmf", "rb") as f:
        catalog = f.read()

    def run(item):
        label, content = item
        copy = str(tmp_path / label)
        with open(copy + ".0.gsbd", "wb") as f:
            f.write(content)
        with open(copy + ".gsbmf", "wb") as f:
            f.write(catalog)
        done = subprocess.run([sys.executable, "-c", READER, copy], capture_output=True, text=True, timeout=120,
                              env=dict(os.environ, OMP_NUM_THREADS="2"))
        return label, done

    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(run, mutations(data).items()))
    for label, done in results:
        assert done.returncode == 0, "%s: exit %d, %s %s" % (label, done.returncode, done.stdout, done.stderr)
        assert done.stdout.startswith(("read", "RuntimeError", "ValueError", "IndexError")), (label, done.stdout)
    # The intact copy reads.
    assert run(("intact", data))[1].stdout == "read\n"
