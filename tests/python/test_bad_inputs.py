"""Ordinary mistakes, each run in a fresh interpreter: every one ends as a Python
exception (or the sound result), so a crash shows as one failing case and not
as a dead test run."""

import os
import re
import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

import pytest

PRELUDE = """
import sys, tempfile
import numpy as np
import MurvexGrids as grids, MurvexReg as reg, MurvexGlobal as dp, MurvexArchive as archive
import MurvexTestNative as native

def int32(*values):
    return np.array(values, dtype=np.int32)

def line_grid(nb_points=5):
    return grids.RegularSpaceGrid(np.zeros(1), np.ones(1), int32(nb_points - 1))

particles = np.random.default_rng(7).standard_normal((1, 50))
values = np.outer(particles[0], np.ones(5)) + np.arange(5.0)

def local():
    return reg.LocalLinearRegression(False, particles, int32(2))

def continuation():
    return reg.ContinuationValue(line_grid(), local(), values)

class PythonGrid(grids.SpaceGrid):
    def __init__(self, nb_points=3, counts=None, iterator=True):
        super().__init__()
        self.native = line_grid(3)
        self.nb_points, self.counts, self.iterator = nb_points, counts, iterator
    def getNbPoints(self):
        return self.nb_points
    def getDimension(self):
        return 1
    def getGridIterator(self):
        return Walk(self.counts) if self.iterator else None
    def getGridIteratorInc(self, jump):
        walk = Walk(self.counts) if self.iterator else None
        if walk is not None:
            walk.position = jump
        return walk
    def createInterpolator(self, point):
        return None

class Walk(grids.GridIterator):
    def __init__(self, counts):
        super().__init__()
        self.counts, self.position = counts or [0, 1, 2], 0
    def isValid(self):
        return self.position < len(self.counts)
    def getCoordinate(self):
        return np.array([float(self.position)])
    def getCount(self):
        return self.counts[self.position]
    def next(self):
        self.position += 1
    def nextInc(self, jump):
        self.position += jump
    def jumpToAndInc(self, rank, nb_processes, jump):
        self.position = jump

class Optimizer(dp.OptimizerDPBase):
    kept = []
    def getNbRegime(self):
        return 1
    def getNbControl(self):
        return 1
    def stepOptimize(self, grid, point, cont, previous):
        return np.zeros((50, 1)), np.zeros((50, 1))
    def stepSimulate(self, grid, stored, state, phi):
        Optimizer.kept.append((state, phi))
        phi[0] += 1.0
        state.setRegime(3)
    def stepSimulateControl(self, grid, stored, state, phi):
        self.stepSimulate(grid, stored, state, phi)

def stored_step(name="step"):
    path = tempfile.mkdtemp() + "/steps"
    ar = archive.BinaryFileArchive(path, "w+")
    grid = line_grid(3)
    step = dp.TransitionStepRegressionDP(grid, grid, native.KnownOptimizer(1, 1, 50))
    step.dumpContinuationValues(ar, name, 0, [np.ones((50, 3))], [np.ones((50, 3))], local())
    return ar

try:
{body}
except Exception as e:
    print(type(e).__name__ + ": " + (str(e).splitlines() or [""])[0])
"""

# (id, code run in a fresh interpreter, regular expression the printed result matches)
CASES = [
    # Continuation values: null checks before any call through the pointer.
    ("cv_none_getValue", "reg.ContinuationValue(None).getValue(np.zeros(1), np.zeros(1))",
     r"^ValueError: In ContinuationValue::getValue: the continuation value has no grid$"),
    ("cv_none_getAllSimulations", "reg.ContinuationValue(None).getAllSimulations(np.zeros(1))",
     r"^ValueError: In ContinuationValue::getAllSimulations: the continuation value has no grid$"),
    ("cv_loaded_without_regressor",
     "c = continuation(); c.loadForSimulation(line_grid(), None, np.zeros((6, 5))); c.getAllSimulations(np.zeros(1))",
     r"^ValueError: In ContinuationValue::getAllSimulations: the continuation value has no regressor$"),
    ("cv_regressor_loaded_as_none",
     "c = continuation(); c.loadCondExpForSimulation(None); c.getValue(np.zeros(1), np.zeros(1))",
     r"^ValueError: In ContinuationValue::getValue: the continuation value has no regressor$"),
    ("cv_values_without_rows", "reg.ContinuationValue(line_grid(), local(), np.ones((0, 5)))",
     r"^ValueError: In ContinuationValue::ContinuationValue: 0 values per function, the regressor has 50 "),
    ("cv_values_of_49_of_50_simulations", "reg.ContinuationValue(line_grid(), local(), values[:49])",
     r"^ValueError: In ContinuationValue::ContinuationValue: 49 values per function, the regressor has 50 "),
    ("cv_fewer_coefficient_rows", "continuation().loadForSimulation(line_grid(), local(), np.zeros((2, 5)))",
     r"^ValueError: In ContinuationValue::loadForSimulation: the coefficient table has 2 rows, the regressor "
     r"has 4 functions$"),
    ("cv_regressor_of_other_function_count",
     "continuation().loadCondExpForSimulation(reg.LocalLinearRegression(False, particles, int32(4)))",
     r"^ValueError: In ContinuationValue::loadCondExpForSimulation: the coefficient table has 4 rows, the "
     r"regressor has 8 functions$"),
    ("cv_of_regressor_alone_with_interpolator",
     "reg.ContinuationValue(local()).getAllSimulations(grids.LinearInterpolator())",
     r"^ValueError: In ContinuationValue::getAllSimulations: the coefficient table has 0 rows, the regressor has 4 "
     r"functions$"),
    ("gv_values_of_49_of_50_simulations", "reg.GridAndRegressedValue(line_grid(), local(), values[:49])",
     r"^ValueError: In GridAndRegressedValue::GridAndRegressedValue: 49 values per function"),
    # Grids: one validating check in the library.
    ("general_grid_empty_mesh_extremes", "grids.GeneralSpaceGrid([np.array([])]).getExtremeValues()",
     r"^ValueError: In GeneralSpaceGrid::getExtremeValues: the mesh of dimension 0 has no point$"),
    ("general_grid_empty_mesh_inside", "print('ok', grids.GeneralSpaceGrid([np.array([])]).isInside(np.zeros(1)))",
     r"^ok False$"),
    ("regular_grid_points_beyond_int", "grids.RegularSpaceGrid(np.zeros(3), np.ones(3), int32(2000, 2000, 2000))",
     r"^ValueError: In RegularSpaceGrid::RegularSpaceGrid: the grid has 2001 x 2001 x 2001 points, more than "),
    ("general_grid_points_beyond_int", "grids.GeneralSpaceGrid([np.arange(70000.0), np.arange(70000.0)])",
     r"^ValueError: In GeneralSpaceGrid::GeneralSpaceGrid: the grid has 70000 x 70000 points"),
    ("regular_grid_zero_step", "grids.RegularSpaceGrid(np.zeros(1), np.zeros(1), int32(3))",
     r"^ValueError: In RegularSpaceGrid::RegularSpaceGrid: step 0 in dimension 0, expected a positive finite "
     r"number$"),
    ("regular_grid_negative_step", "grids.RegularSpaceGrid(np.zeros(1), -np.ones(1), int32(3))",
     r"^ValueError: In RegularSpaceGrid::RegularSpaceGrid: step -1 in dimension 0"),
    ("general_grid_decreasing_mesh", "grids.GeneralSpaceGrid([np.array([0.0, 2.0, 1.0])])",
     r"^ValueError: In GeneralSpaceGrid::GeneralSpaceGrid: the mesh of dimension 0 is not increasing at point 2"),
    # What Python grids, iterators and interpolators return.
    ("python_grid_count_out_of_range",
     "dp.FinalStepRegressionDP(PythonGrid(counts=[0, 7, 2]), 1).set(native.SumPayOff(), np.zeros((1, 2)))",
     r"^ValueError: In FinalStepRegressionDP::operator\(\): the iterator's getCount gave 7, the grid has 3 points$"),
    ("python_grid_negative_count",
     "dp.TransitionStepRegressionDP(PythonGrid(counts=[0, -1, 2]), line_grid(), Optimizer())"
     ".oneStep([values], local())",
     r"^ValueError: In TransitionStepRegressionDP::oneStep: the iterator's getCount gave -1, the grid has 3 "),
    ("python_grid_lying_point_count",
     "dp.TransitionStepRegressionDP(PythonGrid(nb_points=2**40), line_grid(), Optimizer())"
     ".oneStep([values], local())",
     r"^ValueError: In TransitionStepRegressionDP::oneStep: the grid's getNbPoints gave 1099511627776, more "),
    ("python_grid_none_iterator",
     "dp.TransitionStepRegressionDP(PythonGrid(iterator=False), line_grid(), Optimizer())"
     ".oneStep([values], local())",
     r"^ValueError: In TransitionStepRegressionDP::oneStep: the grid's getGridIterator gave no iterator$"),
    ("python_grid_none_iterator_final",
     "dp.FinalStepRegressionDP(PythonGrid(iterator=False), 1).set(native.SumPayOff(), np.zeros((1, 2)))",
     r"^ValueError: In FinalStepRegressionDP::operator\(\): the grid's getGridIterator gave no iterator$"),
    # Every step walks a Python iterator once with its own next, and refuses a walk that misses or repeats a point.
    ("python_sparse_iterator_subclass_final",
     "class Points(grids.SparseGridBoundIterator):\n"
     "    def __init__(self, step=1):\n"
     "        super().__init__()\n"
     "        self.position, self.step = 0, step\n"
     "    def isValid(self):\n"
     "        return self.position < 3\n"
     "    def getCoordinate(self):\n"
     "        return np.array([10.0 * self.position])\n"
     "    def getCount(self):\n"
     "        return 2 - self.position\n"
     "    def next(self):\n"
     "        self.position += self.step\n"
     "class Three(PythonGrid):\n"
     "    def getGridIterator(self):\n"
     "        return Points()\n"
     "print(dp.FinalStepRegressionDP(Three(), 1).set(native.SumPayOff(), np.ones((1, 2)))[0].tolist())",
     r"^\[\[21.0, 11.0, 1.0\], \[21.0, 11.0, 1.0\]\]$"),
    ("python_iterator_that_does_not_advance",
     "class Stuck(grids.SparseGridBoundIterator):\n"
     "    def isValid(self):\n"
     "        return True\n"
     "    def getCoordinate(self):\n"
     "        return np.zeros(1)\n"
     "    def getCount(self):\n"
     "        return 1\n"
     "class Three(PythonGrid):\n"
     "    def getGridIterator(self):\n"
     "        return Stuck()\n"
     "dp.FinalStepRegressionDP(Three(), 1).set(native.SumPayOff(), np.ones((1, 2)))",
     r"^ValueError: In FinalStepRegressionDP::operator\(\): the grid's iterator visits point 1 twice: every point "
     r"is expected once$"),
    ("python_iterator_that_never_ends",
     "class Endless(PythonGrid):\n"
     "    def getGridIterator(self):\n"
     "        walk = Walk([0, 1, 2])\n"
     "        walk.isValid = lambda: True\n"
     "        return walk\n"
     "dp.FinalStepRegressionDP(Endless(), 1).set(native.SumPayOff(), np.ones((1, 2)))",
     r"^ValueError: In FinalStepRegressionDP::operator\(\): the grid's iterator is still valid after visiting all 3 "
     r"points of the grid: its walk does not end$"),
    ("python_grid_walk_without_points_final",
     "class Empty(PythonGrid):\n"
     "    def getGridIterator(self):\n"
     "        walk = Walk([0])\n"
     "        walk.position = 1\n"
     "        return walk\n"
     "dp.FinalStepRegressionDP(Empty(), 1).set(native.SumPayOff(), np.ones((1, 2)))",
     r"^ValueError: In FinalStepRegressionDP::operator\(\): the grid's iterator visits 0 of the 3 points of the "
     r"grid, never point 0$"),
    ("python_grid_walk_missing_a_point_transition",
     "dp.TransitionStepRegressionDP(PythonGrid(counts=[0, 2]), line_grid(), Optimizer()).oneStep([values], local())",
     r"^ValueError: In TransitionStepRegressionDP::oneStep: the grid's iterator visits 2 of the 3 points of the "
     r"grid, never point 1$"),
    ("python_grid_none_interpolator",
     "reg.ContinuationValue(PythonGrid(), local(), values[:, :3]).getValue(np.zeros(1), np.zeros(1))",
     r"^ValueError: In ContinuationValue::getValue: the grid's createInterpolator gave no interpolator$"),
    ("python_interpolator_short_applyVec",
     "class Short(grids.Interpolator):\n"
     "    def applyVec(self, v):\n"
     "        return np.zeros(1)\n"
     "continuation().getAllSimulations(Short())",
     r"^ValueError: In ContinuationValue::getAllSimulations: the interpolator's applyVec gave 1 values for 4 "),
    ("python_regressor_wrong_table",
     "class Wrong(reg.BaseRegression):\n"
     "    def getNumberOfFunction(self):\n"
     "        return 2\n"
     "    def getCoordBasisFunctionMultiple(self, v):\n"
     "        return np.zeros((1, 2))\n"
     "reg.ContinuationValue(line_grid(), Wrong(), values)",
     r"^ValueError: In ContinuationValue::ContinuationValue: getCoordBasisFunctionMultiple gave 1 x 2 "
     r"coefficients, expected 5 x 2"),
    # Forward steps: what Python keeps stays valid; native optimizers check sizes.
    ("kept_state_and_column_stay_valid",
     "ar = stored_step()\n"
     "step = dp.SimulateStepRegression(ar, 0, 'step', line_grid(3), Optimizer())\n"
     "states, phi = step.oneStep([dp.StateWithStocks(0, np.zeros(1), np.zeros(1))], np.zeros((1, 1)))\n"
     "del step, states\n"
     "state, column = Optimizer.kept[0]\n"
     "column[0] += 5.0\n"
     "print('ok', state.getRegime(), state.getPtStock().ravel().tolist(), column.tolist(), phi.ravel().tolist())",
     r"^ok 3 \[0.0\] \[6.0\] \[1.0\]$"),
    ("state_of_other_dimension",
     "ar = stored_step()\n"
     "dp.SimulateStepRegression(ar, 0, 'step', line_grid(3), native.KnownOptimizer(1, 1, 50))"
     ".oneStep([dp.StateWithStocks(0, np.zeros(2), np.zeros(1))], np.zeros((1, 1)))",
     r"^ValueError: In SimulateStepRegression::oneStep: state 0 has 2 stock levels, the grid has dimension 1$"),
    ("native_optimizer_short_realisation",
     "ar = stored_step()\n"
     "put = native.AmericanPutOptimizer(1.0, 0.0, 0.1)\n"
     "put.setStep(4)\n"
     "dp.SimulateStepRegressionControl(ar, 0, 'step', line_grid(3), put)"
     ".oneStep([dp.StateWithStocks(0, np.zeros(1), np.ones(2))], np.zeros((2, 1)))",
     r"^ValueError: In AmericanPutOptimizer::stepSimulateControl: 2 entries of the stochastic realisation "
     r"given, at least 5 expected$"),
    ("native_optimizer_function_values_without_rows",
     "ar = stored_step()\n"
     "dp.SimulateStepRegression(ar, 0, 'step', line_grid(3), native.KnownOptimizer(1, 1, 50))"
     ".oneStep([dp.StateWithStocks(0, np.zeros(1), np.zeros(1))], np.zeros((0, 1)))",
     r"^ValueError: In KnownOptimizer::stepSimulate: 0 function values given, at least 1 expected$"),
    ("native_optimizer_empty_record",
     "path = tempfile.mkdtemp() + '/steps'\n"
     "ar = archive.BinaryFileArchive(path, 'w+')\n"
     "step = dp.TransitionStepRegressionDP(line_grid(3), line_grid(3), native.KnownOptimizer(0, 0, 50))\n"
     "step.dumpContinuationValues(ar, 'none', 0, [], [], local())\n"
     "put = native.AmericanPutOptimizer(1.0, 0.0, 0.1)\n"
     "dp.SimulateStepRegression(ar, 0, 'none', line_grid(3), put)"
     ".oneStep([dp.StateWithStocks(0, np.zeros(1), np.ones(1))], np.zeros((2, 1)))",
     r"^ValueError: In AmericanPutOptimizer::stepSimulate: 0 stored values given, at least 1 expected$"),
    ("simulation_grid_of_dimension_0",
     "ar = stored_step()\n"
     "dp.SimulateStepRegression(ar, 0, 'step', grids.RegularSpaceGrid(np.zeros(0), np.zeros(0), int32()), "
     "native.KnownOptimizer(1, 1, 50))",
     r"^ValueError: In SimulateStepRegression::SimulateStepRegression: the grid has dimension 0, expected at "),
    # Global regressors: absurd bases are refused before they are built.
    ("hermite_dimension_a_million", "reg.GlobalHermiteRegression(3, 10**6)",
     r"^ValueError: In GlobalRegression::GlobalRegression: the basis of total degree 3 in 1000000 dimensions has "),
    ("hermite_degree_largest_int", "reg.GlobalHermiteRegression(2**31 - 1, 1)",
     r"^ValueError: In GlobalRegression::GlobalRegression: the basis of total degree 2147483647 in 1 dimensions "),
    # A refused update leaves the regressor on its particles.
    ("local_update_on_nan_refused_and_undone",
     "r = local()\n"
     "try:\n"
     "    r.updateSimulations(False, np.full((1, 50), np.nan))\n"
     "except ValueError as e:\n"
     "    refused = str(e)\n"
     "print(refused, np.array_equal(r.getAllSimulations(values[:, 0]), local().getAllSimulations(values[:, 0])))",
     r"^In LocalLinearRegression::updateSimulations: coordinate 0 of simulation 0 is not finite True$"),
    ("local_update_of_other_dimension_undone",
     "r = local()\n"
     "try:\n"
     "    r.updateSimulations(False, np.zeros((0, 50)))\n"
     "except ValueError as e:\n"
     "    refused = str(e)\n"
     "print(refused, np.array_equal(r.getAllSimulations(values[:, 0]), local().getAllSimulations(values[:, 0])))",
     r"^In LocalLinearRegression::updateSimulations: particles have 0 rows, the mesh has 1 dimensions True$"),
    ("kernel_update_on_inf_refused_and_undone",
     "r = reg.LocalGridKernelRegression(False, particles, 0.3, 0.1)\n"
     "try:\n"
     "    r.updateSimulations(False, np.full((1, 50), np.inf))\n"
     "except ValueError as e:\n"
     "    refused = str(e)\n"
     "print(refused, r.getAllSimulations(values[:, 0]).shape)",
     r"^In LocalGridKernelRegression::preprocessParticles: coordinate 0 of simulation 0 is not finite \(50, 1\)$"),
    ("canonical_degree_0_in_a_million_dimensions", "reg.GlobalCanonicalRegression(0, 10**6)",
     r"^ValueError: In GlobalRegression::GlobalRegression: the basis of total degree 0 in 1000000 dimensions has 1 "
     r"functions; its exponent table takes functions x dimensions\^2 steps to build, more than 2e9$"),
    ("sparse_regressor_on_nan_particles",
     "reg.SparseRegression(False, np.array([[0.1, 0.2, 0.3, 0.4], [0.5, np.nan, 0.7, 0.8]]), 2, np.ones(2), 1)",
     r"^ValueError: In SparseRegression::SparseRegression: coordinate 1 of simulation 1 is not finite$"),
    ("sparse_update_on_inf_refused_and_undone",
     "r = reg.SparseRegression(False, particles, 2, np.ones(1), 1)\n"
     "before = r.getAllSimulations(values[:, 0])\n"
     "try:\n"
     "    r.updateSimulations(False, np.full((1, 50), np.inf))\n"
     "except ValueError as e:\n"
     "    refused = str(e)\n"
     "print(refused, np.array_equal(r.getAllSimulations(values[:, 0]), before))",
     r"^In SparseRegression::updateSimulations: coordinate 0 of simulation 0 is not finite True$"),
    ("sparse_regressor_without_basis_updated", "reg.SparseRegression().updateSimulations(False, np.zeros((0, 5)))",
     r"^ValueError: In SparseRegression::updateSimulations: the regressor has no basis function$"),
    ("transposed_particles_1000_rows",
     "reg.GlobalCanonicalRegression(False, np.ones((1000, 50)), 3)",
     r"^ValueError: In GlobalRegression::GlobalRegression: .* more than the 50 simulations; particles are "
     r"dimension x nbSimul: are they transposed\?$"),
    ("transposed_particles_30_rows",
     "reg.GlobalTchebychevRegression(False, np.ones((30, 50)), 3)",
     r"^ValueError: In GlobalRegression::GlobalRegression: the basis of total degree 3 in 30 dimensions has 5456 "),
    # Sparse-grid refinement ends: a sample that is not finite, or a growth bound.
    ("sparse_refine_nan_sample",
     "g = grids.SparseSpaceGridNoBound(2, np.ones(2), 1)\n"
     "try:\n"
     "    g.refine(1e-3, lambda x: float('nan'), np.arange(5.0), g.toHierarchize(np.arange(5.0))[:, 0])\n"
     "except ValueError as e:\n"
     "    refused = str(e)\n"
     "ones = g.toHierarchize(np.ones(9))\n"
     "print(refused, g.getNbPoints(), g.createInterpolator(np.array([0.5, 0.125])).apply(ones))",
     r"^In SparseSpaceGrid::refine: the function gives nan at point 5 \(0.5, 0.125\), expected a finite value "
     r"9 1.0$"),
    ("sparse_refine_nan_value",
     "g = grids.SparseSpaceGridBound(1, np.ones(1), 1)\n"
     "g.refine(1e-3, lambda x: 0.0, np.array([0.0, np.inf, 0.0]), np.zeros(3))",
     r"^ValueError: In SparseSpaceGrid::refine: the value of point 1 is inf, expected a finite number$"),
    ("sparse_refine_jump_stops_at_the_bound",
     "g = grids.SparseSpaceGridBound(2, np.ones(1), 1)\n"
     "jump = lambda x: float(x[0, 0] > 0.3)\n"
     "v = np.array([0.0, 1.0, 1.0, 0.0, 1.0])\n"
     "try:\n"
     "    g.refine(1e-3, jump, v, g.toHierarchize(v)[:, 0], maxNbPoints=100)\n"
     "except RuntimeError as e:\n"
     "    refused = str(e)\n"
     "print(refused, g.getNbPoints(), g.refine(1e30, jump, np.zeros(65), np.zeros(65))[0].shape)",
     r"^In SparseSpaceGrid::refine: the next step would take the grid from 65 to 129 points, past the limit of "
     r"100, with the error 0.5 still above the precision 0.001 65 \(65, 1\)$"),
    # Mean-only regressors take the one coefficient they give, also when read back.
    ("mean_only_hermite_reconstruction",
     "r = reg.GlobalHermiteRegression(True, particles, 2)\n"
     "c = r.getCoordBasisFunction(values[:, 0]).ravel()\n"
     "print('ok', c.shape, np.ptp(r.reconstruction(c)), r.getValue(np.zeros(1), c) == c[0])",
     r"^ok \(1,\) 0.0 True$"),
    ("mean_only_sparse_read_back",
     "path = tempfile.mkdtemp() + '/r'\n"
     "writer = archive.BinaryFileArchive(path, 'w')\n"
     "writer.dumpSomeRegressor('s', 0, reg.SparseRegression(True, particles, 2, np.ones(1), 1))\n"
     "del writer\n"
     "restored = archive.BinaryFileArchive(path, 'r').readSomeRegressor('s', 0)\n"
     "print('ok', restored.getValue(np.zeros(1), np.array([2.5])))",
     r"^ok 2.5$"),
    # Regressor and interpolator parameters that cannot be right.
    ("sparse_regressor_degree_0", "reg.SparseRegression(False, particles, 2, np.ones(1), 0)",
     r"^degree not provided ValueError: degree not provided $"),
    ("sparse_regressor_degree_minus_1", "reg.SparseRegression(False, particles, 2, np.ones(1), -1)",
     r"^degree not provided ValueError: degree not provided $"),
    ("sparse_regressor_degree_4", "reg.SparseRegression(False, particles, 2, np.ones(1), 4)",
     r"^degree not provided ValueError: degree not provided $"),
    ("sparse_regressor_degree_7_without_particles", "reg.SparseRegression(2, np.ones(1), 7)",
     r"^degree not provided ValueError: degree not provided $"),
    ("kernel_bandwidth_0", "reg.LocalGridKernelRegression(False, particles, 0.0, 0.5)",
     r"^ValueError: In LocalGridKernelRegression::LocalGridKernelRegression: bandwidthProportion is 0, expected "
     r"above 0$"),
    ("kernel_bandwidth_negative", "reg.LocalGridKernelRegression(-0.3, 0.5)",
     r"^ValueError: In LocalGridKernelRegression::LocalGridKernelRegression: bandwidthProportion is -0.3, "
     r"expected above 0$"),
    ("kernel_bandwidth_nan", "reg.LocalGridKernelRegression(False, particles, np.nan, 0.5)",
     r"^ValueError: In LocalGridKernelRegression::LocalGridKernelRegression: bandwidthProportion is nan, "
     r"expected above 0$"),
    ("kernel_grid_coefficient_negative", "reg.LocalGridKernelRegression(True, particles, 0.3, -0.5)",
     r"^ValueError: In LocalGridKernelRegression::LocalGridKernelRegression: gridCoefficient is -0.5, expected 0 "
     r"or more$"),
    ("kernel_grid_coefficient_nan", "reg.LocalGridKernelRegression(False, particles, 0.3, np.nan)",
     r"^ValueError: In LocalGridKernelRegression::LocalGridKernelRegression: gridCoefficient is nan, expected 0 "
     r"or more$"),
    ("kernel_update_of_empty_regressor", "reg.LocalGridKernelRegression().updateSimulations(False, particles)",
     r"^ValueError: In LocalGridKernelRegression::updateSimulations: bandwidthProportion is 0, expected above 0$"),
    ("kernel_seven_axes",
     "reg.LocalGridKernelRegression(False, np.random.default_rng(3).standard_normal((7, 300)), 0.5, 1.0)",
     r"^ValueError: In LocalGridKernelRegression::preprocessParticles: the kernel grid would have 7 axes, "
     r"expected 1 to 6$"),
    ("kernel_particles_without_rows", "reg.LocalGridKernelRegression(False, np.zeros((0, 50)), 0.3, 0.5)",
     r"^ValueError: In LocalGridKernelRegression::preprocessParticles: the kernel grid would have 0 axes, "
     r"expected 1 to 6$"),
    ("kernel_value_without_grid", "reg.LocalGridKernelRegression(0.3, 0.5).getValue(np.zeros(0), np.zeros(2))",
     r"^ValueError: In LocalGridKernelRegression::getValue: the regressor has no kernel grid$"),
    ("same_size_linear_nan_lower_corner",
     "reg.LocalSameSizeLinearRegression(False, particles, np.array([np.nan]), np.ones(1), int32(2))",
     r"^ValueError: In LocalSameSizeRegression::LocalSameSizeRegression: lower corner nan in dimension 0, "
     r"expected a finite number$"),
    ("same_size_const_nan_lower_corner",
     "reg.LocalSameSizeConstRegression(np.array([np.nan]), np.ones(1), int32(2))",
     r"^ValueError: In LocalSameSizeRegression::LocalSameSizeRegression: lower corner nan in dimension 0, "
     r"expected a finite number$"),
    ("hermite_negative_degree", "reg.GlobalHermiteRegression(False, particles, -1)",
     r"^ValueError: In GlobalRegression::GlobalRegression: degree is -1, expected at least 0$"),
    ("tchebychev_negative_degree_without_particles", "reg.GlobalTchebychevRegression(-2, 1)",
     r"^ValueError: In GlobalRegression::GlobalRegression: degree is -2, expected at least 0$"),
    ("canonical_degree_overflowing_on_the_particles",
     "reg.GlobalCanonicalRegression(False, 100.0 * particles + 300.0, 80).getCoordBasisFunction(values[:, 0])",
     r"^ValueError: In GlobalRegression::getCoordBasisFunction: the basis of total degree 80 gives sums of "
     r"squares that are not finite on these particles; lower the degree, or centre and scale the particles$"),
    ("legendre_apply_more_values",
     "grids.RegularLegendreGrid(np.zeros(1), np.ones(1), int32(2), int32(2)).createInterpolator(np.array([0.7]))"
     ".apply(np.ones(6))",
     r"^ValueError: In LegendreInterpolator::apply: 6 values per function, the interpolator's grid has 5 points$"),
    ("legendre_applyVec_transposed",
     "grids.RegularLegendreGrid(np.zeros(1), np.ones(1), int32(2), int32(2)).createInterpolator(np.array([1.7]))"
     ".applyVec(np.ones((5, 3)))",
     r"^ValueError: In LegendreInterpolator::applyVec: 3 values per function, the interpolator reads point 4$"),
    ("cv_interpolator_of_smaller_grid",
     "continuation().getAllSimulations(line_grid(3).createInterpolator(np.array([0.4])))",
     r"^ValueError: In ContinuationValue::getAllSimulations: 5 values per function, the interpolator's grid has 3 "
     r"points$"),
    # Arrays: None, str and bytes are not arrays.
    ("none_as_array", "grids.OneDimSpaceGrid(None)", r"^ArgumentError: Python argument types in"),
    ("numeric_text_as_array", "grids.RegularSpaceGrid('0', '1', int32(2))", r"^ArgumentError: "),
    ("bytes_as_array", "line_grid().isInside(b'1')", r"^ArgumentError: "),
    ("none_as_2d_array", "reg.ContinuationValue(line_grid(), local(), None)", r"^ArgumentError: "),
    # A restored global regressor keeps its dimension.
    ("restored_regressor_dimension",
     "path = tempfile.mkdtemp() + '/r'\n"
     "writer = archive.BinaryFileArchive(path, 'w')\n"
     "writer.dumpSomeRegressor('h', 0, reg.GlobalHermiteRegression(False, np.ones((2, 20)), 2))\n"
     "del writer\n"
     "restored = archive.BinaryFileArchive(path, 'r').readSomeRegressor('h', 0)\n"
     "print('ok', restored.getDimension())",
     r"^ok 2$"),
    ("restored_regressor_longer_point",
     "path = tempfile.mkdtemp() + '/r'\n"
     "writer = archive.BinaryFileArchive(path, 'w')\n"
     "writer.dumpSomeRegressor('h', 0, reg.GlobalHermiteRegression(False, np.ones((2, 20)), 2))\n"
     "del writer\n"
     "restored = archive.BinaryFileArchive(path, 'r').readSomeRegressor('h', 0)\n"
     "restored.getValue(np.zeros(3), np.ones(6))",
     r"^ValueError: In GlobalRegression::getValue: 3 coordinates, the regressor has dimension 2$"),
    # Grid boxes: finite bounds and steps, each lower bound below its upper one.
    ("regular_grid_nan_lower_bound", "grids.RegularSpaceGrid(np.array([0.0, np.nan]), np.ones(2), int32(2, 2))",
     r"^ValueError: In RegularSpaceGrid::RegularSpaceGrid: lower bound nan in dimension 1, expected a finite "
     r"number$"),
    ("regular_grid_infinite_step", "grids.RegularSpaceGrid(np.zeros(1), np.full(1, np.inf), int32(3))",
     r"^ValueError: In RegularSpaceGrid::RegularSpaceGrid: step inf in dimension 0, expected a positive finite "
     r"number$"),
    ("regular_grid_upper_end_beyond_doubles",
     "grids.RegularSpaceGrid(np.full(1, 1e308), np.full(1, 1e308), int32(2))",
     r"^ValueError: In RegularSpaceGrid::RegularSpaceGrid: upper end inf in dimension 0 \(lower bound 1e\+308, "
     r"2 x step 1e\+308\), expected a finite number$"),
    ("sparse_bound_nan_lower_bound",
     "grids.SparseSpaceGridBound(np.array([0.0, np.nan]), np.ones(2), 2, np.ones(2), 1)",
     r"^ValueError: In SparseSpaceGridBound::SparseSpaceGridBound: lower bound nan in dimension 1, expected a "
     r"finite number$"),
    ("sparse_no_bound_infinite_lower_bound",
     "grids.SparseSpaceGridNoBound(np.full(1, -np.inf), np.ones(1), 2, np.ones(1), 1)",
     r"^ValueError: In SparseSpaceGridNoBound::SparseSpaceGridNoBound: lower bound -inf in dimension 0, expected "
     r"a finite number$"),
    ("sparse_bound_lower_above_upper", "grids.SparseSpaceGridBound(np.ones(1), -np.ones(1), 2, np.ones(1), 1)",
     r"^ValueError: In SparseSpaceGridBound::SparseSpaceGridBound: domain size -1 in dimension 0, expected a "
     r"positive finite number$"),
    ("sparse_no_bound_zero_width",
     "grids.SparseSpaceGridNoBound(np.zeros(2), np.array([1.0, 0.0]), 2, np.ones(2), 1)",
     r"^ValueError: In SparseSpaceGridNoBound::SparseSpaceGridNoBound: domain size 0 in dimension 1, expected a "
     r"positive finite number$"),
    ("sparse_no_bound_infinite_domain",
     "grids.SparseSpaceGridNoBound(np.zeros(1), np.full(1, np.inf), 2, np.ones(1), 1)",
     r"^ValueError: In SparseSpaceGridNoBound::SparseSpaceGridNoBound: domain size inf in dimension 0, expected a "
     r"positive finite number$"),
    ("one_dim_regular_nan_lower_bound", "grids.OneDimRegularSpaceGrid(float('nan'), 1.0, 4)",
     r"^ValueError: In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: lower bound nan in dimension 0, expected a "
     r"finite number$"),
    ("one_dim_regular_infinite_step", "grids.OneDimRegularSpaceGrid(0.0, float('inf'), 4)",
     r"^ValueError: In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: step inf in dimension 0, expected a positive "
     r"finite number$"),
    ("one_dim_regular_negative_steps", "grids.OneDimRegularSpaceGrid(0.0, 1.0, -2)",
     r"^ValueError: In OneDimRegularSpaceGrid::OneDimRegularSpaceGrid: number of steps -2 in dimension 0, it must "
     r"not be negative$"),
    ("one_dim_mesh_not_increasing", "grids.OneDimSpaceGrid(np.array([0.0, 2.0, 1.0]))",
     r"^ValueError: In OneDimSpaceGrid::OneDimSpaceGrid: the mesh of dimension 0 is not increasing at point 2 "
     r"\(2.000000 then 1.000000\)$"),
    ("one_dim_mesh_infinite", "grids.OneDimSpaceGrid(np.array([0.0, np.inf]))",
     r"^ValueError: In OneDimSpaceGrid::OneDimSpaceGrid: the mesh of dimension 0 holds inf at point 1, expected a "
     r"finite number$"),
    # The eight bytes of the stored 0.0 of the second lower bound set to 0xff (a NaN).
    ("stored_sparse_grid_nan_lower_bound",
     "import struct\n"
     "path = tempfile.mkdtemp() + '/g'\n"
     "writer = archive.BinaryFileArchive(path, 'w')\n"
     "g = grids.SparseSpaceGridNoBound(np.zeros(2), np.ones(2), 2, np.ones(2), 1)\n"
     "writer.dumpGridAndRegressedValue('cv', 0, [np.zeros((50, g.getNbPoints()))], local(), g)\n"
     "del writer\n"
     "data = bytearray(open(path + '.0.gsbd', 'rb').read())\n"
     "at = data.find(struct.pack('<ii', 2, 1) + bytes(16), data.find(b'Murvex::SparseSpaceGridNoBound'))\n"
     "data[at + 16:at + 24] = b'\\xff' * 8\n"
     "open(path + '.0.gsbd', 'wb').write(data)\n"
     "archive.BinaryFileArchive(path, 'r').readGridAndRegressedValue(0, 'cv')",
     r"^RuntimeError: In SparseSpaceGridNoBoundGs::read: lower bound -nan in dimension 1, expected a finite number$"),
    # Steps: kept forward-step objects reach no other path; no regime and no control leave the result unused; a
    # Python iterator moves by the next or nextInc its class defines.
    ("forward_steps_kept_objects_written_later",
     "class Scribbling(Optimizer):\n"
     "    def stepSimulate(self, grid, stored, state, phi):\n"
     "        for kept_state, kept_phi in Optimizer.kept:\n"
     "            kept_state.setPtStock(np.array([-2.5]))\n"
     "            kept_phi[:] = -98.0\n"
     "        super().stepSimulate(grid, stored, state, phi)\n"
     "ar = stored_step()\n"
     "for make in (dp.SimulateStepRegression, dp.SimulateStepRegressionControl):\n"
     "    Optimizer.kept.clear()\n"
     "    given = [dp.StateWithStocks(0, np.array([0.1 * i]), np.zeros(1)) for i in range(4)]\n"
     "    moved, phi = make(ar, 0, 'step', line_grid(3), Scribbling()).oneStep(given, np.zeros((1, 4)))\n"
     "    print(phi.ravel().tolist(), [round(s.getPtStock()[0, 0], 12) for s in moved], end=' ')\n"
     "print()",
     r"^\[1.0, 1.0, 1.0, 1.0\] \[0.0, 0.1, 0.2, 0.3\] \[1.0, 1.0, 1.0, 1.0\] \[0.0, 0.1, 0.2, 0.3\] $"),
    ("no_regime_no_control_result_unused",
     "class Nothing(Optimizer):\n"
     "    def getNbRegime(self):\n"
     "        return 0\n"
     "    def getNbControl(self):\n"
     "        return 0\n"
     "print(dp.TransitionStepRegressionDP(line_grid(3), line_grid(), Nothing()).oneStep([values], local()))",
     r"^\[\[\], \[\]\]$"),
    ("no_regime_one_control_value_column_refused",
     "class ControlOnly(Optimizer):\n"
     "    def getNbRegime(self):\n"
     "        return 0\n"
     "dp.TransitionStepRegressionDP(line_grid(3), line_grid(), ControlOnly()).oneStep([values], local())",
     r"^ValueError: In TransitionStepRegressionDP::oneStep: stepOptimize at point \d returned values of 50 x 1 and "
     r"controls of 50 x 1, expected 0 value columns \(getNbRegime\) and 1 control columns \(getNbControl\)$"),
    ("python_iterator_with_nextInc_alone",
     "class Jumping(grids.GridIterator):\n"
     "    def __init__(self):\n"
     "        super().__init__()\n"
     "        self.position = 0\n"
     "    def isValid(self):\n"
     "        return self.position < 3\n"
     "    def getCoordinate(self):\n"
     "        return np.array([float(self.position)])\n"
     "    def getCount(self):\n"
     "        return self.position\n"
     "    def nextInc(self, jump):\n"
     "        self.position += jump\n"
     "class Three(PythonGrid):\n"
     "    def getGridIterator(self):\n"
     "        return Jumping()\n"
     "final = dp.FinalStepRegressionDP(Three(), 1).set(native.SumPayOff(), np.ones((1, 2)))\n"
     "backward = dp.TransitionStepRegressionDP(Three(), line_grid(), Optimizer()).oneStep([values], local())\n"
     "print(final[0].tolist(), backward[0][0].shape)",
     r"^\[\[1.0, 2.0, 3.0\], \[1.0, 2.0, 3.0\]\] \(50, 3\)$"),
    ("python_iterator_without_next_or_nextInc",
     "class Standing(grids.GridIterator):\n"
     "    def isValid(self):\n"
     "        return True\n"
     "    def getCoordinate(self):\n"
     "        return np.zeros(1)\n"
     "    def getCount(self):\n"
     "        return 0\n"
     "class Three(PythonGrid):\n"
     "    def getGridIterator(self):\n"
     "        return Standing()\n"
     "dp.FinalStepRegressionDP(Three(), 1).set(native.SumPayOff(), np.ones((1, 2)))",
     r"^TypeError: In GridIteratorWrap::next: the iterator's class defines neither next nor nextInc$"),
    # Messages: a missing record names itself and its archive; int32 arguments take integers that fit.
    ("step_record_missing", "dp.SimulateStepRegression(stored_step('opt'), 3, 'opt', line_grid(3), Optimizer())",
     r'^IndexError: In gs::AbsReference::id: no record named "optValues" in category "3" of type '
     r'std::vector<Murvex::GridAndRegressedValue> in archive "[^"]*/steps"$'),
    ("archive_record_of_another_type", "stored_step().readSome2DArray('stepValues', 0)",
     r'^IndexError: In gs::AbsReference::id: no record named "stepValues" in category "0" of type '
     r'Eigen::Array<double,-1,-1> in archive "[^"]*/steps"$'),
    ("int64_mesh_counts", "print('ok', reg.LocalLinearRegression(False, particles, np.array([2])).getNbMesh().ravel())",
     r"^ok \[2\]$"),
    ("float_mesh_counts", "reg.LocalLinearRegression(False, particles, np.array([2.0]))",
     r"^TypeError: In an int32 array argument: float64 values, expected integers that fit in int32$"),
    ("mesh_count_beyond_int32", "reg.LocalLinearRegression(False, particles, np.array([2**32 + 2]))",
     r"^OverflowError: In an int32 array argument: value 4294967298 does not fit in int32, expected -2147483648 to "
     r"2147483647$"),
    # Mean-only regressors: points and values of the wrong size, refused as without the flag.
    ("mean_only_local_point_of_3_in_2d",
     "p = np.random.default_rng(5).standard_normal((2, 80))\n"
     "reg.LocalLinearRegression(True, p, int32(2, 2)).getValue(np.zeros(3), np.ones(1))",
     r"^ValueError: In LocalLinearRegression::getValue: 3 coordinates, the regressor has dimension 2$"),
    ("mean_only_same_size_point_of_0_in_2d",
     "p = np.random.default_rng(5).standard_normal((2, 80))\n"
     "reg.LocalSameSizeConstRegression(True, p, -np.ones(2), np.ones(2), int32(2, 2)).getValue(np.zeros(0), "
     "np.ones(1))",
     r"^ValueError: In LocalSameSizeConstRegression::getValue: 0 coordinates, the regressor has dimension 2$"),
    ("mean_only_global_point_of_0_in_2d",
     "p = np.random.default_rng(5).standard_normal((2, 80))\n"
     "reg.GlobalHermiteRegression(True, p, 2).getValue(np.zeros(0), np.ones(1))",
     r"^ValueError: In GlobalRegression::getValue: 0 coordinates, the regressor has dimension 2$"),
    ("mean_only_sparse_79_values_of_80",
     "p = np.random.default_rng(5).standard_normal((2, 80))\n"
     "reg.SparseRegression(True, p, 2, np.ones(2), 1).getAllSimulations(np.zeros(79))",
     r"^ValueError: In SparseRegression::getAllSimulations: 79 values per function, the regressor has 80 "
     r"simulations$"),
    ("mean_only_kernel_3_values_of_80",
     "p = np.random.default_rng(5).standard_normal((2, 80))\n"
     "reg.LocalGridKernelRegression(True, p, 0.3, 0.5).getAllSimulations(np.zeros(3))",
     r"^ValueError: In LocalGridKernelRegression::getAllSimulations: 3 values per function, the regressor has 80 "
     r"simulations$"),
    ("mean_only_kernel_point_of_3_in_2d",
     "p = np.random.default_rng(5).standard_normal((2, 80))\n"
     "reg.LocalGridKernelRegression(True, p, 0.3, 0.5).getValue(np.zeros(3), np.ones(1))",
     r"^ValueError: In LocalGridKernelRegression::getValue: 3 coordinates, the regressor has dimension 2$"),
    # Sparse-grid refinement: it reaches its precision or says why not; a function that changes the grid it
    # refines is refused and the grid stays usable.
    *[("sparse_refine_bump_%s" % kind,
       ("g = grids.%s(2, np.ones(2), 1)\n"
        "bump = lambda x: float(np.exp(-50.0 * ((x - 0.3) ** 2).sum()))\n"
        "v = np.zeros(g.getNbPoints())\n"
        "it = g.getGridIterator()\n"
        "while it.isValid():\n"
        "    v[it.getCount()] = bump(it.getCoordinate())\n"
        "    it.next()\n"
        "try:\n"
        "    s = g.refine(1e-4, bump, v, g.toHierarchize(v)[:, 0])[1][:, 0]\n"
        "except RuntimeError as e:\n"
        "    print(e)\n"
        "    sys.exit()\n"
        "points = np.random.default_rng(11).random((500, 2))\n"
        "print(max(abs(g.createInterpolator(p).apply(s) - bump(p)) for p in points) <= 1e-4)") % kind,
       r"^(True|In SparseSpaceGrid::refine: (the next step would take the grid from|no leaf level can be refined) .*)$")
      for kind in ("SparseSpaceGridBound", "SparseSpaceGridNoBound")],
    *[("sparse_refine_reentry_%s_%dd" % (method, nb_dim),
       ("g = grids.{kind}(2, np.ones({d}), 1)\n"
        "n = g.getNbPoints()\n"
        "def f(x):\n"
        "    " + call + "\n"
        "    return 0.0\n"
        "try:\n"
        "    g.refine(1e-3, f, np.arange(n * 1.0), g.toHierarchize(np.arange(n * 1.0))[:, 0])\n"
        "except RuntimeError as e:\n"
        "    refused = str(e)\n"
        "ones = g.toHierarchize(np.ones(g.getNbPoints()))\n"
        "print(refused, g.getNbPoints() > n, g.createInterpolator(np.full({d}, 0.5)).apply(ones))"
        ).format(kind=kind, d=nb_dim),
       r"^In %s: the grid is being refined True 1.0$" % where.format(kind=kind))
      for method, call, where in (("refine", "g.refine(1e-3, f, np.zeros(n), np.ones(n))", "SparseSpaceGrid::refine"),
                                  ("coarsen", "g.coarsen(1e-3, np.zeros(n), np.zeros(n))", "SparseSpaceGrid::coarsen"),
                                  ("init", "g.__init__(3, np.ones({d}), 1)", "{kind}::__init__"))
      for nb_dim, kind in ((2, "SparseSpaceGridBound"), (3, "SparseSpaceGridNoBound"))],
    ("sparse_refine_reentry_init_refused_in_the_function",
     "g = grids.SparseSpaceGridBound(2, np.ones(2), 1)\n"
     "peak = lambda x: float(np.exp(-20.0 * ((x - 0.3) ** 2).sum()))\n"
     "v = np.zeros(g.getNbPoints())\n"
     "it = g.getGridIterator()\n"
     "while it.isValid():\n"
     "    v[it.getCount()] = peak(it.getCoordinate())\n"
     "    it.next()\n"
     "def f(x):\n"
     "    try:\n"
     "        g.__init__(4, np.ones(2), 1)\n"
     "    except RuntimeError:\n"
     "        pass\n"
     "    return peak(x)\n"
     "values, surplus = g.refine(1e-2, f, v, g.toHierarchize(v)[:, 0])\n"
     "print(g.getNbPoints() > v.size, values.shape[0] == surplus.shape[0] == g.getNbPoints())",
     r"^True True$"),
]


def run_case(body, folder):
    """Runs one case in a fresh interpreter whose temporary files go to `folder`."""
    code = PRELUDE.format(body=textwrap.indent(body, "    "))
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, OMP_NUM_THREADS="2", TMPDIR=str(folder)))


@pytest.fixture(scope="module")
def outcomes(tmp_path_factory):
    """Every case at once, a few interpreters at a time, in a folder pytest cleans up."""
    folder = tmp_path_factory.mktemp("bad_inputs")
    with ThreadPoolExecutor(max_workers=6) as pool:
        return dict(zip([c[0] for c in CASES], pool.map(lambda body: run_case(body, folder), [c[1] for c in CASES])))


@pytest.mark.parametrize("name, expected", [(c[0], c[2]) for c in CASES], ids=[c[0] for c in CASES])
def test_bad_input_raises_or_gives_the_sound_result(outcomes, name, expected):
    done = outcomes[name]
    assert done.returncode == 0, "exit %d\n%s%s" % (done.returncode, done.stdout, done.stderr[-3000:])
    assert done.stdout.count("\n") == 1, done.stdout + done.stderr[-3000:]
    assert re.match(expected, done.stdout.rstrip("\n")), done.stdout + done.stderr[-3000:]
