"""Every public class and method of the modules says what it takes and returns."""

import ast
import importlib
import pathlib
import re

import pytest

DOCUMENTED_MODULES = ["MurvexGrids", "MurvexReg", "MurvexGlobal"]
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


def test_archive_stub_documents_every_public_method():
    archive = importlib.import_module("MurvexArchive")
    stub_path = pathlib.Path(archive.__file__).with_suffix(".pyi")
    stub = ast.parse(stub_path.read_text())
    documented = {}
    for node in stub.body:
        if isinstance(node, ast.ClassDef):
            assert ast.get_docstring(node), f"stub class {node.name} has no docstring"
            documented[node.name] = {item.name for item in node.body
                                     if isinstance(item, ast.FunctionDef) and (ast.get_docstring(item)
                                                                              or item.name == "__init__")}
    for qualified, member in public_members(archive):
        if "." in qualified:
            class_name, method = qualified.split(".")
            assert method in documented.get(class_name, set()), f"MurvexArchive.{qualified} is not in the stub"
        else:
            assert qualified in documented, f"MurvexArchive.{qualified} is not in the stub"
