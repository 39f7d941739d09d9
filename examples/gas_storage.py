#!/usr/bin/env python3
"""Values a gas storage by regression-based dynamic programming.

One stock between 0 and 100 units, weekly decisions over one year: inject
10 units, withdraw 20 units or do nothing. The log price is a seasonal forward
curve plus a mean-reverting factor simulated in NumPy. The backward recursion
runs the final step, one transition step per week (regression on the factor,
continuation values dumped into a binary archive), then the optimal policy is
simulated forward on fresh paths from the archive. Both values are printed:
they agree within Monte Carlo error.

The valuation runs twice: with the optimizer written in Python and with the
same optimizer written in C++ (module MurvexExamples).

Usage: gas_storage.py [--simulations N] [--forward-python N] [--forward-native N]
"""

import argparse
import os
import shutil
import tempfile
import time

import numpy as np

import MurvexArchive
import MurvexGlobal
import MurvexGrids
import MurvexReg

# Storage and market.
MAX_LEVEL = 100.0
INJECTION = 10.0
WITHDRAWAL = 20.0
GRID_STEP = 10.0
NB_STEP = 52
DT = 1.0 / NB_STEP
RATE = 0.03
SIGMA = 0.9
MEAN_REVERSION = 4.0
NB_MESH = 8


def forward_curve():
    """Seasonal forward prices at the dates 0, dt, ..., 1: dear in winter, cheap in summer."""
    t = np.arange(NB_STEP + 1) * DT
    return 20.0 + 4.0 * np.cos(2.0 * np.pi * t)


def simulate_factor(nb_simul, seed):
    """Paths of the mean-reverting factor: array (NB_STEP + 1, nb_simul), starting at 0."""
    rng = np.random.default_rng(seed)
    decay = np.exp(-MEAN_REVERSION * DT)
    scale = SIGMA * np.sqrt((1.0 - decay**2) / (2.0 * MEAN_REVERSION))
    paths = np.zeros((NB_STEP + 1, nb_simul))
    for k in range(NB_STEP):
        paths[k + 1] = decay * paths[k] + scale * rng.standard_normal(nb_simul)
    return paths


def spot_price(forward, step, x):
    """Spot price at a date for factor values x; its expectation is the forward price."""
    t = step * DT
    variance = SIGMA**2 / (2.0 * MEAN_REVERSION) * (1.0 - np.exp(-2.0 * MEAN_REVERSION * t))
    return forward[step] * np.exp(x - 0.5 * variance)


def actions(stock):
    """Moves allowed from a stock level (no move first)."""
    moves = [0.0]
    if stock + INJECTION <= MAX_LEVEL + 1e-9:
        moves.append(INJECTION)
    if stock - WITHDRAWAL >= -1e-9:
        moves.append(-WITHDRAWAL)
    return moves


class PythonGasStorage(MurvexGlobal.OptimizerDPBase):
    """The storage optimizer written in Python (same rules as the native one)."""

    def __init__(self, forward):
        super().__init__()
        self.forward = forward
        self.step = 0
        self.spot = None

    def setStep(self, step, particles=None):
        """Date of the next step; the spot of every particle is kept for stepOptimize."""
        self.step = step
        if particles is not None:
            self.spot = spot_price(self.forward, step, particles)

    def getNbRegime(self):
        return 1

    def getNbControl(self):
        return 1

    def getSimuFuncSize(self):
        return 1

    def stepOptimize(self, grid, point, cont_values, previous):
        stock = point[0, 0]
        discount = np.exp(-RATE * DT)
        best = np.full(self.spot.shape, -np.inf)
        control = np.zeros(self.spot.shape)
        for q in actions(stock):
            expected = cont_values[0].getAllSimulations(np.array([stock + q]))[:, 0]
            total = -q * self.spot + discount * expected
            better = total > best
            best = np.where(better, total, best)
            control = np.where(better, q, control)
        return best[:, None], control[:, None]

    def stepSimulate(self, grid, continuation, state, phi):
        x = state.getStochasticRealization()[self.step]
        spot = spot_price(self.forward, self.step, x[0])
        stock = state.getPtStock()[0, 0]
        discount = np.exp(-RATE * DT)
        best, move = -np.inf, 0.0
        for q in actions(stock):
            total = -q * spot + discount * continuation[0].getValue(np.array([stock + q]), x)
            if total > best:
                best, move = total, q
        phi[0] += np.exp(-RATE * self.step * DT) * (-move * spot)
        state.setPtStock(np.array([stock + move]))


def backward(optimizer, set_step, grid, factor, final_values, archive_name):
    """One transition step per date from the final values, dumped into the archive.

    Returns the value of the empty storage at date 0 (mean over the particles).
    """
    values = final_values
    archive = MurvexArchive.BinaryFileArchive(archive_name, "w")
    for step in range(NB_STEP - 1, -1, -1):
        set_step(step, factor[step])
        particles = factor[step][None, :]
        regressor = MurvexReg.LocalLinearRegression(step == 0, particles, np.array([NB_MESH], dtype=np.int32))
        transition = MurvexGlobal.TransitionStepRegressionDP(grid, grid, optimizer)
        new_values, controls = transition.oneStep(values, regressor)
        transition.dumpContinuationValues(archive, "gas", step, values, controls, regressor)
        values = new_values
    del archive
    return values[0][:, 0].mean()


def forward(optimizer, set_step, grid, factor, archive_name):
    """Simulates the optimal policy from the archive; returns the mean and its standard error."""
    archive = MurvexArchive.BinaryFileArchive(archive_name, "r")
    nb_simul = factor.shape[1]
    states = [MurvexGlobal.StateWithStocks(0, np.zeros(1), factor[:, i]) for i in range(nb_simul)]
    phi = np.zeros((1, nb_simul))
    for step in range(NB_STEP):
        set_step(step)
        simulation = MurvexGlobal.SimulateStepRegression(archive, step, "gas", grid, optimizer)
        states, phi = simulation.oneStep(states, phi)
    return phi.mean(), phi.std() / np.sqrt(nb_simul)


def value_storage(label, optimizer, set_step, final_values_of, nb_simul, nb_forward, workdir):
    """Backward recursion on nb_simul particles, then forward simulation on nb_forward fresh paths."""
    grid = MurvexGrids.RegularSpaceGrid(np.array([0.0]), np.array([GRID_STEP]),
                                        np.array([int(MAX_LEVEL / GRID_STEP)], dtype=np.int32))
    archive_name = os.path.join(workdir, "gas_" + label)
    start = time.perf_counter()
    factor = simulate_factor(nb_simul, seed=1)
    final_values = final_values_of(grid, factor[-1][None, :])
    backward_value = backward(optimizer, set_step, grid, factor, final_values, archive_name)
    backward_time = time.perf_counter() - start
    start = time.perf_counter()
    forward_value, forward_error = forward(optimizer, set_step, grid, simulate_factor(nb_forward, seed=2),
                                           archive_name)
    forward_time = time.perf_counter() - start
    gap = (backward_value - forward_value) / forward_error
    print(f"{label} optimizer")
    print(f"  backward value {backward_value:9.3f}   ({nb_simul} particles, {backward_time:.1f} s)")
    print(f"  forward value  {forward_value:9.3f} +- {forward_error:.3f}   ({nb_forward} fresh paths, "
          f"{forward_time:.1f} s)")
    print(f"  difference: {gap:+.1f} standard errors of the forward value")
    return backward_value, forward_value, forward_error


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--simulations", type=int, default=200000, help="particles of the backward recursion")
    parser.add_argument("--forward-python", type=int, default=5000, help="forward paths, Python optimizer")
    parser.add_argument("--forward-native", type=int, default=100000, help="forward paths, native optimizer")
    args = parser.parse_args()

    curve = forward_curve()
    print(f"Gas storage of {MAX_LEVEL:g} units, injection {INJECTION:g}, withdrawal {WITHDRAWAL:g} per week, "
          f"{NB_STEP} weekly decisions, starting empty")
    workdir = tempfile.mkdtemp(prefix="murvex_gas_")
    try:
        python_optimizer = PythonGasStorage(curve)
        # Gas left at the end is worthless: the pay-off in Python, called per grid point and particle.
        python_final = lambda grid, particles: MurvexGlobal.FinalStepRegressionDP(grid, 1)._setItem_(
            lambda regime, point, particle: 0.0, particles)
        value_storage("Python", python_optimizer, python_optimizer.setStep, python_final,
                      args.simulations, args.forward_python, workdir)
        try:
            import MurvexExamples
        except ImportError:
            print("native optimizer: module MurvexExamples not built")
            return
        native_optimizer = MurvexExamples.GasStorageOptimizer(INJECTION, WITHDRAWAL, MAX_LEVEL, curve, DT, RATE,
                                                               SIGMA, MEAN_REVERSION)
        native_final = lambda grid, particles: MurvexGlobal.FinalStepRegressionDP(grid, 1).set(
            MurvexExamples.WorthlessGasPayOff(), particles)
        value_storage("native", native_optimizer, lambda step, particles=None: native_optimizer.setStep(step),
                      native_final, args.simulations, args.forward_native, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
