"""The grid kernel regressor from Python: its constructor forms, its answers
against a brute-force NumPy kernel fit, its refusals, its stored form through
BinaryFileArchive (the backward recursion, dump and forward simulation with
it are in test_MurvexGlobal.py)."""

import filecmp

import numpy as np
import pytest

import MurvexArchive as archive
import MurvexReg as reg


def brute_force_local_linear(x, y, bandwidth):
    """Local linear Epanechnikov fit at every particle of a 1-D cloud with a
    fixed bandwidth: O(N^2), the reference the kernel grid approximates."""
    u = (x[:, None] - x[None, :]) / bandwidth
    weights = np.maximum(0.75 * (1.0 - u**2), 0.0)
    s0 = weights.sum(axis=1)
    s1 = weights @ x
    s2 = weights @ x**2
    t0 = weights @ y
    t1 = weights @ (x * y)
    slope = (s0 * t1 - s1 * t0) / (s0 * s2 - s1**2)
    return (t0 - slope * s1) / s0 + slope * x


def test_constructor_forms_and_mean_only(rng):
    particles = rng.standard_normal((2, 300))
    assert reg.LocalGridKernelRegression().getNumberOfFunction() == 2
    later = reg.LocalGridKernelRegression(0.3, 0.05)
    later.updateSimulations(False, particles)
    built = reg.LocalGridKernelRegression(False, particles, 0.3, 0.05)
    assert later.getNumberOfFunction() == built.getNumberOfFunction() > 2
    values = particles[0] + particles[1] ** 2
    np.testing.assert_array_equal(later.getAllSimulations(values), built.getAllSimulations(values))
    mean_only = reg.LocalGridKernelRegression(True, particles, 0.3, 0.05)
    assert mean_only.getNumberOfFunction() == 1
    np.testing.assert_allclose(mean_only.getCoordBasisFunction(values)[:, 0], [values.mean()])
    np.testing.assert_allclose(mean_only.getAllSimulations(values)[:, 0], np.full(300, values.mean()))
    assert isinstance(built, reg.BaseRegression)
    assert reg.LocalGridKernelRegression.__doc__


def test_fit_is_close_to_a_brute_force_kernel_fit(rng):
    x = rng.standard_normal(2000)
    y = np.sin(x) + 0.1 * rng.standard_normal(2000)
    regressor = reg.LocalGridKernelRegression(False, x[None, :], 0.2, 0.1)
    fitted = regressor.getAllSimulations(y)[:, 0]
    # A window of 20 % of the particles is about 0.5 wide in the bulk.
    reference = brute_force_local_linear(x, y, 0.5)
    bulk = np.abs(x) < 1.5
    assert np.abs(fitted - reference)[bulk].mean() < 0.02
    assert np.abs(fitted - np.sin(x))[bulk].mean() < 0.03
    coefficients = regressor.getCoordBasisFunction(y)[:, 0]
    np.testing.assert_array_equal(regressor.reconstruction(coefficients)[:, 0], fitted)
    assert regressor.getValue(np.array([0.3]), coefficients) == pytest.approx(np.sin(0.3), abs=0.03)


@pytest.mark.parametrize("call, message", [
    (lambda r: r.getAllSimulations(np.ones(5)),
     r"^In LocalGridKernelRegression::getAllSimulations: 5 values per function"),
    (lambda r: r.reconstruction(np.ones(3)),
     r"^In LocalGridKernelRegression::reconstruction: 3 coefficients per function"),
    (lambda r: reg.LocalGridKernelRegression(False, np.array([[0.0, np.nan, 1.0]]), 0.3, 0.5),
     r"^In LocalGridKernelRegression::preprocessParticles: coordinate 0 of simulation 1 is not finite$"),
    (lambda r: reg.LocalGridKernelRegression(0.3, 0.1).getAllSimulations(np.ones(4)),
     r"^In LocalGridKernelRegression::getAllSimulations: the regressor has no particles$"),
], ids=["values", "coefficients", "nan-particle", "no-particles"])
def test_refusals_raise_value_error(rng, call, message):
    regressor = reg.LocalGridKernelRegression(False, rng.standard_normal((1, 40)), 0.3, 0.1)
    with pytest.raises(ValueError, match=message):
        call(regressor)


def test_write_read_write_through_the_archive_gives_the_same_bytes(rng, tmp_path):
    particles = rng.standard_normal((2, 500))
    regressor = reg.LocalGridKernelRegression(False, particles, 0.2, 0.05)
    first = archive.BinaryFileArchive(str(tmp_path / "first"), "w")
    first.dumpSomeRegressor("kernel", 3, regressor)
    del first
    read = archive.BinaryFileArchive(str(tmp_path / "first"), "r").readSomeRegressor("kernel", 3)
    assert isinstance(read, reg.LocalGridKernelRegression)
    second = archive.BinaryFileArchive(str(tmp_path / "second"), "w")
    second.dumpSomeRegressor("kernel", 3, read)
    del second
    assert filecmp.cmp(str(tmp_path / "first.0.gsbd"), str(tmp_path / "second.0.gsbd"), shallow=False)
    coefficients = regressor.getCoordBasisFunction(particles[0] * particles[1])[:, 0]
    for point in (np.array([0.1, -0.4]), np.array([8.0, 8.0])):
        assert read.getValue(point, coefficients) == regressor.getValue(point, coefficients)
