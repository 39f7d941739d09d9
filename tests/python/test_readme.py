"""The README's first model runs as written."""

import os
import pathlib
import re
import subprocess
import sys

import MurvexGrids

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
