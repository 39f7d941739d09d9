"""The grid module: grids, iterators, interpolators, Python subclasses, version."""

import os
import re

import numpy as np
import pytest

import MurvexGrids as grids


def int32(*values):
    return np.array(values, dtype=np.int32)


def regular_2d():
    """Points (0, 1), (1, 1), (2, 1), (0, 1.5), ... : 3 x 5 points."""
    return grids.RegularSpaceGrid(np.array([0.0, 1.0]), np.array([1.0, 0.5]), int32(2, 4))


def general_2d():
    return grids.GeneralSpaceGrid([np.array([0.0, 1.0, 3.0]), np.array([-1.0, 0.0, 2.0, 5.0])])


def walk(iterator):
    counts, coordinates = [], []
    while iterator.isValid():
        counts.append(iterator.getCount())
        coordinates.append(iterator.getCoordinate().ravel().tolist())
        iterator.next()
    return counts, coordinates


def test_version_text():
    """The versions compiled in are the ones the build found (CTest passes them)."""
    text = grids.getVersion()
    shape = re.fullmatch(r"Murvex version 1\.11 \nBoost version (\d+\.\d+\.\d+)\nEigen version (\d+\.\d+\.\d+)\n", text)
    assert shape, text
    for found, variable in zip(shape.groups(), ["MURVEX_BOOST_VERSION", "MURVEX_EIGEN_VERSION"]):
        if variable not in os.environ:
            pytest.skip("%s not set: run through CTest" % variable)
        assert found == os.environ[variable]


@pytest.mark.parametrize(
    "make, meshes",
    [
        (regular_2d, [[0.0, 1.0, 2.0], [1.0, 1.5, 2.0, 2.5, 3.0]]),
        (general_2d, [[0.0, 1.0, 3.0], [-1.0, 0.0, 2.0, 5.0]]),
    ],
    ids=["regular", "general"],
)
def test_walk_visits_every_point_once_dimension_0_fastest(make, meshes):
    grid = make()
    counts, coordinates = walk(grid.getGridIterator())
    expected = [[x, y] for y in meshes[1] for x in meshes[0]]
    assert counts == list(range(grid.getNbPoints()))
    assert coordinates == expected
    assert grid.getNbPoints() == len(meshes[0]) * len(meshes[1])
    counts_from_5, _ = walk(grid.getGridIteratorInc(5))
    assert counts_from_5 == list(range(5, grid.getNbPoints()))


def test_number_of_points_and_extremes():
    assert grids.RegularSpaceGrid(np.zeros(2), np.ones(2), int32(2, 3)).getNbPoints() == 12
    assert regular_2d().getExtremeValues() == [[0.0, 2.0], [1.0, 3.0]]
    assert general_2d().getExtremeValues() == [[0.0, 3.0], [-1.0, 5.0]]
    assert regular_2d().getDimensions().ravel().tolist() == [3, 5]
    assert regular_2d().getDimension() == 2


@pytest.mark.parametrize("make", [regular_2d, general_2d], ids=["regular", "general"])
def test_dynamic_types_of_iterators_and_interpolators(make):
    grid = make()
    iterator_class = grids.FullRegularGridIterator if make is regular_2d else grids.FullGeneralGridIterator
    assert type(grid.getGridIterator()) is iterator_class
    assert type(grid.getGridIteratorInc(1)) is iterator_class
    assert type(grid.createInterpolator(np.array([0.5, 1.2]))) is grids.LinearInterpolator
    assert isinstance(grid.getGridIterator(), grids.GridIterator)


def test_linear_interpolation_reproduces_affine_functions(rng):
    grid = general_2d()
    points = np.array([c for _, cs in [walk(grid.getGridIterator())] for c in cs])
    affine = 2.0 + 3.0 * points[:, 0] - 0.5 * points[:, 1]
    for point in rng.uniform([0.0, -1.0], [3.0, 5.0], size=(5, 2)):
        interpolator = grid.createInterpolator(point)
        expected = 2.0 + 3.0 * point[0] - 0.5 * point[1]
        assert interpolator.apply(affine) == pytest.approx(expected, abs=1e-12)
        both = interpolator.applyVec(np.vstack([affine, 2 * affine]))
        assert both.ravel() == pytest.approx([expected, 2 * expected], abs=1e-12)


def test_full_grid_positions_and_mesh_sizes():
    grid = general_2d()
    assert grid.lowerPositionCoord(np.array([2.0, 0.5])).ravel().tolist() == [1, 1]
    assert grid.upperPositionCoord(np.array([2.0, 0.5])).ravel().tolist() == [2, 2]
    assert grid.getMeshSize(int32(1, 2)).ravel().tolist() == [2.0, 3.0]
    assert grid.isInside(np.array([3.0, 5.0])) and not grid.isStrictlyInside(np.array([3.0, 5.0]))


def test_general_grid_takes_a_list_only_and_has_no_space_grid_base():
    grid = general_2d()
    assert not isinstance(grid, grids.SpaceGrid)
    with pytest.raises(TypeError, match="did not match C\\+\\+ signature"):
        grids.GeneralSpaceGrid((np.zeros(2), np.zeros(3)))
    with pytest.raises(TypeError, match="did not match C\\+\\+ signature"):
        grid.truncatePoint(np.zeros(2))


def test_pure_virtual_methods_of_abstract_classes():
    with pytest.raises(RuntimeError, match="^Pure virtual function called$"):
        grids.GridIterator().getCount()
    with pytest.raises(RuntimeError, match="^Pure virtual function called$"):
        grids.Interpolator().apply(np.zeros(2))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: regular_2d().createInterpolator(np.zeros(3)),
         "In SpaceGrid::createInterpolator: the point has 3 coordinates, the grid has dimension 2"),
        (lambda: general_2d().createInterpolator(np.zeros(1)),
         "In GeneralSpaceGrid::createInterpolator: the point has 1 coordinates, the grid has dimension 2"),
        (lambda: grids.GeneralSpaceGrid([np.zeros(0)]).createInterpolator(np.zeros(1)),
         "In GeneralSpaceGrid::createInterpolator: the grid has no point"),
        (lambda: regular_2d().isInside(np.zeros(1)),
         "In SpaceGrid::isInside: the point has 1 coordinates, the grid has dimension 2"),
        (lambda: general_2d().lowerPositionCoord(np.zeros(3)),
         "In GeneralSpaceGrid::lowerPositionCoord: the point has 3 coordinates, the grid has dimension 2"),
        (lambda: general_2d().getMeshSize(int32(2, 0)),
         "In GeneralSpaceGrid::getMeshSize: mesh index 2 in dimension 0, the dimension has 2 meshes"),
        (lambda: regular_2d().getMeshSize(int32(0)),
         "In RegularSpaceGrid::getMeshSize: the mesh index has 1 entries, the grid has dimension 2"),
        (lambda: regular_2d().getGridIteratorInc(-1),
         "In SpaceGrid::getGridIteratorInc: jump is -1, it must not be negative"),
        (lambda: regular_2d().createInterpolator(np.array([1.0, 2.0])).apply(np.zeros(11)),
         "In LinearInterpolator::apply: 11 values per function, the interpolator reads point 11"),
        (lambda: regular_2d().createInterpolator(np.array([1.0, 2.0])).applyVec(np.zeros((2, 3))),
         "In LinearInterpolator::applyVec: 3 values per function, the interpolator reads point 11"),
        (lambda: grids.RegularSpaceGrid(np.zeros(2), np.ones(1), int32(1, 1)),
         "In RegularSpaceGrid::RegularSpaceGrid: 2 lower bounds, 1 steps and 2 numbers of steps, "
         "expected one per dimension"),
        (lambda: grids.RegularSpaceGrid(np.zeros(2), np.ones(2), int32(1, -5)),
         "In RegularSpaceGrid::RegularSpaceGrid: number of steps -5 in dimension 1, it must not be negative"),
        (lambda: grids.OneDimRegularSpaceGrid(0.0, 0.0, 4),
         "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: step 0 in dimension 0, expected a positive finite "
         "number"),
        (lambda: grids.OneDimRegularSpaceGrid(0.0, -1.0, 4),
         "In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: step -1 in dimension 0, expected a positive finite "
         "number"),
    ],
    ids=["point_size", "general_point_size", "empty_grid", "inside_point_size", "position_point_size",
         "mesh_index_range", "mesh_index_size", "negative_jump", "apply_too_few", "applyvec_too_few",
         "regular_sizes", "negative_steps", "zero_step", "negative_step"],
)
def test_sizes_are_checked_once_per_call(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_iterator_past_its_last_point_has_no_coordinate():
    iterator = grids.GeneralSpaceGrid([np.zeros(0)]).getGridIterator()
    assert not iterator.isValid()
    with pytest.raises(ValueError, match="^In FullGeneralGridIterator::getCoordinate: the iterator is not on a point$"):
        iterator.getCoordinate()


@pytest.mark.parametrize(
    "x, expected",
    [(0.0, 0), (0.5, 1), (1.0, 2), (2.0, 4), (3.0, 4), (1 - 1e-14, 2), (1 - 1e-12, 1), (-0.25, 0), (-0.75, -1)],
)
def test_one_dim_regular_grid_mesh(x, expected):
    assert grids.OneDimRegularSpaceGrid(0.0, 0.5, 4).getMesh(x) == expected


@pytest.mark.parametrize(
    "x, expected",
    [(0.0, 0), (1.0, 1), (1 - 1e-13, 1), (1 - 1e-12, 0), (2.0, 1), (3.0, 2), (5.0, 2), (-1e-12, -1), (-5.0, -1)],
)
def test_one_dim_grid_mesh(x, expected):
    grid = grids.OneDimSpaceGrid(np.array([0.0, 1.0, 3.0]))
    assert grid.getNbStep() == 2
    assert grid.getMesh(x) == expected


def test_one_dim_grid_without_point():
    grid = grids.OneDimSpaceGrid(np.zeros(0))
    assert grid.getNbStep() == -1
    assert grid.getMesh(0.0) == -1


def test_one_dim_regular_grid_survives_huge_quotients():
    grid = grids.OneDimRegularSpaceGrid(0.0, 1e-300, 4)
    assert grid.getMesh(1.0) == 4
    assert grid.getMesh(-1.0) == -(2**31)
    assert grid.getMesh(float("nan")) == 4


class CountingNext(grids.FullRegularGridIterator):
    def __init__(self):
        super().__init__()
        self.calls = 0

    def next(self):
        self.calls += 1


def test_python_next_replaces_the_library_step_also_inside_nextinc():
    iterator = CountingNext()
    iterator.nextInc(3)
    assert iterator.calls == 3
    assert iterator.isValid()
    assert iterator.getCount() == 0


def test_python_isvalid_does_not_steer_nextinc():
    class NeverValid(grids.FullRegularGridIterator):
        def isValid(self):
            return False

    iterator = NeverValid()
    iterator.nextInc(3)
    assert iterator.getCount() == 1
    assert grids.FullRegularGridIterator.isValid(iterator) is False


def test_python_override_reaches_the_library_through_its_base():
    class Shifted(grids.FullRegularGridIterator):
        def getCount(self):
            return super().getCount() + 7

        def getCoordinate(self):
            return super().getCoordinate() + 1.0

    iterator = Shifted()
    assert iterator.getCount() == 7
    assert iterator.getCoordinate().shape == (0, 1)
    iterator.next()
    assert not iterator.isValid()

    class Doubled(grids.LinearInterpolator):
        def apply(self, values):
            return 2.0 * super().apply(values) + 1.0

        def applyVec(self, values):
            return 2.0 * super().applyVec(values) + 1.0

    interpolator = Doubled()
    assert interpolator.apply(np.ones(3)) == 1.0
    assert interpolator.applyVec(np.ones((2, 3))).ravel().tolist() == [1.0, 1.0]


def test_linear_interpolator_subclass_without_methods_keeps_the_library_result():
    class Plain(grids.LinearInterpolator):
        pass

    assert Plain().apply(np.ones(3)) == 0.0
    assert type(Plain()).__mro__[1] is grids.LinearInterpolator


class Boxed(grids.SpaceGrid):
    """A grid written in Python with a few operations."""

    def getDimension(self):
        return 2

    def getNbPoints(self):
        return 4

    def getExtremeValues(self):
        return ((0, 1), [2.0, 3.5])

    def isInside(self, point):
        self.seen = point
        return True


def test_library_calls_reach_python_grid_methods():
    grid = Boxed()
    # The base class bindings call the virtual operations, as library code does.
    assert grids.SpaceGrid.getNbPoints(grid) == 4
    assert grids.SpaceGrid.getExtremeValues(grid) == [[0.0, 1.0], [2.0, 3.5]]
    assert grids.SpaceGrid.isInside(grid, [0.5, 2.5]) is True
    assert grid.seen.shape == (2, 1)
    with pytest.raises(TypeError, match="'NoneType' object is not callable"):
        grids.SpaceGrid.getGridIterator(grid)

    class BadBounds(Boxed):
        def getExtremeValues(self):
            return [[0.0, 1.0, 2.0]]

    with pytest.raises(ValueError) as raised:
        grids.SpaceGrid.getExtremeValues(BadBounds())
    assert str(raised.value) == "In SpaceGridWrap::getExtremeValues: dimension 0 has 3 bounds, expected [low, high]"


def test_library_calls_reach_python_iterator_methods():
    class Seven(grids.FullRegularGridIterator):
        def getCount(self):
            return 7

    iterator = Seven()
    assert grids.GridIterator.getCount(iterator) == 7
    assert grids.GridIterator.isValid(iterator) is True
    assert grids.GridIterator.getNbPointRelative(iterator) == 0


def test_iterators_returned_by_a_python_grid_keep_their_python_object():
    class Walk(grids.FullRegularGridIterator):
        pass

    class Returning(Boxed):
        def __init__(self):
            super().__init__()
            self.walk = Walk()
            self.native = regular_2d()

        def getGridIterator(self):
            return self.walk

        def getGridIteratorInc(self, jump):
            return self.native.getGridIteratorInc(jump)

        def createInterpolator(self, point):
            return None

    grid = Returning()
    assert grids.SpaceGrid.getGridIterator(grid) is grid.walk
    from_library = grids.SpaceGrid.getGridIteratorInc(grid, 2)
    assert type(from_library) is grids.FullRegularGridIterator
    assert from_library.getCount() == 2
    assert grids.SpaceGrid.createInterpolator(grid, np.zeros(2)) is None
