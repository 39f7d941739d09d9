"""Legendre grids from Python: the grid module's classes, the archive, and a stock grid of the steps."""

import os

import numpy as np
import pytest

import MurvexArchive as archive
import MurvexExamples as examples
import MurvexGlobal as dp
import MurvexGrids as grids
import MurvexReg as reg


def int32(*values):
    return np.array(values, dtype=np.int32)


def line(nb_step=2, degree=2, low=0.0, step=1.0):
    return grids.RegularLegendreGrid(np.array([low]), np.array([step]), int32(nb_step), int32(degree))


def plane():
    """3 meshes of degree 2 by 2 meshes of degree 3 on [0, 1.5] x [-1, 1]: 7 x 7 points."""
    return grids.RegularLegendreGrid(np.array([0.0, -1.0]), np.array([0.5, 1.0]), int32(3, 2), int32(2, 3))


def coordinates(grid):
    """Points of the grid in point-number order, array (nbPoints, d)."""
    points = np.zeros((grid.getNbPoints(), grid.getDimension()))
    iterator = grid.getGridIterator()
    while iterator.isValid():
        points[iterator.getCount()] = iterator.getCoordinate()[:, 0]
        iterator.next()
    return points


def lagrange(nodes, x):
    """Lagrange basis of the nodes at x: array (len(nodes),)."""
    weights = np.ones(len(nodes))
    for k, node in enumerate(nodes):
        for m, other in enumerate(nodes):
            if m != k:
                weights[k] *= (x - other) / (node - other)
    return weights


def test_walk_numbering_and_cell_search():
    grid = line()
    assert type(grid.getGridIterator()).__name__ == "FullLegendreGridIterator"
    assert coordinates(grid)[:, 0].tolist() == [0.0, 0.5, 1.0, 1.5, 2.0]
    assert [grid.lowerPositionCoord(np.array([x]))[0, 0] for x in (0.7, 1.0, 5.0)] == [0, 2, 2]
    assert [grid.upperPositionCoord(np.array([x]))[0, 0] for x in (0.7, 1.0)] == [2, 4]
    two = grids.RegularLegendreGrid(np.zeros(2), np.ones(2), int32(2, 3), int32(2, 1))
    assert two.getDimensions().ravel().tolist() == [5, 4]
    assert two.getNbPoints() == 20
    assert two.getExtremeValues() == [[0.0, 2.0], [0.0, 3.0]]
    assert grids.RegularLegendreGrid().getNbPoints() == 0


def test_nodes_of_degree_three_are_the_gauss_lobatto_points():
    points = coordinates(line(nb_step=1, degree=3, low=-1.0, step=2.0))[:, 0]
    np.testing.assert_allclose(points, [-1.0, -1.0 / np.sqrt(5.0), 1.0 / np.sqrt(5.0), 1.0], atol=1e-14)


def test_point_interpolation_is_the_tensor_lagrange_sum(rng):
    grid = plane()
    points = coordinates(grid)
    values = np.vstack([np.sin(points[:, 0]) * np.exp(points[:, 1]), points[:, 0] ** 2 * points[:, 1] ** 3])
    nodes = [np.unique(points[:, 0]), np.unique(points[:, 1])]
    for x in rng.uniform([0.0, -1.0], [1.5, 1.0], size=(10, 2)):
        interpolator = grid.createInterpolator(x)
        assert type(interpolator).__name__ == "LegendreInterpolator"
        # The mesh holding x and the Lagrange weights of its nodes.
        expected = np.zeros(2)
        cells = [min(int(x[0] / 0.5), 2), min(int(x[1] + 1.0), 1)]
        local = [nodes[0][2 * cells[0]:2 * cells[0] + 3], nodes[1][3 * cells[1]:3 * cells[1] + 4]]
        w0, w1 = lagrange(local[0], x[0]), lagrange(local[1], x[1])
        for j, b in enumerate(w1):
            for i, a in enumerate(w0):
                expected += a * b * values[:, 2 * cells[0] + i + 7 * (3 * cells[1] + j)]
        np.testing.assert_allclose(interpolator.applyVec(values)[:, 0], expected, rtol=1e-12, atol=1e-12)
        assert interpolator.apply(values[1]) == pytest.approx(x[0] ** 2 * x[1] ** 3, abs=1e-12)


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: grids.RegularLegendreGrid(np.zeros(1), np.ones(1), int32(2), int32(11)),
         "degree 11 in dimension 0, expected 1 to 10"),
        (lambda: grids.RegularLegendreGrid(np.zeros(1), np.ones(1), int32(2), int32(0)),
         "degree 0 in dimension 0, expected 1 to 10"),
        (lambda: grids.RegularLegendreGrid(np.zeros(2), np.ones(2), int32(2, 2), int32(2)),
         "2 lower bounds, 2 steps, 2 numbers of steps and 1 degrees, expected one per dimension"),
        (lambda: grids.RegularLegendreGrid(np.zeros(1), np.ones(1), int32(-2), int32(2)),
         "number of steps -2 in dimension 0, it must not be negative"),
        (lambda: grids.RegularLegendreGrid(np.zeros(1), -np.ones(1), int32(2), int32(2)),
         "step -1 in dimension 0, expected a positive finite number"),
    ],
    ids=["degree11", "degree0", "lengths", "negativeSteps", "negativeStep"],
)
def test_refused_grids_raise_value_error(make, message):
    with pytest.raises(ValueError, match=r"^In RegularLegendreGrid::RegularLegendreGrid: " + message + "$"):
        make()


def test_refused_interpolations():
    grid = line()
    with pytest.raises(ValueError, match=r"^In LegendreInterpolator::apply: 4 values per function, the "
                                         r"interpolator reads point 4$"):
        grid.createInterpolator(np.array([1.7])).apply(np.ones(4))
    with pytest.raises(ValueError, match=r"^In SpaceGrid::createInterpolator: the point has 2 coordinates"):
        grid.createInterpolator(np.zeros(2))
    with pytest.raises(ValueError, match=r"^In SpaceGrid::createInterpolator: the grid has no point$"):
        grids.RegularLegendreGrid().createInterpolator(np.zeros(0))


class CountFive(grids.FullLegendreGridIterator):
    def getCount(self):
        return 5


class Plain(grids.LegendreInterpolator):
    pass


def test_python_subclasses_of_the_legendre_classes():
    assert CountFive().getCount() == 5
    assert isinstance(line().getGridIterator(), grids.GridIterator)
    with pytest.raises(ValueError, match=r"^In FullLegendreGridIterator::getCoordinate: the iterator is not on a point"):
        iterator = line().getGridIterator()
        iterator.nextInc(5)
        iterator.getCoordinate()
    # Without weights the library interpolation is an empty sum.
    assert Plain().apply(np.ones(3)) == 0.0


def test_grid_and_regressed_value_on_a_legendre_grid_round_trips(tmp_path, rng):
    grid = plane()
    points = coordinates(grid)
    particles = rng.normal(size=(1, 300))
    values = np.outer(particles[0], points[:, 0]) + np.sin(points[:, 1])[None, :]
    model = reg.LocalLinearRegression(False, particles, int32(3))
    name = str(tmp_path / "legendre")
    writer = archive.BinaryFileArchive(name, "w")
    writer.dumpGridAndRegressedValue("cv", 2, [values], model, grid)
    del writer
    stored = archive.BinaryFileArchive(name, "r").readGridAndRegressedValue(2, "cv")
    original = reg.GridAndRegressedValue(grid, model, values)
    for stock in (np.array([0.3, 0.2]), np.array([1.4, -0.9]), np.array([2.0, 3.0])):
        for x in (np.array([-0.5]), np.array([1.1])):
            assert stored[0].getValue(stock, x) == original.getValue(stock, x)


# A storage whose stock left at the last date is worth spot x (s - s^2 / 600): the
# value is smooth in the stock, the moves (+7, 0, -13 a month) never meet a bound.
NB_STEP = 6
DT = 1.0 / 12
RATE, SIGMA, MEAN_REVERSION = 0.03, 0.9, 4.0
START = 140.0
TOP = 300.0


def forward_curve():
    return 20.0 + 4.0 * np.cos(2.0 * np.pi * np.arange(NB_STEP + 1) * DT)


def factor_paths(nb_simul, seed):
    rng = np.random.default_rng(seed)
    decay = np.exp(-MEAN_REVERSION * DT)
    scale = SIGMA * np.sqrt((1.0 - decay ** 2) / (2.0 * MEAN_REVERSION))
    paths = np.zeros((NB_STEP + 1, nb_simul))
    for k in range(NB_STEP):
        paths[k + 1] = decay * paths[k] + scale * rng.standard_normal(nb_simul)
    return paths


def final_value(x, stock):
    """Value of the stock left for factor values x: broadcast, (n, 1) x (m,) gives one column per stock."""
    variance = SIGMA ** 2 / (2.0 * MEAN_REVERSION) * (1.0 - np.exp(-2.0 * MEAN_REVERSION * NB_STEP * DT))
    return forward_curve()[-1] * np.exp(x - 0.5 * variance) * (stock - stock * stock / 600.0)


def value_storage(grid, name):
    """Backward value at START on 10000 particles; forward mean and standard error on 10000 fresh paths."""
    optimizer = examples.GasStorageOptimizer(7.0, 13.0, 1e6, forward_curve(), DT, RATE, SIGMA, MEAN_REVERSION)
    paths = factor_paths(10000, 1)
    values = [np.asfortranarray(final_value(paths[-1][:, None], coordinates(grid)[:, 0]))]
    writer = archive.BinaryFileArchive(name, "w")
    for step in range(NB_STEP - 1, -1, -1):
        optimizer.setStep(step)
        regressor = reg.LocalLinearRegression(step == 0, paths[step][None, :], int32(6))
        transition = dp.TransitionStepRegressionDP(grid, grid, optimizer)
        new_values, controls = transition.oneStep(values, regressor)
        transition.dumpContinuationValues(writer, "storage", step, values, controls, regressor)
        values = new_values
    del writer
    backward = grid.createInterpolator(np.array([START])).applyVec(values[0]).mean()
    reader = archive.BinaryFileArchive(name, "r")
    fresh = factor_paths(10000, 2)
    states = [dp.StateWithStocks(0, np.array([START]), fresh[:, i]) for i in range(fresh.shape[1])]
    phi = np.zeros((1, fresh.shape[1]))
    for step in range(NB_STEP):
        optimizer.setStep(step)
        states, phi = dp.SimulateStepRegression(reader, step, "storage", grid, optimizer).oneStep(states, phi)
    left = np.array([state.getPtStock()[0, 0] for state in states])
    total = phi[0] + np.exp(-RATE * NB_STEP * DT) * final_value(fresh[-1], left)
    return backward, total.mean(), total.std() / np.sqrt(len(total))


def test_storage_on_a_legendre_stock_grid_matches_a_fine_linear_grid(tmp_path):
    fine = value_storage(grids.RegularSpaceGrid(np.zeros(1), np.array([2.0]), int32(150)), str(tmp_path / "fine"))
    coarse = value_storage(grids.RegularSpaceGrid(np.zeros(1), np.array([20.0]), int32(15)), str(tmp_path / "coarse"))
    error = fine[2]
    assert abs(fine[0] - fine[1]) < 3.0 * error
    for degree, nb_mesh in ((2, 5), (4, 3)):
        grid = grids.RegularLegendreGrid(np.zeros(1), np.array([TOP / nb_mesh]), int32(nb_mesh), int32(degree))
        backward, forward, _ = value_storage(grid, str(tmp_path / ("legendre%d" % degree)))
        assert abs(backward - fine[0]) < error, (degree, backward, fine[0])
        assert abs(forward - fine[1]) < error, (degree, forward, fine[1])
        # 11 and 13 points do better than 16 linear ones.
        assert abs(backward - fine[0]) < abs(coarse[0] - fine[0]) / 5.0
