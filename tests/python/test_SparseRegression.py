"""The sparse-grid regressor of MurvexReg: its constructor forms, the fit
against NumPy least squares on the same basis, and its refusals."""

import numpy as np
import pytest

import MurvexGrids as grids
import MurvexReg as reg


def design_matrix(regressor):
    """Basis functions at the particles (nbSimul x n), one reconstruction per unit coefficient vector."""
    n = regressor.getNumberOfFunction()
    return np.column_stack([regressor.reconstruction(np.eye(n)[k]).ravel() for k in range(n)])


@pytest.mark.parametrize("dimension, level, degree", [(2, 3, 1), (3, 3, 2), (3, 4, 3)],
                         ids=["2d-linear", "3d-quadratic", "3d-cubic"])
def test_fit_is_the_least_squares_solution_on_the_basis(rng, dimension, level, degree):
    particles = rng.normal(size=(dimension, 2000))
    regressor = reg.SparseRegression(False, particles, level, np.ones(dimension), degree)
    values = np.sin(particles[0]) * particles[-1] + rng.normal(scale=0.1, size=2000)
    phi = design_matrix(regressor)
    assert phi.shape == (2000, regressor.getNumberOfFunction())
    expected, *_ = np.linalg.lstsq(phi, values, rcond=None)
    np.testing.assert_allclose(regressor.getCoordBasisFunction(values).ravel(), expected, atol=1e-8)
    np.testing.assert_allclose(regressor.getAllSimulations(values).ravel(), phi @ expected, atol=1e-8)
    several = np.vstack([values, 2.0 * values])
    coefficients = regressor.getCoordBasisFunctionMultiple(several)
    assert coefficients.shape == (2, regressor.getNumberOfFunction())
    np.testing.assert_allclose(coefficients[1], 2.0 * expected, atol=1e-8)
    assert regressor.getAllSimulationsMultiple(several).shape == (2, 2000)
    np.testing.assert_allclose(regressor.reconstructionMultiple(coefficients)[0], phi @ expected, atol=1e-8)
    assert regressor.getValue(particles[:, 5], expected) == pytest.approx(phi[5] @ expected, abs=1e-10)


def test_parameter_form_fits_after_update_and_mean_only_gives_the_mean(rng):
    particles = rng.uniform(size=(2, 300))
    regressor = reg.SparseRegression(2, np.ones(2), 1)
    assert regressor.getNumberOfFunction() == 5
    regressor.updateSimulations(False, particles)
    assert regressor.getNbSimul() == 300 and regressor.getDimension() == 2
    values = 1.0 + particles[0] - particles[1]
    np.testing.assert_allclose(regressor.getAllSimulations(values).ravel(), values, atol=1e-9)

    mean_only = reg.SparseRegression(True, particles, 2, np.ones(2), 1)
    assert mean_only.getNumberOfFunction() == 5
    np.testing.assert_allclose(mean_only.getCoordBasisFunction(values).ravel(), [values.mean()])
    assert reg.SparseRegression().getNumberOfFunction() == 0


def test_continuation_value_on_a_sparse_regressor(rng):
    particles = rng.uniform(size=(3, 20000))
    expected = particles[0] * particles[1] + particles[2] ** 2
    values = (expected + rng.normal(scale=0.5, size=20000))[:, None]
    grid = grids.RegularSpaceGrid(np.zeros(1), np.ones(1), np.zeros(1, dtype=np.int32))
    continuation = reg.ContinuationValue(grid, reg.SparseRegression(False, particles, 3, np.ones(3), 2), values)
    estimate = continuation.getAllSimulations(np.zeros(1))
    assert np.sqrt(np.mean((estimate.ravel() - expected) ** 2)) < 0.05


@pytest.mark.parametrize("call, message", [
    (lambda p: reg.SparseRegression(False, p, 2, np.ones(3), 1),
     r"^In SparseRegression::SparseRegression: particles have 2 rows, the grid has 3 dimensions$"),
    (lambda p: reg.SparseRegression(False, p, 2, np.ones(2), 1).getCoordBasisFunction(np.zeros(3)),
     r"^In SparseRegression::getCoordBasisFunction: 3 values per function, the regressor has 50 simulations$"),
    (lambda p: reg.SparseRegression(False, p, 2, np.ones(2), 1).reconstruction(np.zeros(2)),
     r"^In SparseRegression::reconstruction: 2 coefficients per function, the regressor has 5 functions$"),
    (lambda p: reg.SparseRegression(2, np.ones(2), 1).getAllSimulations(np.zeros(50)),
     r"^In SparseRegression::getAllSimulations: the regressor has no particles to fit on$"),
    (lambda p: reg.SparseRegression(False, np.zeros((2, 0)), 2, np.ones(2), 1),
     r"^In SparseRegression::SparseRegression: no particles to fit on$"),
], ids=["dimension", "values", "coefficients", "no-particles-yet", "empty-particles"])
def test_bad_input_raises_value_error(rng, call, message):
    with pytest.raises(ValueError, match=message):
        call(rng.uniform(size=(2, 50)))
