"""Shared fixtures of the Python suites (modules come from PYTHONPATH)."""

import numpy as np
import pytest


@pytest.fixture
def rng():
    """A fresh, seeded generator per test, so each failure replays."""
    return np.random.default_rng(20240611)
