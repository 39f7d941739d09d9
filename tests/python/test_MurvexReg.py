"""The regression module: regressors, Python regressors, continuation values."""

import numpy as np
import pytest

import MurvexGrids as grids
import MurvexReg as reg

NB_SIMUL = 200
# Least-squares coefficients from two solvers agree to rounding of a
# well-conditioned 3 x 3 system.
FIT_TOLERANCE = 1e-9


def int32(*values):
    return np.array(values, dtype=np.int32)


def line_grid():
    """Stock grid 0, 1, 2, 3."""
    return grids.RegularSpaceGrid(np.zeros(1), np.ones(1), int32(3))


@pytest.fixture
def particles(rng):
    return rng.standard_normal((1, NB_SIMUL))


@pytest.fixture
def values(rng, particles):
    """One row per simulation, one column per point of `line_grid`."""
    x = particles[0]
    stock = np.arange(4.0)
    return np.outer(1.0 + x + 0.5 * x**2, 1.0 + stock) + 0.1 * rng.standard_normal((NB_SIMUL, 4))


def stock_weights(stock):
    """Linear interpolation weights of a stock level on `line_grid`."""
    weights = np.zeros(4)
    low = min(int(np.floor(stock)), 2)
    weights[low] = low + 1 - stock
    weights[low + 1] = stock - low
    return weights


def canonical_fit(particles, values):
    """Coefficients (one column per grid point) of the degree-2 monomial basis."""
    x = particles[0]
    basis = np.column_stack([np.ones_like(x), x, x**2])
    return np.linalg.lstsq(basis, values, rcond=None)[0]


def test_continuation_value_is_the_regressed_expectation(particles, values):
    regressor = reg.GlobalCanonicalRegression(False, particles, 2)
    continuation = reg.ContinuationValue(line_grid(), regressor, values)
    coefficients = canonical_fit(particles, values) @ stock_weights(1.5)
    x = particles[0]
    expected = coefficients[0] + coefficients[1] * x + coefficients[2] * x**2
    assert continuation.getAllSimulations(np.array([1.5])).ravel() == pytest.approx(expected, abs=FIT_TOLERANCE)
    at_point = coefficients[0] + coefficients[1] * 0.3 + coefficients[2] * 0.09
    assert continuation.getValue(np.array([1.5]), np.array([0.3])) == pytest.approx(at_point, abs=FIT_TOLERANCE)
    assert continuation.getNbSimul() == NB_SIMUL


def test_grid_and_regressed_value_matches_the_continuation_value(particles, values):
    regressor = reg.GlobalCanonicalRegression(False, particles, 2)
    grid = line_grid()
    stored = reg.GridAndRegressedValue(grid, regressor, values)
    coefficients = canonical_fit(particles, values)
    for stock, coordinate in [(1.5, 0.3), (0.2, -1.1), (3.0, 2.0)]:
        c = coefficients @ stock_weights(stock)
        expected = c[0] + c[1] * coordinate + c[2] * coordinate**2
        # Stock point first, then coordinates: swapped points give another value.
        assert stored.getValue(np.array([stock]), np.array([coordinate])) == pytest.approx(expected, abs=FIT_TOLERANCE)
    assert isinstance(stored.getGrid(), grids.RegularSpaceGrid)
    assert isinstance(stored.getRegressor(), reg.GlobalCanonicalRegression)


def test_local_constant_continuation_value_is_the_mean_per_cell(particles, values):
    regressor = reg.LocalConstRegression(False, particles, int32(4))
    continuation = reg.ContinuationValue(line_grid(), regressor, values)
    cells = regressor.getSimToCell().ravel()
    assert sorted(set(cells.tolist())) == [0, 1, 2, 3]
    interpolated = values @ stock_weights(0.25)
    means = np.array([interpolated[cells == cell].mean() for cell in range(4)])
    assert continuation.getAllSimulations(np.array([0.25])).ravel() == pytest.approx(means[cells], abs=1e-12)


def test_stock_point_and_interpolator_forms_agree(particles, values):
    grid = line_grid()
    continuation = reg.ContinuationValue(grid, reg.LocalLinearRegression(False, particles, int32(3)), values)
    interpolator = grid.createInterpolator(np.array([2.4]))
    by_interpolator = continuation.getAllSimulations(interpolator)
    assert np.array_equal(continuation.getAllSimulations(np.array([2.4])), by_interpolator)
    assert continuation.getASimulation(17, interpolator) == by_interpolator[17, 0]


def test_reloading_a_continuation_value(particles, values):
    regressor = reg.GlobalHermiteRegression(False, particles, 2)
    empty = reg.ContinuationValue(regressor)
    assert empty.getNbSimul() == 0
    assert empty.getGrid() is None
    table = reg.ContinuationValue(line_grid(), regressor, values)
    coefficients = np.vstack([regressor.getCoordBasisFunction(values[:, ip]).ravel() for ip in range(4)]).T
    empty.loadForSimulation(line_grid(), regressor, coefficients)
    assert empty.getNbSimul() == 0
    point = np.array([1.2])
    assert empty.getAllSimulations(point) == pytest.approx(table.getAllSimulations(point), abs=1e-12)

    mean_only = reg.GlobalHermiteRegression(True, particles, 2)
    table.loadCondExpForSimulation(mean_only)
    assert isinstance(table.getCondExp(), reg.GlobalHermiteRegression)
    # Same table, read by the mean-only regressor: coefficient 0 everywhere.
    assert np.ptp(table.getAllSimulations(point)) == 0.0
    assert table.getGrid().getNbPoints() == 4


class PythonMean(reg.BaseRegression):
    """The plain mean, written in Python."""

    def __init__(self, particles):
        super().__init__()
        self.particles = particles

    def getParticles(self):
        return self.particles

    def getNumberOfFunction(self):
        return 1

    def getCoordBasisFunctionMultiple(self, values):
        return values.mean(axis=1, keepdims=True)

    def reconstruction(self, coefficients):
        return np.full(self.particles.shape[1], coefficients[0, 0])

    def reconstructionASim(self, isim, coefficients):
        return coefficients[0, 0]

    def getValue(self, coordinates, coefficients):
        return coefficients[0, 0]


def test_python_regressor_is_used_by_the_library(particles, values):
    mean = PythonMean(particles)
    grid = line_grid()
    continuation = reg.ContinuationValue(grid, mean, values)
    expected = values.mean(axis=0) @ stock_weights(2.5)
    assert continuation.getAllSimulations(np.array([2.5])).ravel() == pytest.approx(np.full(NB_SIMUL, expected))
    assert continuation.getASimulation(3, grid.createInterpolator(np.array([2.5]))) == pytest.approx(expected)
    assert continuation.getValue(np.array([2.5]), np.array([0.0])) == pytest.approx(expected)
    assert continuation.getCondExp() is mean
    assert continuation.getParticles().shape == (1, NB_SIMUL)


def test_python_regressor_without_a_method_raises_type_error(particles, values):
    class Incomplete(reg.BaseRegression):
        pass

    with pytest.raises(TypeError, match="'NoneType' object is not callable"):
        reg.ContinuationValue(line_grid(), Incomplete(), values)
    with pytest.raises(RuntimeError, match="^Pure virtual function called$"):
        reg.BaseRegression().getCoordBasisFunction(np.zeros(3))


def test_python_regressor_cannot_receive_spectral_interpolators(particles, values):
    stored = reg.GridAndRegressedValue(line_grid(), PythonMean(particles), values)
    with pytest.raises(TypeError, match="No to_python \\(by-value\\) converter found"):
        stored.getValue(np.array([1.0]), np.array([0.0]))


class DelegatingGrid(grids.SpaceGrid):
    """A grid written in Python on top of a library grid."""

    def __init__(self, grid):
        super().__init__()
        self.grid = grid
        self.interpolators = 0

    def getNbPoints(self):
        return self.grid.getNbPoints()

    def getDimension(self):
        return self.grid.getDimension()

    def createInterpolator(self, point):
        self.interpolators += 1
        return self.grid.createInterpolator(point)


def test_python_grid_is_used_by_the_library(particles, values):
    regressor = reg.LocalLinearRegression(False, particles, int32(2))
    python_grid = DelegatingGrid(line_grid())
    through_python = reg.ContinuationValue(python_grid, regressor, values)
    native = reg.ContinuationValue(line_grid(), regressor, values)
    point = np.array([0.7])
    assert np.array_equal(through_python.getAllSimulations(point), native.getAllSimulations(point))
    assert python_grid.interpolators == 1
    assert through_python.getGrid() is python_grid


def test_python_interpolator_is_used_by_the_library(particles, values):
    regressor = reg.LocalConstRegression(False, particles, int32(1))
    continuation = reg.ContinuationValue(line_grid(), regressor, values)

    class FirstPoint(grids.Interpolator):
        def apply(self, values):
            return values[0, 0]

        def applyVec(self, values):
            return values[:, :1]

    class ThroughBase(grids.LinearInterpolator):
        def applyVec(self, values):
            return super().applyVec(values) + 1.0

    class Text(grids.Interpolator):
        def applyVec(self, values):
            return "text"

    assert continuation.getAllSimulations(FirstPoint()).ravel() == pytest.approx(np.full(NB_SIMUL, values[:, 0].mean()))
    assert continuation.getAllSimulations(ThroughBase()).ravel().tolist() == [1.0] * NB_SIMUL
    with pytest.raises(TypeError, match="No registered converter was able to produce a C\\+\\+ rvalue"):
        continuation.getAllSimulations(Text())


def test_general_grid_is_not_a_space_grid(particles, values):
    general = grids.GeneralSpaceGrid([np.arange(4.0)])
    regressor = reg.LocalConstRegression(False, particles, int32(2))
    with pytest.raises(TypeError, match="did not match C\\+\\+ signature"):
        reg.ContinuationValue(general, regressor, values)


def test_local_regression_meshes_and_cells(rng):
    assert reg.LocalLinearRegression(int32(4, 2)).getNbMesh().ravel().tolist() == [4, 2]
    particles = rng.standard_normal((2, NB_SIMUL))
    regressor = reg.LocalLinearRegression(False, particles, int32(4, 2))
    cells = regressor.getSimToCell()
    assert cells.shape == (NB_SIMUL, 1)
    assert cells.min() >= 0 and cells.max() < 8
    assert [mesh.shape for mesh in regressor.getMesh1D()] == [(5, 1), (3, 1)]
    assert regressor.getDimension() == 2 and regressor.getNbSimul() == NB_SIMUL


def test_regressor_particles_are_copies(rng, particles):
    regressor = reg.GlobalTchebychevRegression(False, particles, 3)
    before = particles.copy()
    particles[:] = 0.0
    assert np.array_equal(regressor.getParticles(), before)
    regressor.getParticles()[:] = 1.0
    assert np.array_equal(regressor.getParticles(), before)


@pytest.mark.parametrize(
    "family", [reg.GlobalHermiteRegression, reg.GlobalCanonicalRegression, reg.GlobalTchebychevRegression],
    ids=["hermite", "canonical", "tchebychev"],
)
def test_global_regressions_count_their_basis_functions(rng, family):
    assert family(False, rng.standard_normal((2, NB_SIMUL)), 2).getNumberOfFunction() == 6
    assert family(2, 3).getNumberOfFunction() == 10


def test_convex_regression_without_iteration_is_the_local_linear_one(particles, values):
    regressor = reg.LocalLinearRegression(False, particles, int32(4))
    plain = regressor.getAllSimulations(values[:, 0])
    assert np.array_equal(regressor.getAllSimulationsConvex(values[:, 0], 0), plain)


@pytest.mark.parametrize(
    "make",
    [
        lambda: reg.LocalLinearRegression(int32(2)),
        lambda: reg.LocalConstRegression(int32(2)),
        lambda: reg.GlobalHermiteRegression(2, 1),
        reg.GlobalHermiteRegression,
    ],
    ids=["local_linear", "local_const", "global_hermite", "global_empty"],
)
def test_regressor_without_particles_refuses_to_regress(make):
    with pytest.raises(ValueError, match="^In "):
        make().getAllSimulations(np.ones(5))


def test_sizes_of_continuation_values_are_checked(particles, values):
    regressor = reg.LocalConstRegression(False, particles, int32(2))
    grid = line_grid()
    with pytest.raises(ValueError) as raised:
        reg.ContinuationValue(grid, regressor, values[:, :3])
    assert str(raised.value) == "In ContinuationValue::ContinuationValue: 3 values per function, the grid has 4 points"
    with pytest.raises(ValueError) as raised:
        reg.GridAndRegressedValue(grid, regressor, values[:, :2])
    assert str(raised.value) == (
        "In GridAndRegressedValue::GridAndRegressedValue: 2 values per function, the grid has 4 points")
    continuation = reg.ContinuationValue(grid, regressor, values)
    with pytest.raises(ValueError) as raised:
        continuation.getAllSimulations(np.zeros(2))
    assert str(raised.value) == (
        "In ContinuationValue::getAllSimulations: the point has 2 coordinates, the grid has dimension 1")
    wide = grids.RegularSpaceGrid(np.zeros(1), np.ones(1), int32(9))
    with pytest.raises(ValueError) as raised:
        continuation.getAllSimulations(wide.createInterpolator(np.array([8.5])))
    assert str(raised.value) == (
        "In ContinuationValue::getAllSimulations: 4 values per function, the interpolator reads point 9")
    with pytest.raises(ValueError, match="^In ContinuationValue::getAllSimulations: the continuation value has no grid$"):
        reg.ContinuationValue(regressor).getAllSimulations(np.zeros(1))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda r, v: r.getAllSimulations(np.ones(5)),
         "In LocalLinearRegression::getAllSimulations: 5 values per function, the regressor has 200 simulations"),
        (lambda r, v: r.getCoordBasisFunctionMultiple(np.ones((2, 199))),
         "In LocalLinearRegression::getCoordBasisFunctionMultiple: 199 values per function, the regressor has 200 simulations"),
        (lambda r, v: r.reconstruction(np.ones(3)),
         "In LocalLinearRegression::reconstruction: 3 coefficients per function, the regressor has 4 functions"),
        (lambda r, v: r.reconstructionMultiple(np.ones((2, 5))),
         "In LocalLinearRegression::reconstructionMultiple: 5 coefficients per function, the regressor has 4 functions"),
        (lambda r, v: r.getValue(np.zeros(2), np.ones(4)),
         "In LocalLinearRegression::getValue: 2 coordinates, the regressor has dimension 1"),
        (lambda r, v: r.getAllSimulationsConvex(np.ones(3), 2),
         "In LocalLinearRegression::getAllSimulationsConvex: 3 values per function, the regressor has 200 simulations"),
        (lambda r, v: reg.ContinuationValue(line_grid(), r, v).getValue(np.ones(1), np.zeros(3)),
         "In ContinuationValue::getValue: 3 coordinates, the regressor has dimension 1"),
        (lambda r, v: reg.GridAndRegressedValue(line_grid(), r, v).getValue(np.ones(1), np.zeros(3)),
         "In GridAndRegressedValue::getValue: 3 coordinates, the regressor has dimension 1"),
    ],
    ids=["values", "values_multiple", "coefficients", "coefficients_multiple", "coordinates", "convex_values",
         "continuation_coordinates", "stored_coordinates"],
)
def test_sizes_of_regression_calls_are_checked(particles, values, call, message):
    regressor = reg.LocalLinearRegression(False, particles, int32(2))
    with pytest.raises(ValueError) as raised:
        call(regressor, values)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda r: reg.GridAndRegressedValue(r), "In GridAndRegressedValue::getValue: the value has no interpolator"),
        (lambda r: reg.GridAndRegressedValue(line_grid(), r),
         "In GridAndRegressedValue::getValue: the value has no interpolator"),
        (lambda r: reg.ContinuationValue(r), "In ContinuationValue::getValue: the continuation value has no grid"),
    ],
    ids=["stored_from_regressor", "stored_without_values", "continuation_from_regressor"],
)
def test_values_without_data_refuse_evaluation(particles, make, message):
    value = make(reg.LocalConstRegression(False, particles, int32(2)))
    with pytest.raises(ValueError) as raised:
        value.getValue(np.ones(1), np.zeros(1))
    assert str(raised.value) == message


def test_simulation_index_is_checked(particles, values):
    grid = line_grid()
    continuation = reg.ContinuationValue(grid, reg.LocalConstRegression(False, particles, int32(2)), values)
    with pytest.raises(IndexError, match="^In ContinuationValue::getASimulation: simulation -1, the regressor has 200"):
        continuation.getASimulation(-1, grid.createInterpolator(np.zeros(1)))


class HugeList(list):
    def __init__(self, length):
        super().__init__()
        self.length = length

    def __len__(self):
        return self.length


class FailingGrid(grids.SpaceGrid):
    def getNbPoints(self):
        raise KeyError("no points here")


@pytest.mark.parametrize(
    "call, python_type, message",
    [
        (lambda p, v: grids.OneDimRegularSpaceGrid(0.0, 0.0, 1), ValueError, "^In OneDimRegularSpaceGrid::"),
        (lambda p, v: reg.ContinuationValue(line_grid(), reg.GlobalCanonicalRegression(False, p, 1), v)
         .getASimulation(NB_SIMUL, line_grid().createInterpolator(np.zeros(1))),
         IndexError, "^In ContinuationValue::getASimulation: simulation 200, the regressor has 200 simulations$"),
        (lambda p, v: grids.GeneralSpaceGrid(HugeList(2**62)), RuntimeError, "vector::reserve"),
        pytest.param(lambda p, v: grids.GeneralSpaceGrid(HugeList(2**58)), MemoryError, "",
                     marks=pytest.mark.beyond_memory),
        (lambda p, v: reg.ContinuationValue(FailingGrid(), reg.LocalConstRegression(False, p, int32(1)), v),
         KeyError, "no points here"),
    ],
    ids=["invalid_argument", "out_of_range", "other_std_exception", "bad_alloc", "python_error"],
)
def test_cpp_exceptions_reach_python_as(particles, values, call, python_type, message):
    with pytest.raises(python_type, match=message) as raised:
        call(particles, values)
    assert type(raised.value) is python_type


# ------------------------------------------------------- cells of equal size

SAME_SIZE = {"const": reg.LocalSameSizeConstRegression, "linear": reg.LocalSameSizeLinearRegression}


def same_size_fit(particles, low, step, nb_step, values, linear):
    """NumPy reference: cell of every particle (-1 outside), then the mean or the least-squares affine function of
    the local coordinates in every cell; 0 outside the grid."""
    ratio = (particles - low[:, None]) / step[:, None]
    inside = np.all((ratio >= 0.0) & (ratio < nb_step[:, None]), axis=0)
    index = np.floor(np.where(inside, ratio, 0.0)).astype(int)
    strides = np.concatenate(([1], np.cumprod(nb_step)[:-1]))
    cell = np.where(inside, strides @ index, -1)
    local = (particles - (low[:, None] + index * step[:, None])) / step[:, None]
    basis = np.vstack([np.ones(particles.shape[1]), local]).T if linear else np.ones((particles.shape[1], 1))
    fitted = np.zeros(particles.shape[1])
    for c in range(int(np.prod(nb_step))):
        members = cell == c
        if members.any():
            coefficients = np.linalg.lstsq(basis[members], values[members], rcond=None)[0]
            fitted[members] = basis[members] @ coefficients
    return fitted


@pytest.mark.parametrize("kind", SAME_SIZE, ids=list(SAME_SIZE))
@pytest.mark.parametrize("dimension", [1, 2], ids=["1d", "2d"])
def test_same_size_fits_match_numpy(rng, kind, dimension):
    particles = rng.uniform(-0.2, 1.2, size=(dimension, 2000))
    low, step, nb_step = np.zeros(dimension), np.full(dimension, 0.25), np.full(dimension, 4, dtype=np.int32)
    values = np.sin(3.0 * particles.sum(axis=0)) + 0.1 * rng.standard_normal(2000)
    regressor = SAME_SIZE[kind](False, particles, low, step, nb_step)
    linear = kind == "linear"
    assert regressor.getNumberOfFunction() == 4**dimension * (dimension + 1 if linear else 1)
    fitted = regressor.getAllSimulations(values)
    assert fitted.shape == (2000, 1)
    expected = same_size_fit(particles, low, step, nb_step, values, linear)
    np.testing.assert_allclose(fitted[:, 0], expected, atol=FIT_TOLERANCE)
    coefficients = regressor.getCoordBasisFunction(values)[:, 0]
    np.testing.assert_allclose(regressor.reconstruction(coefficients)[:, 0], expected, atol=FIT_TOLERANCE)
    assert regressor.getValue(np.full(dimension, 1.0), coefficients) == 0.0  # the upper face is outside


@pytest.mark.parametrize("kind", SAME_SIZE, ids=list(SAME_SIZE))
def test_same_size_constructor_forms(rng, kind):
    make = SAME_SIZE[kind]
    low, step, nb_step = np.array([0.0, -1.0]), np.array([0.5, 0.25]), int32(4, 8)
    per_cell = 3 if kind == "linear" else 1
    assert make().getNumberOfFunction() == 1
    assert make(low, step, nb_step).getNumberOfFunction() == 32 * per_cell
    assert make(True, low, step, nb_step).getNumberOfFunction() == 1
    particles = rng.uniform(-1.0, 2.0, size=(2, NB_SIMUL))
    built = make(False, particles, low, step, nb_step)
    updated = make(low, step, nb_step)
    updated.updateSimulations(False, particles)
    values = particles[0] * particles[1]
    assert np.array_equal(updated.getAllSimulations(values), built.getAllSimulations(values))
    mean_only = make(True, particles, low, step, nb_step)
    assert mean_only.getAllSimulations(values)[:, 0] == pytest.approx(np.full(NB_SIMUL, values.mean()))
    for accessor in ("getMesh1D", "getNbMesh", "getSimToCell"):
        assert not hasattr(built, accessor)


@pytest.mark.parametrize(
    "arguments, message",
    [
        ((np.zeros(2), np.ones(1), int32(2, 2)),
         "lower corner, step and numbers of steps have 2, 1 and 2 entries, expected equal lengths"),
        ((np.zeros(1), np.ones(1), int32(0)), "0 steps in dimension 0, expected at least 1"),
        ((np.zeros(1), np.zeros(1), int32(3)), "step 0 in dimension 0, expected above 0"),
        ((np.zeros(1), np.full(1, np.nan), int32(3)), "step nan in dimension 0, expected above 0"),
        ((False, np.zeros((2, 5)), np.zeros(1), np.ones(1), int32(3)),
         "particles have 2 rows, the grid has 1 dimensions"),
    ],
    ids=["unequal_lengths", "no_cell", "zero_step", "nan_step", "particles_of_another_dimension"],
)
@pytest.mark.parametrize("kind", SAME_SIZE, ids=list(SAME_SIZE))
def test_same_size_refuses_what_it_cannot_serve(kind, arguments, message):
    with pytest.raises(ValueError) as raised:
        SAME_SIZE[kind](*arguments)
    assert str(raised.value) == "In LocalSameSizeRegression::LocalSameSizeRegression: " + message


def test_same_size_update_refuses_particles_of_another_dimension(rng):
    regressor = reg.LocalSameSizeLinearRegression(np.zeros(1), np.ones(1), int32(3))
    with pytest.raises(ValueError) as raised:
        regressor.updateSimulations(False, rng.uniform(size=(2, 5)))
    assert str(raised.value) == (
        "In LocalSameSizeLinearRegression::updateSimulations: particles have 2 rows, the grid has 1 dimensions")
    with pytest.raises(ValueError, match=r"^In LocalSameSizeLinearRegression::getValue: 2 coordinates, the regressor "
                                         r"has dimension 1$"):
        regressor.getValue(np.zeros(2), np.zeros(6))


@pytest.mark.parametrize("kind", SAME_SIZE, ids=list(SAME_SIZE))
def test_same_size_continuation_and_grid_values(particles, values, kind):
    low, step, nb_step = np.array([-2.0]), np.array([0.5]), int32(8)
    regressor = SAME_SIZE[kind](False, particles, low, step, nb_step)
    continuation = reg.ContinuationValue(line_grid(), regressor, values)
    expected = same_size_fit(particles, low, step, nb_step, values @ stock_weights(1.5), kind == "linear")
    np.testing.assert_allclose(continuation.getAllSimulations(np.array([1.5]))[:, 0], expected, atol=FIT_TOLERANCE)
    stored = reg.GridAndRegressedValue(line_grid(), regressor, values)
    for x in (-1.3, 0.2, 1.9):
        assert stored.getValue(np.array([1.5]), np.array([x])) == pytest.approx(
            continuation.getValue(np.array([1.5]), np.array([x])), abs=FIT_TOLERANCE)
    assert continuation.getValue(np.array([1.5]), np.array([2.0])) == 0.0
    assert stored.getValue(np.array([1.5]), np.array([-2.1])) == 0.0


# Every regressor in mean-only mode, on one-dimensional particles.
MEAN_ONLY = {
    "LocalConst": lambda p: reg.LocalConstRegression(True, p, int32(2)),
    "LocalLinear": lambda p: reg.LocalLinearRegression(True, p, int32(2)),
    "SameSizeConst": lambda p: reg.LocalSameSizeConstRegression(True, p, np.array([-1.0]), np.array([0.5]), int32(4)),
    "SameSizeLinear": lambda p: reg.LocalSameSizeLinearRegression(True, p, np.array([-1.0]), np.array([0.5]),
                                                                  int32(4)),
    "Hermite": lambda p: reg.GlobalHermiteRegression(True, p, 2),
    "Canonical": lambda p: reg.GlobalCanonicalRegression(True, p, 3),
    "Tchebychev": lambda p: reg.GlobalTchebychevRegression(True, p, 1),
    "Sparse": lambda p: reg.SparseRegression(True, p, 2, np.ones(1), 1),
    "Kernel": lambda p: reg.LocalGridKernelRegression(True, p, 0.3, 0.5),
}


@pytest.mark.parametrize("restored", [False, True], ids=["built", "restored"])
@pytest.mark.parametrize("name", MEAN_ONLY, ids=list(MEAN_ONLY))
def test_mean_only_regressor_evaluates_its_one_coefficient(tmp_path, particles, values, name, restored):
    import MurvexArchive as archive

    regressor = MEAN_ONLY[name](particles)
    if restored:
        writer = archive.BinaryFileArchive(str(tmp_path / "r"), "w")
        writer.dumpSomeRegressor(name, 0, regressor)
        del writer
        regressor = archive.BinaryFileArchive(str(tmp_path / "r"), "r").readSomeRegressor(name, 0)
        assert regressor.getValue(np.array([7.0]), np.array([2.5])) == 2.5
        regressor.updateSimulations(True, particles)
    two = values[:, :2].T
    means = two.mean(axis=1)
    coefficients = regressor.getCoordBasisFunction(two[0]).ravel()
    np.testing.assert_allclose(coefficients, means[:1], rtol=1e-14)
    several = regressor.getCoordBasisFunctionMultiple(two)
    assert several.shape == (2, 1)
    np.testing.assert_allclose(several[:, 0], means, rtol=1e-14)
    np.testing.assert_array_equal(regressor.reconstruction(coefficients)[:, 0], np.full(NB_SIMUL, coefficients[0]))
    np.testing.assert_array_equal(regressor.reconstructionMultiple(several), np.repeat(several, NB_SIMUL, axis=1))
    assert regressor.getValue(np.array([7.0]), coefficients) == coefficients[0]
    np.testing.assert_array_equal(regressor.getAllSimulations(two[0])[:, 0], np.full(NB_SIMUL, coefficients[0]))
    np.testing.assert_array_equal(regressor.getAllSimulationsMultiple(two), np.repeat(several, NB_SIMUL, axis=1))
    # The continuation values hold one coefficient per grid point and read it back.
    continuation = reg.ContinuationValue(line_grid(), regressor, values)
    np.testing.assert_allclose(continuation.getAllSimulations(np.array([1.0]))[:, 0], values[:, 1].mean(), rtol=1e-14)
    assert continuation.getValue(np.array([1.0]), np.array([7.0])) == pytest.approx(values[:, 1].mean(), rel=1e-14)
    stored = reg.GridAndRegressedValue(line_grid(), regressor, values)
    assert stored.getValue(np.array([1.0]), np.array([7.0])) == pytest.approx(values[:, 1].mean(), rel=1e-14)
    with pytest.raises(ValueError, match=r"^In \w+::getValue: 0 coefficients per function, the mean needs one$"):
        regressor.getValue(np.array([7.0]), np.zeros(0))
    # Sizes are checked as without the flag.
    for point in (np.zeros(2), np.zeros(0)):
        with pytest.raises(ValueError, match=rf"^In \w+::getValue: {point.size} coordinates, the regressor has "
                                             r"dimension 1$"):
            regressor.getValue(point, coefficients)
    for nb_values in (NB_SIMUL - 1, 3):
        with pytest.raises(ValueError, match=rf"^In \w+::getAllSimulations: {nb_values} values per function, the "
                                             rf"regressor has {NB_SIMUL} simulations$"):
            regressor.getAllSimulations(np.zeros(nb_values))
