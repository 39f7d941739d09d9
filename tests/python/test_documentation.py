"""Every public class and method of the modules says what it takes and returns."""

import ast
import functools
import importlib
import pathlib
import re
import tempfile

import numpy as np
import pytest

import MurvexArchive
import MurvexGlobal
import MurvexGrids
import MurvexReg

DOCUMENTED_MODULES = ["MurvexGrids", "MurvexReg", "MurvexGlobal", "MurvexArchive"]
# A line Boost.Python writes itself: "name( (Type)arg, ...) -> Result :".
SIGNATURE_LINE = re.compile(r"^\s*\w+\(.*\)\s*->\s*[\w.]+\s*:?\s*$")


def own_text(doc):
    """The docstring without the generated signature lines."""
    return "\n".join(line for line in (doc or "").splitlines()
                     if line.strip() and not SIGNATURE_LINE.match(line)).strip()


def public_members(module):
    """(qualified name, object) of every public class, function and method defined in the module."""
    for name, value in sorted(vars(module).items()):
        if name.startswith("__"):
            continue
        if isinstance(value, type):
            yield name, value
            for attribute, member in sorted(vars(value).items()):
                if (not attribute.startswith("__") or attribute == "__init__") and callable(member):
                    yield f"{name}.{attribute}", member
        elif callable(value):
            yield name, value


MEMBERS = [(module, qualified, member) for module in DOCUMENTED_MODULES
           for qualified, member in public_members(importlib.import_module(module))]


@pytest.mark.parametrize("module, qualified, member", MEMBERS, ids=[f"{m}.{q}" for m, q, _ in MEMBERS])
def test_member_has_a_docstring(module, qualified, member):
    if qualified.endswith(".__init__"):
        # Constructors take positional arguments; their forms are in the class docstring.
        class_doc = own_text(getattr(importlib.import_module(module), qualified.split(".")[0]).__doc__)
        assert class_doc, f"{module}.{qualified}: the class docstring describes no constructor"
        return
    assert own_text(member.__doc__), f"{module}.{qualified} has no docstring"
    if not isinstance(member, type):
        # The pure-virtual fall-back of an overridable method adds an unnamed overload of its own.
        signatures = [line for line in (member.__doc__ or "").splitlines() if SIGNATURE_LINE.match(line)]
        assert any("arg1" not in line for line in signatures), f"{module}.{qualified} has unnamed arguments"


def test_every_module_class_is_seen():
    names = {qualified for _, qualified, _ in MEMBERS}
    for expected in ["RegularSpaceGrid", "LocalLinearRegression.getMesh1D", "ContinuationValue.getValue",
                     "TransitionStepRegressionDP.oneStep", "OptimizerDPBase.stepOptimize", "getVersion"]:
        assert expected in names


def words(text):
    return " ".join((text or "").split())


def test_archive_docstrings_are_those_of_its_stub():
    archive = importlib.import_module("MurvexArchive")
    stub = ast.parse(pathlib.Path(archive.__file__).with_suffix(".pyi").read_text())
    documented = {"": ast.get_docstring(stub)}
    for node in stub.body:
        if isinstance(node, ast.ClassDef):
            documented[node.name] = ast.get_docstring(node)
            documented.update({f"{node.name}.{item.name}": ast.get_docstring(item) for item in node.body
                               if isinstance(item, ast.FunctionDef) and item.name != "__init__"})
    members = dict(public_members(archive))
    assert set(documented) - {""} == {name for name in members if not name.endswith(".__init__")}
    assert words(archive.__doc__) == words(documented[""])
    for qualified, text in documented.items():
        if qualified:
            assert text and words(own_text(members[qualified].__doc__)) == words(text), qualified


def _int32(*values):
    return np.array(values, dtype=np.int32)


def _two_dim_grids():
    grids = MurvexGrids
    return {
        "RegularSpaceGrid": grids.RegularSpaceGrid(np.zeros(2), np.ones(2), _int32(2, 2)),
        "GeneralSpaceGrid": grids.GeneralSpaceGrid([np.array([0.0, 1.0, 2.0]), np.array([0.0, 2.0])]),
        "RegularLegendreGrid": grids.RegularLegendreGrid(np.zeros(2), np.ones(2), _int32(1, 1), _int32(2, 2)),
        "SparseSpaceGridBound": grids.SparseSpaceGridBound(np.zeros(2), np.ones(2), 2, np.ones(2), 1),
        "SparseSpaceGridNoBound": grids.SparseSpaceGridNoBound(np.zeros(2), np.ones(2), 2, np.ones(2), 1),
    }


def _regressor():
    particles = np.linspace(-1.0, 1.0, 40).reshape(2, 20)
    return MurvexReg.LocalLinearRegression(False, particles, _int32(2, 2)), particles


@functools.lru_cache(maxsize=None)
def _arguments_of_a_two_dim_step():
    """What a Python optimizer receives in one backward and one forward step on a 2-D grid."""
    glob = MurvexGlobal
    grid = _two_dim_grids()["RegularSpaceGrid"]
    regressor, particles = _regressor()
    seen = {}

    class Recording(glob.OptimizerDPBase):
        def getNbRegime(self):
            return 1

        def getNbControl(self):
            return 1

        def getSimuFuncSize(self):
            return 2

        def stepOptimize(self, grid, point, cont_values, previous_values):
            seen.setdefault("stepOptimize.point", point)
            nb_simul = previous_values[0].shape[0]
            return np.zeros((nb_simul, 1)), np.zeros((nb_simul, 1))

        def stepSimulate(self, grid, continuations, state, phi):
            seen.setdefault("stepSimulate.phi", np.array(phi))
            seen.setdefault("getStochasticRealization", state.getStochasticRealization())
            seen.setdefault("getPtStock", state.getPtStock())

    optimizer = Recording()
    values = [np.ones((particles.shape[1], grid.getNbPoints()))]
    step = glob.TransitionStepRegressionDP(grid, grid, optimizer)
    _, controls = step.oneStep(values, regressor)
    with tempfile.TemporaryDirectory() as folder:
        name = folder + "/shapes"
        writer = MurvexArchive.BinaryFileArchive(name, "w")
        step.dumpContinuationValues(writer, "s", 0, values, controls, regressor)
        del writer
        reader = MurvexArchive.BinaryFileArchive(name, "r")
        states = [glob.StateWithStocks(0, np.zeros(2), np.arange(3.0))]
        glob.SimulateStepRegression(reader, 0, "s", grid, optimizer).oneStep(states, np.zeros((2, 1)))
        del reader
    return seen


def _shape_cases():
    """(documented member, how to get what it hands over, shape in the docstring, shape that arrives)."""
    cases = []
    for name in ["RegularSpaceGrid", "GeneralSpaceGrid", "RegularLegendreGrid", "SparseSpaceGridBound",
                 "SparseSpaceGridNoBound"]:
        iterator = type(_two_dim_grids()[name].getGridIterator()).__name__
        cases.append((f"MurvexGrids.{iterator}.getCoordinate",
                      lambda name=name: _two_dim_grids()[name].getGridIterator().getCoordinate(), "(d, 1)", (2, 1)))
    for method, argument in [("lowerPositionCoord", np.array([0.5, 0.5])), ("upperPositionCoord", np.array([0.5, 0.5])),
                             ("getMeshSize", _int32(0, 0))]:
        cases.append((f"MurvexGrids.RegularSpaceGrid.{method}",
                      lambda method=method, argument=argument: getattr(_two_dim_grids()["RegularSpaceGrid"], method)(
                          argument), "(d, 1)", (2, 1)))
    cases += [
        ("MurvexGrids.RegularSpaceGrid.getDimensions",
         lambda: _two_dim_grids()["RegularSpaceGrid"].getDimensions(), "(d, 1)", (2, 1)),
        ("MurvexGrids.LinearInterpolator.applyVec",
         lambda: _two_dim_grids()["RegularSpaceGrid"].createInterpolator(np.array([0.5, 0.5])).applyVec(
             np.ones((3, 9))), "(functions, 1)", (3, 1)),
        ("MurvexReg.BaseRegression.getCoordBasisFunction",
         lambda: _regressor()[0].getCoordBasisFunction(np.ones(20)), "(getNumberOfFunction(), 1)", (12, 1)),
        ("MurvexReg.LocalLinearRegression.getMesh1D", lambda: _regressor()[0].getMesh1D()[0], "(nbMesh[i] + 1, 1)",
         (3, 1)),
        ("MurvexReg.LocalLinearRegression.getNbMesh", lambda: _regressor()[0].getNbMesh(), "(d, 1)", (2, 1)),
        ("MurvexReg.LocalLinearRegression.getSimToCell", lambda: _regressor()[0].getSimToCell(), "(nbSimul, 1)",
         (20, 1)),
        ("MurvexGlobal.OptimizerDPBase.stepOptimize", lambda: _arguments_of_a_two_dim_step()["stepOptimize.point"],
         "(d, 1)", (2, 1)),
        ("MurvexGlobal.OptimizerDPBase.stepSimulate", lambda: _arguments_of_a_two_dim_step()["stepSimulate.phi"],
         "1-D", (2,)),
        ("MurvexGlobal.StateWithStocks.getStochasticRealization",
         lambda: _arguments_of_a_two_dim_step()["getStochasticRealization"], "(n, 1)", (3, 1)),
        ("MurvexGlobal.StateWithStocks.getPtStock", lambda: _arguments_of_a_two_dim_step()["getPtStock"], "(d, 1)",
         (2, 1)),
    ]
    return cases


SHAPE_CASES = _shape_cases()


@pytest.mark.parametrize("qualified, produce, documented, arriving", SHAPE_CASES, ids=[c[0] for c in SHAPE_CASES])
def test_docstring_gives_the_shape_that_arrives(qualified, produce, documented, arriving):
    module, *path = qualified.split(".")
    member = importlib.import_module(module)
    for name in path:
        member = getattr(member, name)
    assert np.shape(produce()) == arriving
    assert documented in own_text(member.__doc__), f"{qualified} does not say {documented}"
