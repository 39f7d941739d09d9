"""Crossing of arrays and lists between NumPy and the library.

The converters are reached through ordinary module methods whose argument or
result has the array type under test.
"""

import importlib.util
import itertools
import os
import subprocess
import sys

import numpy as np
import pytest

import MurvexGrids as grids
import MurvexReg as reg

ArgumentError = TypeError  # the binding layer's argument mismatch derives from it


def line_grid(nb_points):
    """Regular 1-D grid 0, 1, ..., nb_points - 1."""
    return grids.RegularSpaceGrid(np.zeros(1), np.ones(1), np.array([nb_points - 1], dtype=np.int32))


def column_length(values):
    """Length of the library column built from `values` (mesh points minus 1 plus 1)."""
    return grids.OneDimSpaceGrid(values).getNbStep() + 1


def rows_at_point(values, point):
    """applyVec at a grid point returns that point's column of a 2-D input."""
    nb_points = 3
    return line_grid(nb_points).createInterpolator(np.array([float(point)])).applyVec(values)


@pytest.mark.parametrize(
    "values, expected",
    [
        ([0.0, 1.0, 3.0], 3),
        (np.array([0.0, 1.0, 3.0]), 3),
        (np.array([[0.0], [1.0], [3.0]]), 3),
        (2.0, 1),
        (np.float64(2.0), 1),
        (np.array([0, 1, 3], dtype=np.int32), 3),
        (np.array([0.0, 1.0, 3.0], dtype=np.float32), 3),
        (np.array([False, True]), 2),
        (np.zeros(0), 0),
    ],
    ids=["list", "1d", "n_by_1", "float", "numpy_scalar", "int32", "float32", "bool", "empty"],
)
def test_column_accepts(values, expected):
    assert column_length(values) == expected


@pytest.mark.parametrize(
    "values",
    [
        np.zeros((1, 3)),
        np.zeros((3, 2)),
        np.zeros((2, 2, 1)),
        np.array([1 + 2j, 3j]),
        np.array(["a", "b"]),
        np.array([object(), object()]),
        [[0.0, 1.0], [2.0]],
        "text",
    ],
    ids=["1_by_3", "3_by_2", "3d", "complex", "str", "object", "ragged", "python_str"],
)
def test_column_refuses(values):
    with pytest.raises(ArgumentError, match="did not match C\\+\\+ signature"):
        grids.OneDimSpaceGrid(values)


def mesh_counts(values):
    """The int32 column the library builds from `values` (a regressor's numbers of meshes)."""
    return reg.LocalConstRegression(values).getNbMesh().ravel().tolist()


@pytest.mark.parametrize(
    "values, expected",
    [
        (np.array([10, 10], dtype=np.int32), [10, 10]),
        ([10, 10], [10, 10]),
        (np.array([10, 10]), [10, 10]),
        (np.array([[10], [10]], dtype=np.int64), [10, 10]),
        (np.array([3], dtype=np.int16), [3]),
        (np.array([3], dtype=np.uint8), [3]),
        (np.array([3], dtype=np.uint64), [3]),
        (np.array([3, 4], dtype=np.int64)[::-1], [4, 3]),
        (np.int64(3), [3]),
        (3, [3]),
        (np.array([True, True]), [1, 1]),
        (np.zeros(0), []),
    ],
    ids=["int32", "list", "int64", "int64_n_by_1", "int16", "uint8", "uint64", "strided", "scalar",
         "python_int", "bool", "empty_float"],
)
def test_int_column_takes_integers_of_any_type_that_fit(values, expected):
    assert mesh_counts(values) == expected


@pytest.mark.parametrize(
    "values, error, message",
    [
        (np.array([10.0, 10.0]), TypeError, "float64 values, expected integers that fit in int32"),
        ([10, 0.5], TypeError, "float64 values, expected integers that fit in int32"),
        (np.array([1.0], dtype=np.float32), TypeError, "float32 values, expected integers that fit in int32"),
        (np.array([1j]), TypeError, "complex128 values, expected integers that fit in int32"),
        (1.0, TypeError, "float64 values, expected integers that fit in int32"),
        (np.array([2**31]), OverflowError, "value 2147483648 does not fit in int32, expected -2147483648 to "
                                           "2147483647"),
        ([1, 2**31], OverflowError, "value 2147483648 does not fit in int32, expected -2147483648 to 2147483647"),
        (np.array([-2**31 - 1, 0]), OverflowError, "value -2147483649 does not fit in int32, expected -2147483648 "
                                                   "to 2147483647"),
        (np.array([2**63], dtype=np.uint64), OverflowError, "value 9223372036854775808 does not fit in int32, "
                                                            "expected -2147483648 to 2147483647"),
    ],
    ids=["float64", "list_with_float", "float32", "complex", "python_float", "int64_above", "list_above",
         "int64_below", "uint64_above"],
)
def test_int_column_refuses_numbers_that_are_not_int32_values(values, error, message):
    with pytest.raises(error) as raised:
        mesh_counts(values)
    assert type(raised.value) is error  # not the binding layer's argument mismatch
    assert str(raised.value) == "In an int32 array argument: " + message


def test_two_dimensional_inputs_keep_element_positions():
    values = np.arange(6.0).reshape(2, 3)
    for layout in (np.ascontiguousarray(values), np.asfortranarray(values), values[:, ::-1][:, ::-1]):
        for point in range(3):
            assert rows_at_point(layout, point).ravel().tolist() == values[:, point].tolist()


SHARED_BASE = np.arange(130.0 * 140.0).reshape(130, 140)
# Large enough to be copied by bands on several threads.
LARGE_BASE = np.arange(600.0 * 500.0).reshape(600, 500)
WIDE_BASE = np.arange(2.0 * 200000.0).reshape(2, 200000)


@pytest.mark.parametrize(
    "particles",
    [
        np.ascontiguousarray(SHARED_BASE),
        np.asfortranarray(SHARED_BASE),
        SHARED_BASE[::-1, ::-1],
        SHARED_BASE[::3, 1::2],
        SHARED_BASE.T,
        SHARED_BASE[:3],
        SHARED_BASE[:3].astype(np.float32),
        SHARED_BASE[5, ::-2],
        [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]],
        np.ascontiguousarray(LARGE_BASE),
        np.asfortranarray(LARGE_BASE),
        LARGE_BASE[::-1, ::-1],
        LARGE_BASE.T,
        np.ascontiguousarray(WIDE_BASE),
        np.asfortranarray(WIDE_BASE),
    ],
    ids=["c_order", "f_order", "reversed", "sliced", "transposed", "few_rows", "float32", "strided_1d", "list",
         "large_c_order", "large_f_order", "large_reversed", "large_transposed", "wide_c_order", "wide_f_order"],
)
def test_shared_array_arguments_keep_element_positions(particles):
    expected = np.atleast_2d(np.asarray(particles, dtype=np.float64))
    regressor = reg.GlobalHermiteRegression(True, particles, 1)
    assert np.array_equal(regressor.getParticles(), expected)


def test_strided_column_argument_is_read_as_its_copy(rng):
    particles = rng.standard_normal((2, 400))
    values = rng.standard_normal(800)
    regressor = reg.GlobalHermiteRegression(False, particles, 2)
    assert np.array_equal(regressor.getAllSimulations(values[::-2]),
                          regressor.getAllSimulations(np.ascontiguousarray(values[::-2])))


def test_one_dimensional_and_scalar_inputs_of_a_2d_argument_become_one_row():
    assert rows_at_point([0.0, 2.0, 4.0], 1).tolist() == [[2.0]]
    single = grids.RegularSpaceGrid(np.zeros(1), np.ones(1), np.array([0], dtype=np.int32))
    assert single.createInterpolator(np.zeros(1)).applyVec(5.0).tolist() == [[5.0]]


def test_2d_argument_refuses_three_dimensions():
    with pytest.raises(ArgumentError, match="did not match C\\+\\+ signature"):
        rows_at_point(np.zeros((2, 3, 1)), 0)


def test_results_are_two_dimensional_copies_owning_their_data():
    grid = grids.RegularSpaceGrid(np.array([0.0, 1.0]), np.array([1.0, 0.5]), np.array([2, 4], dtype=np.int32))
    dimensions = grid.getDimensions()
    assert dimensions.shape == (2, 1) and dimensions.dtype == np.int32
    assert dimensions.flags.owndata
    dimensions[:] = 0
    assert grid.getDimensions().ravel().tolist() == [3, 5]
    coordinate = grid.getGridIterator().getCoordinate()
    assert coordinate.shape == (2, 1) and coordinate.dtype == np.float64


def test_arguments_are_copied():
    mesh = np.array([0.0, 1.0, 3.0])
    one_dim = grids.OneDimSpaceGrid(mesh)
    mesh[:] = [10.0, 11.0, 12.0]
    assert one_dim.getMesh(2.0) == 1


def test_failed_conversion_leaves_no_error_and_lets_another_overload_match(rng):
    particles = rng.standard_normal((1, 50))
    regressor = reg.LocalConstRegression(False, particles, np.array([2], dtype=np.int32))
    grid = line_grid(3)
    continuation = reg.ContinuationValue(grid, regressor, rng.standard_normal((50, 3)))
    interpolator = grid.createInterpolator(np.array([0.5]))
    # The interpolator is first offered to the array overload, which refuses it.
    by_interpolator = continuation.getAllSimulations(interpolator)
    by_point = continuation.getAllSimulations(np.array([0.5]))
    assert np.array_equal(by_interpolator, by_point)


def test_empty_shared_pointers_become_none(rng):
    class NoParticles(reg.BaseRegression):
        def getParticles(self):
            return None

    continuation = reg.ContinuationValue(NoParticles())
    assert continuation.getGrid() is None
    assert continuation.getParticles() is None


def test_list_of_meshes_converts_each_item_or_fails_with_conversion_error():
    grid = grids.GeneralSpaceGrid([np.array([0.0, 1.0]), [0.0, 2.0, 5.0], np.array([[1.0], [2.0]])])
    assert grid.getNbPoints() == 12
    assert grid.getDimensions().ravel().tolist() == [2, 3, 2]
    assert grids.GeneralSpaceGrid([]).getNbPoints() == 0
    with pytest.raises(TypeError, match="No registered converter was able to produce a C\\+\\+ rvalue"):
        grids.GeneralSpaceGrid([np.zeros(2), "mesh"])


def test_vector_of_arrays_becomes_list_of_columns(rng):
    particles = rng.standard_normal((2, 40))
    regressor = reg.LocalLinearRegression(False, particles, np.array([4, 2], dtype=np.int32))
    meshes = regressor.getMesh1D()
    assert isinstance(meshes, list)
    assert [mesh.shape for mesh in meshes] == [(5, 1), (3, 1)]
    assert all(mesh.flags.owndata for mesh in meshes)


def test_extreme_values_become_list_of_pairs():
    grid = grids.RegularSpaceGrid(np.array([0.0, 1.0]), np.array([1.0, 0.5]), np.array([2, 4], dtype=np.int32))
    assert grid.getExtremeValues() == [[0.0, 2.0], [1.0, 3.0]]
    assert all(isinstance(bound, float) for pair in grid.getExtremeValues() for bound in pair)


USE_BOTH = """
import numpy as np, MurvexGrids, MurvexReg
grid = MurvexGrids.RegularSpaceGrid(np.zeros(1), np.ones(1), np.array([2], dtype=np.int32))
regressor = MurvexReg.LocalConstRegression(False, np.linspace(0, 1, 20).reshape(1, 20), np.array([2], dtype=np.int32))
value = MurvexReg.ContinuationValue(grid, regressor, np.ones((20, 3)))
assert value.getAllSimulations(np.array([0.5])).shape == (20, 1)
assert isinstance(value.getGrid(), MurvexGrids.RegularSpaceGrid)
"""


@pytest.mark.parametrize(
    "script",
    [
        "import MurvexGrids; MurvexGrids.OneDimSpaceGrid([0.0, 1.0]).getNbStep()",
        "import MurvexReg; MurvexReg.LocalConstRegression([2]).getNbMesh()",
        "import MurvexGrids, MurvexReg" + USE_BOTH,
        "import MurvexReg, MurvexGrids" + USE_BOTH,
        "import MurvexReg, MurvexGrids, importlib; importlib.reload(MurvexGrids)",
    ],
    ids=["grids_alone", "reg_alone", "grids_then_reg", "reg_then_grids", "reimport"],
)
def test_import_orders_register_each_converter_once(script):
    run_with_warnings_as_errors(script)


def run_with_warnings_as_errors(script):
    result = subprocess.run(
        [sys.executable, "-W", "error", "-c", script], env=dict(os.environ), capture_output=True, text=True
    )
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""


ALL_MODULES = [name for name in ("MurvexGrids", "MurvexReg", "MurvexArchive", "MurvexGlobal")
               if importlib.util.find_spec(name) is not None]


@pytest.mark.parametrize("order", list(itertools.permutations(ALL_MODULES)), ids="-".join)
def test_every_import_order_of_all_modules_is_quiet(order):
    run_with_warnings_as_errors("import " + ", ".join(order))
