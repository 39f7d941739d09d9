"""The README's code runs as written: the first model prices the put, the later blocks run."""

import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

import MurvexGrids
import MurvexReg

MODULE_DIR = os.path.dirname(os.path.abspath(MurvexGrids.__file__))
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def first_model_script():
    section = README.read_text().split("## Your first model", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_first_model_prices_the_put_within_monte_carlo_error(tmp_path):
    script = tmp_path / "first_model.py"
    script.write_text(first_model_script())
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, cwd=tmp_path,
                         env=dict(os.environ, PYTHONPATH=MODULE_DIR), timeout=300)
    assert run.returncode == 0, run.stderr
    backward = float(re.search(r"backward value\s+([\d.]+)", run.stdout).group(1))
    forward, error = map(float, re.search(r"forward value\s+([\d.]+) \+- ([\d.]+)", run.stdout).groups())
    reference = 6.078
    assert abs(backward - reference) < 0.01 * reference + 0.2, run.stdout
    assert abs(forward - reference) < 0.01 * reference + 3.0 * error, run.stdout


def later_snippets():
    """The short blocks after the first model; they use np, the modules and (dimension, nbSimul) particles."""
    section = README.read_text().split("## Your first model", 1)[1]
    return re.findall(r"```python\n(.*?)```", section, re.S)[1:]


SNIPPETS = later_snippets()


@pytest.mark.parametrize("snippet", SNIPPETS, ids=[f"block{i + 2}" for i in range(len(SNIPPETS))])
def test_later_snippet_runs_and_says_what_it_shows(snippet, rng):
    namespace = {"np": np, "MurvexGrids": MurvexGrids, "MurvexReg": MurvexReg,
                 "particles": 100.0 + 20.0 * rng.standard_normal((3, 2000))}
    exec(compile(snippet, "README.md", "exec"), namespace)
    if "point" in namespace:  # the stock point of a 2-D grid arrives as a column
        assert namespace["point"].shape == (2, 1) and namespace["target"].shape == (2,)
    if "outside" in namespace:  # a box sized from the particles leaves none out
        assert namespace["outside"] == 0.0
