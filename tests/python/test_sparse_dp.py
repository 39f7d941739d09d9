"""A two-stock problem on a sparse stock grid: valued by the backward step,
stored, simulated forward from the archive, and compared with the same problem
on a full grid."""

import numpy as np
import pytest

import MurvexArchive as archive
import MurvexGlobal as dp
import MurvexGrids as grids
import MurvexReg as reg

NB_DATES = 4
SIGMA = 0.3
# Price factor of a sale of stock i at date t; what is left is sold at the last date at the price.
FACTORS = np.array([[1.0, 1.2, 0.8, 1.1],
                    [0.9, 1.0, 1.3, 0.7]])
# Fractions of each stock that can be sold at a date.
CHOICES = [(a1, a2) for a1 in (0.0, 0.5) for a2 in (0.0, 0.5)]


def price_paths(rng, nb_simul):
    """Driftless geometric Brownian motion from 1 at the dates 0, ..., NB_DATES: (NB_DATES + 1, nb_simul)."""
    dt = 1.0 / NB_DATES
    increments = -0.5 * SIGMA**2 * dt + SIGMA * np.sqrt(dt) * rng.standard_normal((NB_DATES, nb_simul))
    return np.exp(np.vstack([np.zeros(nb_simul), np.cumsum(increments, axis=0)]))


def gain(date, choice, stock, price):
    return sum(choice[i] * stock[i] * FACTORS[i, date] * price for i in range(2))


class TwoStorages(dp.OptimizerDPBase):
    """Sells none or half of each stock at every date, whichever the continuation values favour."""

    def __init__(self):
        super().__init__()
        self.date = 0

    def getNbRegime(self):
        return 1

    def getNbControl(self):
        return 2

    def stepOptimize(self, grid, point, cont_values, previous_values):
        stock = point[:, 0]
        price = cont_values[0].getParticles()[0]
        best = np.full(price.shape, -np.inf)
        controls = np.zeros((price.size, 2))
        for choice in CHOICES:
            following = (1.0 - np.array(choice)) * stock
            value = gain(self.date, choice, stock, price) + cont_values[0].getAllSimulations(following)[:, 0]
            better = value > best
            best = np.where(better, value, best)
            controls[better] = choice
        return best[:, None], controls

    def stepSimulate(self, grid, continuations, state, phi):
        self.move(state, phi, lambda stock, price: max(
            CHOICES, key=lambda choice: gain(self.date, choice, stock, price)
            + continuations[0].getValue((1.0 - np.array(choice)) * stock, np.array([price]))))

    def stepSimulateControl(self, grid, controls, state, phi):
        self.move(state, phi, lambda stock, price: tuple(
            min(max(control.getValue(stock, np.array([price])), 0.0), 1.0) for control in controls))

    def move(self, state, phi, decide):
        stock = state.getPtStock()[:, 0]
        price = state.getStochasticRealization()[self.date, 0]
        choice = decide(stock, price)
        phi[0] += gain(self.date, choice, stock, price)
        state.setPtStock((1.0 - np.array(choice)) * stock)


def value_problem(grid, paths, fresh, tmp_path, name):
    """Backward values at the full stocks (1, 1), and the forward values by the stored values and controls."""
    optimizer = TwoStorages()
    values = dp.FinalStepRegressionDP(grid, 1)._setItem_(
        lambda regime, point, price: price[0, 0] * (point[0, 0] + point[1, 0]), paths[-1][None, :])
    ar = archive.BinaryFileArchive(str(tmp_path / name), "w+")
    for date in range(NB_DATES - 1, -1, -1):
        optimizer.date = date
        regressor = reg.LocalLinearRegression(date == 0, paths[date][None, :], np.array([4], dtype=np.int32))
        transition = dp.TransitionStepRegressionDP(grid, grid, optimizer)
        new_values, controls = transition.oneStep(values, regressor)
        transition.dumpContinuationValues(ar, "storage", date, values, controls, regressor)
        values = new_values
    full = [k for k, x in enumerate(stock_points(grid)) if np.allclose(x, 1.0)]
    assert len(full) == 1
    backward = values[0][:, full[0]]

    forward = []
    for step_class in (dp.SimulateStepRegression, dp.SimulateStepRegressionControl):
        states = [dp.StateWithStocks(0, np.ones(2), fresh[:, [i]]) for i in range(fresh.shape[1])]
        phi = np.zeros((1, fresh.shape[1]))
        for date in range(NB_DATES):
            optimizer.date = date
            states, phi = step_class(ar, date, "storage", grid, optimizer).oneStep(states, phi)
        left = np.array([state.getPtStock()[:, 0].sum() for state in states])
        forward.append(phi[0] + fresh[-1] * left)
    return backward, forward


def stock_points(grid):
    points = [None] * grid.getNbPoints()
    iterator = grid.getGridIterator()
    while iterator.isValid():
        points[iterator.getCount()] = iterator.getCoordinate()[:, 0]
        iterator.next()
    return points


def mean_and_error(sample):
    return sample.mean(), sample.std() / np.sqrt(sample.size)


def test_two_stocks_on_a_sparse_grid_agree_with_a_full_grid(rng, tmp_path):
    paths = price_paths(rng, 4000)
    fresh = price_paths(rng, 1500)
    sparse = grids.SparseSpaceGridBound(np.zeros(2), np.ones(2), 2, np.ones(2), 1)
    full = grids.RegularSpaceGrid(np.zeros(2), np.full(2, 0.25), np.array([4, 4], dtype=np.int32))
    sparse_backward, sparse_forward = value_problem(sparse, paths, fresh, tmp_path, "sparse")
    full_backward, full_forward = value_problem(full, paths, fresh, tmp_path, "full")

    # At date 0 every particle is at the same price, so the backward value is one number per grid. Never
    # selling is worth 2; the factors above 1 make selling worth more. The value is linear in the stocks,
    # which both grids interpolate exactly, so the two grids give the same backward value.
    value, error = mean_and_error(full_backward)
    assert value > 2.05
    sparse_value, sparse_error = mean_and_error(sparse_backward)
    assert sparse_value == pytest.approx(value, rel=1e-10)
    for by_sparse, by_full in zip(sparse_forward, full_forward):
        forward_value, forward_error = mean_and_error(by_full)
        sparse_forward_value, sparse_forward_error = mean_and_error(by_sparse)
        report = (f"backward full {value:.4f} +- {error:.4f}, sparse {sparse_value:.4f}; forward full "
                  f"{forward_value:.4f} +- {forward_error:.4f}, sparse {sparse_forward_value:.4f}")
        assert abs(sparse_forward_value - forward_value) <= 3.0 * np.hypot(forward_error, sparse_forward_error), \
            report
        # The forward policy is at most as good as the backward estimate, which is biased upwards.
        assert forward_value <= value + 3.0 * np.hypot(error, forward_error), report
        assert forward_value >= value - 0.05 * value - 3.0 * np.hypot(error, forward_error), report
