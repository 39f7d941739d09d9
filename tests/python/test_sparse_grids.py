"""Sparse grids from Python: construction, iterators, interpolators of every
degree, hierarchization, refinement and coarsening, refusals, and archive
round trips of values regressed on a sparse grid."""

import numpy as np
import pytest

import MurvexArchive as archive
import MurvexGrids as grids
import MurvexReg as reg

KINDS = {"bound": grids.SparseSpaceGridBound, "nobound": grids.SparseSpaceGridNoBound}
ITERATORS = {grids.SparseSpaceGridBound: grids.SparseGridBoundIterator,
             grids.SparseSpaceGridNoBound: grids.SparseGridNoBoundIterator}
INTERPOLATORS = {
    (grids.SparseSpaceGridBound, 1): grids.SparseBoundInterpolatorLinear,
    (grids.SparseSpaceGridBound, 2): grids.SparseBoundInterpolatorQuadratic,
    (grids.SparseSpaceGridBound, 3): grids.Interpolator,
    (grids.SparseSpaceGridNoBound, 1): grids.SparseNoBoundInterpolatorLinear,
    (grids.SparseSpaceGridNoBound, 2): grids.SparseNoBoundInterpolatorQuadratic,
    (grids.SparseSpaceGridNoBound, 3): grids.Interpolator,
}


def points_by_number(grid):
    """Coordinates of every point, row k for point number k."""
    coordinates = np.full((grid.getNbPoints(), grid.getDimension()), np.nan)
    iterator = grid.getGridIterator()
    while iterator.isValid():
        coordinates[iterator.getCount()] = iterator.getCoordinate()[:, 0]
        iterator.next()
    return coordinates


def nodal(grid, f):
    return np.array([f(x) for x in points_by_number(grid)])


def hierarchized(grid, values):
    """grid.toHierarchize of a 1-D array, as a 1-D array (the method returns one column)."""
    result = grid.toHierarchize(values)
    assert result.shape == (values.size, 1)
    return result[:, 0]


def smooth(x):
    return np.exp(x[0]) * np.sin(2.0 * x[-1] + 1.0)


# ----------------------------------------------------------- construction


@pytest.mark.parametrize("grid_class", KINDS.values(), ids=list(KINDS))
def test_constructor_forms_and_dynamic_types(grid_class):
    empty = grid_class()
    assert empty.getNbPoints() == 0 and empty.getDimension() == 0
    assert not empty.getGridIterator().isValid()
    unit = grid_class(3, np.ones(2), 1)
    box = grid_class(np.array([-1.0, 2.0]), np.array([2.0, 0.5]), 3, np.ones(2), 1)
    assert isinstance(unit, grids.SpaceGrid)
    assert unit.getNbPoints() == box.getNbPoints() > 0
    assert box.getExtremeValues() == [[-1.0, 1.0], [2.0, 2.5]]
    assert type(unit.getGridIterator()) is ITERATORS[grid_class]
    assert type(unit.getGridIteratorInc(2)) is ITERATORS[grid_class]
    for degree in (1, 2, 3):
        grid = grid_class(3, np.ones(2), degree)
        assert type(grid.createInterpolator(np.array([0.3, 0.6]))) is INTERPOLATORS[(grid_class, degree)]


def test_one_dimensional_point_counts():
    assert grids.SparseSpaceGridBound(1, np.ones(1), 1).getNbPoints() == 3
    assert grids.SparseSpaceGridNoBound(2, np.ones(1), 1).getNbPoints() == 3
    np.testing.assert_array_equal(np.sort(points_by_number(grids.SparseSpaceGridBound(1, np.ones(1), 1))[:, 0]),
                                  [0.0, 0.5, 1.0])


@pytest.mark.parametrize("grid_class", KINDS.values(), ids=list(KINDS))
def test_walk_visits_every_point_number_once_inside_the_box(grid_class):
    low, size = np.array([1.0, -2.0, 0.0]), np.array([3.0, 1.0, 0.5])
    grid = grid_class(low, size, 4, np.array([1.0, 1.0, 2.0]), 1)
    counts, coordinates = [], []
    iterator = grid.getGridIterator()
    while iterator.isValid():
        counts.append(iterator.getCount())
        coordinates.append(iterator.getCoordinate()[:, 0])
        iterator.next()
    assert sorted(counts) == list(range(grid.getNbPoints()))
    coordinates = np.array(coordinates)
    assert (coordinates >= low - 1e-15).all() and (coordinates <= low + size + 1e-15).all()
    assert len({tuple(x) for x in coordinates}) == len(counts)
    assert all(grid.isInside(x) for x in coordinates)
    jumped = grid.getGridIteratorInc(3)
    assert jumped.getCount() == counts[3]
    jumped.nextInc(2)
    assert jumped.getCount() == counts[5]


# ---------------------------------------------------------- interpolation

# One dimension, surplus of point k is k + 1: the values the C++ tests pin.
PINNED = [
    ("bound_linear_quarter", grids.SparseSpaceGridBound, 1, 1, 0.25, 0.75 * 1 + 0.5 * 3 + 0.25 * 2),
    ("bound_linear_centre", grids.SparseSpaceGridBound, 1, 1, 0.5, 0.5 * 1 + 3 + 0.5 * 2),
    ("bound_quadratic_quarter", grids.SparseSpaceGridBound, 1, 2, 0.25, 0.75 * 1 + 0.75 * 3 + 0.25 * 2),
    ("nobound_linear_near_edge", grids.SparseSpaceGridNoBound, 2, 1, 0.1, 1 + 1.6 * 2),
    ("nobound_linear_on_edge", grids.SparseSpaceGridNoBound, 2, 1, 0.0, 1 + 2 * 2),
    ("nobound_linear_centre_tie", grids.SparseSpaceGridNoBound, 2, 1, 0.5, 1.0),
    ("bound_cubic_level_2", grids.SparseSpaceGridBound, 2, 3, 0.375, 0.625 * 1 + 0.375 * 2 + 0.9375 * 3 + 0.625 * 4),
    ("nobound_cubic_fall_back", grids.SparseSpaceGridNoBound, 4, 3, 0.3, 1 + 0.8 * 2 + 0.64 * 6 + 1.024 * 7),
]


@pytest.mark.parametrize("grid_class, level, degree, x, expected", [case[1:] for case in PINNED],
                         ids=[case[0] for case in PINNED])
def test_interpolation_gives_the_pinned_value(grid_class, level, degree, x, expected):
    grid = grid_class(level, np.ones(1), degree)
    surplus = np.arange(1.0, grid.getNbPoints() + 1.0)
    assert grid.createInterpolator(np.array([x])).apply(surplus) == pytest.approx(expected, abs=1e-14)


POLYNOMIALS = [
    (grids.SparseSpaceGridBound, 1, lambda x: 1 + x[0] - 2 * x[1] + 3 * x[0] * x[1]),
    (grids.SparseSpaceGridBound, 2, lambda x: x[0] ** 2 * x[1] - x[1] ** 2 + x[0]),
    (grids.SparseSpaceGridBound, 3, lambda x: x[0] ** 3 * x[1] - x[1] ** 3 + 2),
    (grids.SparseSpaceGridNoBound, 1, lambda x: 0.5 + x[0] - 3 * x[1]),
]


@pytest.mark.parametrize("grid_class, degree, f", POLYNOMIALS,
                         ids=["bound1", "bound2", "bound3", "nobound1"])
def test_hierarchized_values_interpolate_polynomials_exactly(grid_class, degree, f, rng):
    low, size = np.array([-1.0, 2.0]), np.array([2.0, 0.5])
    grid = grid_class(low, size, 4, np.ones(2), degree)
    values = nodal(grid, f)
    kept = values.copy()
    surplus = hierarchized(grid, values)
    np.testing.assert_array_equal(values, kept)
    table = np.vstack([surplus, 2.0 * surplus])
    for _ in range(20):
        point = low + size * rng.random(2)
        interpolator = grid.createInterpolator(point)
        assert interpolator.apply(surplus) == pytest.approx(f(point), abs=1e-12)
        np.testing.assert_allclose(interpolator.applyVec(table)[:, 0], [f(point), 2.0 * f(point)], atol=1e-12)


@pytest.mark.parametrize("grid_class", KINDS.values(), ids=list(KINDS))
@pytest.mark.parametrize("degree", [1, 2, 3])
def test_hierarchization_round_trip_gives_back_the_nodal_values(grid_class, degree):
    grid = grid_class(np.zeros(3), np.ones(3), 4, np.ones(3), degree)
    values = nodal(grid, smooth)
    table = np.vstack([values, values ** 2])
    kept = table.copy()
    surplus = grid.toHierarchizeVec(table)
    np.testing.assert_array_equal(table, kept)
    np.testing.assert_array_equal(surplus[0], hierarchized(grid, values))
    np.testing.assert_array_equal(surplus[1], hierarchized(grid, values ** 2))
    for k, point in enumerate(points_by_number(grid)):
        np.testing.assert_allclose(grid.createInterpolator(point).applyVec(surplus)[:, 0], table[:, k],
                                   rtol=1e-12, atol=1e-12)


# -------------------------------------------------- refine and coarsen


def test_refine_samples_new_points_and_leaves_its_arguments_alone():
    grid = grids.SparseSpaceGridBound(np.zeros(2), np.ones(2), 2, np.ones(2), 1)

    def peak(x):
        return float(np.exp(-40.0 * ((x[0, 0] - 0.3) ** 2 + (x[1, 0] - 0.6) ** 2)))

    values = nodal(grid, lambda x: peak(x[:, None]))
    surplus = hierarchized(grid, values)
    kept = values.copy(), surplus.copy()
    before = grid.getNbPoints()
    old_iterator = grid.getGridIterator()
    new_values, new_surplus = grid.refine(1e-2, peak, values, surplus)
    np.testing.assert_array_equal(values, kept[0])
    np.testing.assert_array_equal(surplus, kept[1])
    assert grid.getNbPoints() > before
    assert new_values.shape == new_surplus.shape == (grid.getNbPoints(), 1)
    np.testing.assert_array_equal(new_values[:before, 0], values)
    np.testing.assert_allclose(new_values[:, 0], nodal(grid, lambda x: peak(x[:, None])), rtol=0, atol=0)
    np.testing.assert_allclose(new_surplus[:, 0], hierarchized(grid, new_values[:, 0]), atol=1e-13)
    walked = 0
    while old_iterator.isValid():
        walked += 1
        old_iterator.next()
    assert walked == before

    remaining_values, remaining_surplus = grid.coarsen(0.1, new_values[:, 0], new_surplus[:, 0])
    assert grid.getNbPoints() == remaining_values.shape[0] < new_values.shape[0]
    np.testing.assert_allclose(remaining_surplus[:, 0], hierarchized(grid, remaining_values[:, 0]), atol=1e-13)
    same_values, same_surplus = grid.coarsen(0.0, remaining_values[:, 0], remaining_surplus[:, 0])
    np.testing.assert_array_equal(same_values, remaining_values)
    np.testing.assert_array_equal(same_surplus, remaining_surplus)


def test_refine_in_one_dimension_adds_the_deepest_son_until_converged():
    grid = grids.SparseSpaceGridNoBound(2, np.ones(1), 1)
    f = lambda x: float(np.sqrt(x[0, 0] + 0.01))
    values = nodal(grid, lambda x: f(x[:, None]))
    values_out, surplus_out = grid.refine(1e-3, f, values, hierarchized(grid, values))
    assert grid.getNbPoints() == values_out.shape[0] > 3
    np.testing.assert_allclose(surplus_out[:, 0], hierarchized(grid, values_out[:, 0]), atol=1e-14)


class Refused(Exception):
    pass


def test_an_error_of_the_sampled_function_propagates_and_leaves_a_usable_grid():
    grid = grids.SparseSpaceGridBound(2, np.ones(2), 1)
    values = nodal(grid, smooth)
    calls = []

    def failing(x):
        calls.append(x)
        if len(calls) > 3:
            raise Refused("no more")
        return smooth(x[:, 0])

    with pytest.raises(Refused, match="^no more$"):
        grid.refine(1e-8, failing, values, hierarchized(grid, values))
    usable = nodal(grid, smooth)
    surplus = hierarchized(grid, usable)
    point = points_by_number(grid)[-1]
    assert grid.createInterpolator(point).apply(surplus) == pytest.approx(smooth(point), abs=1e-12)
    with pytest.raises(TypeError):
        grid.refine(1e-8, lambda x: "a string", usable, surplus)
    again = nodal(grid, smooth)
    grid.refine(1e-3, lambda x: smooth(x[:, 0]), again, hierarchized(grid, again))


@pytest.mark.parametrize("kind", sorted(KINDS))
def test_iterators_that_the_sampled_function_keeps_leave_the_refinement_as_it_is(kind):
    def peak(x):
        return float(np.exp(-20.0 * ((x - 0.3) ** 2).sum()))

    refined = []
    for keeping in (False, True):
        grid = KINDS[kind](2, np.ones(3), 1)
        kept = []

        def f(x):
            if keeping:
                del kept[:-5]  # the older walks and their points go while the refinement runs
                kept.append(grid.getGridIterator())
            return peak(x)

        values = nodal(grid, peak)
        new_values, new_surplus = grid.refine(2e-2, f, values, hierarchized(grid, values))
        refined.append((grid.getNbPoints(), new_values, new_surplus))
    assert refined[1][0] == refined[0][0] > 100
    np.testing.assert_array_equal(refined[1][1], refined[0][1])
    np.testing.assert_array_equal(refined[1][2], refined[0][2])


# ---------------------------------------------------------------- refusals


@pytest.mark.parametrize("call, message", [
    (lambda g: g.toHierarchize(np.zeros(4)), r"^In SparseSpaceGridBound::toHierarchize: "),
    (lambda g: g.toHierarchizeVec(np.zeros((2, 4))), r"^In SparseSpaceGridBound::toHierarchizeVec: "),
    (lambda g: g.refine(0.1, smooth, np.zeros(4), np.zeros(9)), r"^In SparseSpaceGrid::refine: "),
    (lambda g: g.refine(0.0, smooth, np.zeros(9), np.zeros(9)), r"^In SparseSpaceGrid::refine: "),
    (lambda g: g.coarsen(0.1, np.zeros(9), np.zeros(4)), r"^In SparseSpaceGrid::coarsen: "),
    (lambda g: g.coarsen(0.1, np.zeros(9), np.array([0.0] * 8 + [-np.inf])),
     r"^In SparseSpaceGrid::coarsen: the surplus of point 8 is -inf, expected a finite number$"),
    (lambda g: g.refine(0.1, smooth, np.full(9, np.nan), np.zeros(9)),
     r"^In SparseSpaceGrid::refine: the value of point 0 is nan, expected a finite number$"),
    (lambda g: g.createInterpolator(np.zeros(3)), r"^In SpaceGrid::createInterpolator: "),
    (lambda g: g.createInterpolator(np.array([0.5, 0.5])).apply(np.zeros(4)), r"^In "),
    (lambda g: grids.SparseSpaceGridBound().refine(0.1, smooth, np.zeros(0), np.zeros(0)), r"^In "),
    (lambda g: grids.SparseSpaceGridBound().coarsen(0.1, np.zeros(0), np.zeros(0)), r"^In "),
    (lambda g: grids.SparseSpaceGridBound().createInterpolator(np.zeros(0)), r"^In "),
    (lambda g: grids.SparseSpaceGridBound(0, np.ones(2), 1), r"Level should be above 0"),
    (lambda g: grids.SparseSpaceGridNoBound(np.zeros(3), np.ones(2), 2, np.ones(2), 1), r"^In "),
    (lambda g: grids.SparseSpaceGridBound(1, np.ones(2), 5).toHierarchize(np.zeros(9)), r"degree"),
    (lambda g: grids.SparseGridBoundIterator().getCoordinate(), r"^In SparseGridBoundIterator::getCoordinate: "),
], ids=["hierarchize_length", "hierarchize_vec_columns", "refine_lengths", "refine_precision", "coarsen_lengths",
        "coarsen_infinite_surplus", "refine_nan_value", "point_dimension", "apply_length", "refine_no_level", "coarsen_no_level", "interpolate_no_point",
        "level_below_one", "unequal_lengths", "degree", "default_iterator"])
def test_refusals_raise_value_error(call, message):
    grid = grids.SparseSpaceGridBound(1, np.ones(2), 1)
    assert grid.getNbPoints() == 9
    with pytest.raises(ValueError, match=message):
        call(grid)


@pytest.mark.parametrize("make", [grids.SparseBoundInterpolatorLinear, grids.SparseBoundInterpolatorQuadratic,
                                  grids.SparseNoBoundInterpolatorLinear, grids.SparseNoBoundInterpolatorQuadratic])
def test_default_interpolators_raise_when_used(make):
    with pytest.raises(RuntimeError, match=r"^In "):
        make().apply(np.zeros(3))
    with pytest.raises(RuntimeError, match=r"^In "):
        make().applyVec(np.zeros((1, 3)))


@pytest.mark.parametrize("make", [grids.SparseGridBoundIterator, grids.SparseGridNoBoundIterator])
def test_default_iterators_are_invalid_and_raise_when_read(make):
    iterator = make()
    assert not iterator.isValid()
    iterator.next()
    iterator.nextInc(3)
    with pytest.raises(IndexError):
        iterator.getCount()
    with pytest.raises(ValueError):
        iterator.getCoordinate()


def test_python_subclass_of_a_sparse_iterator_and_interpolator():
    class Counted(grids.SparseGridNoBoundIterator):
        def getCount(self):
            return 7

    assert Counted().getCount() == 7
    assert not Counted().isValid()

    class Constant(grids.SparseBoundInterpolatorLinear):
        def apply(self, values):
            return 4.5

    assert Constant().apply(np.zeros(2)) == 4.5


# ------------------------------------------------------------ archive


@pytest.mark.parametrize("grid_class", KINDS.values(), ids=list(KINDS))
@pytest.mark.parametrize("degree", [1, 3])
def test_values_regressed_on_a_sparse_grid_survive_the_archive(grid_class, degree, tmp_path, rng):
    grid = grid_class(np.array([0.0, 1.0]), np.array([2.0, 1.0]), 3, np.ones(2), degree)
    particles = rng.standard_normal((1, 200))
    regressor = reg.LocalLinearRegression(False, particles, np.array([3], dtype=np.int32))
    stocks = points_by_number(grid)
    values = [(1.0 + particles[0][:, None]) * (stocks[:, 0] + stocks[:, 1] ** 2)[None, :]]
    name = str(tmp_path / "sparse")
    ar = archive.BinaryFileArchive(name, "w")
    ar.dumpGridAndRegressedValue("onSparse", 2, values, regressor, grid)
    del ar
    restored = archive.BinaryFileArchive(name, "r").readGridAndRegressedValue(2, "onSparse")
    assert len(restored) == 1
    read_grid = restored[0].getGrid()
    assert type(read_grid) is grid_class
    assert read_grid.getNbPoints() == grid.getNbPoints()
    np.testing.assert_array_equal(points_by_number(read_grid), stocks)
    direct = reg.GridAndRegressedValue(grid, regressor, values[0])
    for _ in range(10):
        stock = np.array([0.0, 1.0]) + np.array([2.0, 1.0]) * rng.random(2)
        coordinates = rng.standard_normal(1)
        assert restored[0].getValue(stock, coordinates) == pytest.approx(direct.getValue(stock, coordinates),
                                                                         rel=1e-13, abs=1e-13)


# ------------------------------------------------ continuation values


def test_continuation_value_on_a_sparse_grid_reaches_python_interpolators(rng):
    grid = grids.SparseSpaceGridNoBound(np.zeros(2), np.ones(2), 3, np.ones(2), 1)
    particles = rng.standard_normal((1, 100))
    regressor = reg.LocalLinearRegression(True, particles, np.array([1], dtype=np.int32))
    stocks = points_by_number(grid)
    values = np.tile(1.0 + stocks[:, 0] - 2.0 * stocks[:, 1], (100, 1))
    continuation = reg.ContinuationValue(grid, regressor, values)
    stock = np.array([0.3, 0.55])
    expected = 1.0 + stock[0] - 2.0 * stock[1]
    np.testing.assert_allclose(continuation.getAllSimulations(stock)[:, 0], expected, rtol=1e-12)
    np.testing.assert_allclose(continuation.getAllSimulations(grid.createInterpolator(stock))[:, 0], expected,
                               rtol=1e-12)

    class Fixed(grids.SparseNoBoundInterpolatorLinear):
        def applyVec(self, table):
            assert table.shape == (1, grid.getNbPoints())
            return np.array([7.5])

    np.testing.assert_array_equal(continuation.getAllSimulations(Fixed())[:, 0], 7.5)
