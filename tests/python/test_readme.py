"""The README's code runs as written: every Python block alone, in a fresh interpreter.

Each block runs in its own process with nothing but the module path, in the
test's temporary folder (working folder and TMPDIR), so it needs its own
imports and data and leaves no file elsewhere. The first model must price the
put; the later blocks must show what their text says.
"""

import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

import MurvexGrids

MODULE_DIR = os.path.dirname(os.path.abspath(MurvexGrids.__file__))
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
BLOCKS = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)

# After a block has run, its variables that the README's text speaks of.
PROBE = """
import json, runpy, sys
names = runpy.run_path(sys.argv[1], run_name="__main__")
shown = {name: list(names[name].shape) for name in ("point", "target") if name in names}
if "outside" in names:
    shown["outside"] = float(names["outside"])
print("PROBE " + json.dumps(shown))
"""


def run_alone(block, tmp_path):
    """Runs one block in a fresh interpreter inside tmp_path; returns its output and the probed variables."""
    script = tmp_path / "block.py"
    script.write_text(block)
    env = dict(os.environ, PYTHONPATH=MODULE_DIR, TMPDIR=str(tmp_path))
    run = subprocess.run([sys.executable, "-c", PROBE, str(script)], capture_output=True, text=True, cwd=tmp_path,
                         env=env, timeout=300)
    assert run.returncode == 0, run.stderr
    output, probe = run.stdout.rsplit("PROBE ", 1)
    return output, json.loads(probe)


def test_first_model_prices_the_put_within_monte_carlo_error(tmp_path):
    assert "## Your first model" in README.read_text().split(BLOCKS[0], 1)[0]
    output, _ = run_alone(BLOCKS[0], tmp_path)
    backward = float(re.search(r"backward value\s+([\d.]+)", output).group(1))
    forward, error = map(float, re.search(r"forward value\s+([\d.]+) \+- ([\d.]+)", output).groups())
    reference = 6.078
    assert abs(backward - reference) < 0.01 * reference + 0.2, output
    assert abs(forward - reference) < 0.01 * reference + 3.0 * error, output
    assert sorted(path.name for path in tmp_path.glob("*/put*")) == ["put.0.gsbd", "put.gsbmf"]


@pytest.mark.parametrize("block", BLOCKS[1:], ids=[f"block{i + 2}" for i in range(len(BLOCKS) - 1)])
def test_later_block_runs_alone_and_shows_what_it_says(block, tmp_path):
    _, shown = run_alone(block, tmp_path)
    if "point" in shown:  # the stock point of a 2-D grid arrives as a column
        assert shown["point"] == [2, 1] and shown["target"] == [2], shown
    if "outside" in shown:  # a box sized from the particles leaves none out
        assert shown["outside"] == 0.0, shown
