"""The type stubs describe the module as it is: every class, function,
method and property on one side exists on the other."""

import ast
import inspect
from pathlib import Path

import vantrel
from vantrel import _vantrel

STUBS = Path(vantrel.__file__).with_name("_vantrel.pyi")


def stub_names():
    tree = ast.parse(STUBS.read_text())
    out = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            out[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        elif isinstance(node, ast.FunctionDef):
            out[node.name] = None
    return out


def module_names():
    out = {}
    for name, value in vars(_vantrel).items():
        if name.startswith("_"):
            continue
        if inspect.isclass(value):
            out[name] = {m for m in vars(value) if not m.startswith("_") or m in ("__init__", "__len__", "__iter__")}
        elif callable(value):
            out[name] = None
    return out


def test_the_stubs_and_the_module_name_the_same_things():
    stubs, module = stub_names(), module_names()
    assert sorted(stubs) == sorted(module)
    for name, members in module.items():
        if members is not None:
            assert stubs[name] - {"__init__"} == members - {"__init__"}, name


def test_the_package_exports_the_module():
    assert sorted(vantrel.__all__) == sorted(set(module_names()) | {"__version__", "Confusion", "WordScore"})
