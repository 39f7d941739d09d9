"""Shared fixtures of the Python suites (modules come from PYTHONPATH)."""

import os
import tempfile

import numpy as np
import pytest


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "beyond_memory: caps the address space or allocates beyond memory on purpose; "
                   "cannot run beside the address sanitizer's shadow memory")


def pytest_collection_modifyitems(config, items):
    """The sanitizer run (MURVEX_SANITIZED set) skips exactly the beyond_memory tests."""
    if not os.environ.get("MURVEX_SANITIZED"):
        return
    skip = pytest.mark.skip(reason="caps the address space or over-allocates: not under the address sanitizer")
    for item in items:
        if "beyond_memory" in item.keywords:
            item.add_marker(skip)


@pytest.fixture(scope="session", autouse=True)
def temporary_folder(tmp_path_factory):
    """tempfile, in the tests and in their subprocesses, writes under pytest's
    temporary root (--basetemp), which pytest empties, not in the system's folder."""
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("TMPDIR", str(tmp_path_factory.mktemp("tmpdir", numbered=False)))
        patch.setattr(tempfile, "tempdir", None)
        yield


@pytest.fixture
def rng():
    """A fresh, seeded generator per test, so each failure replays."""
    return np.random.default_rng(20240611)
