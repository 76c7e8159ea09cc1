"""The installed type stubs against the installed module: names, parameters, types."""

import ast
import importlib.metadata
import importlib.util
import inspect
import os
import subprocess
import sys
from pathlib import Path

import pytest

import pslookup
import pslookup.columns
from pslookup._functions import COLUMN_QUESTIONS, FUNCTIONS

PACKAGE = Path(pslookup.__file__).parent
ROOT = Path(__file__).resolve().parents[2]

# Annotations as written in the stub; options of every function are bool.
PARAMETER_TYPES = {"domain": "str", "depth": "SupportsIndex", "accept_unknown": "bool",
                   "icann_only": "bool", "keep_case": "bool"}

# Calls that give each function a positive and a negative answer (an invalid name, a name
# that is all public, a name below a private suffix), to hold against the return types.
SAMPLE_CALLS = [(function, (domain,) + (1,) * ("depth" in function.positional))
                for function in FUNCTIONS for domain in ("a..b", "co.uk", "www.example.co.uk")]


def stub_namespace(name):
    """Executes a stub file with postponed annotations (it may use the newer
    annotation syntax), giving real functions whose signatures can be read."""
    source = (PACKAGE / name).read_text(encoding="utf-8")
    namespace = {}
    exec(compile("from __future__ import annotations\n" + source, name, "exec"), namespace)
    return source, namespace


def without_annotations(signature):
    return signature.replace(
        parameters=[parameter.replace(annotation=inspect.Parameter.empty)
                    for parameter in signature.parameters.values()],
        return_annotation=inspect.Signature.empty)


def fits(value, annotation):
    """Whether `value` is of the type the annotation text names (the few forms used here)."""
    for alternative in annotation.split(" | "):
        if alternative == "None" and value is None:
            return True
        if alternative in ("str", "bool") and type(value).__name__ == alternative:
            return True
        if alternative == "tuple[str, ...]" and type(value) is tuple:
            return all(type(item) is str for item in value)
    return False


def test_the_package_ships_its_stubs_and_marker():
    for name in ("py.typed", "__init__.pyi", "_lookup.pyi"):
        assert (PACKAGE / name).is_file(), name


@pytest.mark.parametrize("described", FUNCTIONS, ids=[function.name for function in FUNCTIONS])
def test_extension_stub_signatures_match_the_module(described):
    _, stub = stub_namespace("_lookup.pyi")
    runtime = inspect.signature(getattr(pslookup._lookup, described.name))
    stubbed = inspect.signature(stub[described.name])
    assert str(without_annotations(stubbed)) == str(runtime)
    assert without_annotations(stubbed) == runtime
    assert {parameter.name: parameter.annotation
            for parameter in stubbed.parameters.values()} == {
        parameter: PARAMETER_TYPES[parameter] for parameter in runtime.parameters}
    assert stubbed.return_annotation == described.answer.value


def test_extension_stub_names_match_the_module():
    source, stub = stub_namespace("_lookup.pyi")
    assert stub["__all__"] == pslookup._lookup.__all__
    tree = ast.parse(source)
    defined = [node.name for node in tree.body if isinstance(node, ast.FunctionDef)]
    annotated = {node.target.id: ast.unparse(node.annotation) for node in tree.body
                 if isinstance(node, ast.AnnAssign)}
    assert defined + list(annotated) == pslookup._lookup.__all__
    assert annotated == {"LIST_CHECKSUM": "Final[str]"}
    assert type(pslookup.LIST_CHECKSUM) is str


@pytest.mark.parametrize("described,arguments", SAMPLE_CALLS)
def test_answers_fit_the_stubbed_return_types(described, arguments):
    assert fits(getattr(pslookup, described.name)(*arguments), described.answer.value)


def test_package_stub_re_exports_every_name():
    source = (PACKAGE / "__init__.pyi").read_text(encoding="utf-8")
    tree = ast.parse(source)
    exported = {}
    for node in tree.body:
        if isinstance(node, ast.ImportFrom) and node.module != "typing":
            assert node.module in ("pslookup._lookup", "pslookup._parts", "pslookup._hosts", "pslookup._lists")
            for alias in node.names:
                assert alias.asname == alias.name  # "X as X" marks a re-export
                exported[alias.name] = node.module
    assert sorted(exported) == sorted(pslookup.__all__)
    assigned = [node for node in tree.body if isinstance(node, ast.Assign)]
    assert [ast.unparse(node.targets[0]) for node in assigned] == ["__all__"]
    assert ast.literal_eval(assigned[0].value) == pslookup.__all__
    annotated = {node.target.id: ast.unparse(node.annotation) for node in tree.body
                 if isinstance(node, ast.AnnAssign)}
    assert annotated == {"__version__": "Final[str]"}


def test_parts_stub_names_the_fields_and_parameters_of_the_module():
    tree = ast.parse((PACKAGE / "_parts.pyi").read_text(encoding="utf-8"))
    (function,) = [node for node in tree.body if isinstance(node, ast.FunctionDef)]
    (result_class,) = [node for node in tree.body if isinstance(node, ast.ClassDef)]
    parameters = [argument.arg for argument in function.args.args + function.args.kwonlyargs]
    assert parameters == list(inspect.signature(pslookup.nameparts).parameters)
    assert ast.unparse(function.returns) == "NameParts" == result_class.name
    fields = [node.name for node in result_class.body
              if isinstance(node, ast.FunctionDef) and not node.name.startswith("__")]
    assert tuple(fields) == pslookup.NameParts.__match_args__
    assert [parameter.arg for parameter in next(
        node for node in result_class.body
        if isinstance(node, ast.FunctionDef) and node.name == "__new__").args.args[1:]] == fields


def test_stubs_and_column_functions_are_written_from_the_description():
    # The checked-in files, which the wheel ships; the installed ones are held to the
    # module by the tests above and stubtest below.
    completed = subprocess.run([sys.executable, str(ROOT / "generator" / "stubs.py"), "--check"],
                               capture_output=True, text=True, timeout=120)
    assert completed.returncode == 0, completed.stderr


@pytest.mark.parametrize("question", COLUMN_QUESTIONS, ids=[question.name for question in COLUMN_QUESTIONS])
def test_column_functions_take_and_tell_what_the_description_gives(question):
    function = getattr(pslookup.columns, question.name)
    ordinary, keyword = inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.KEYWORD_ONLY
    expected = [(name, ordinary, inspect.Parameter.empty) for name in (question.column, *question.positional)]
    expected += [(name, keyword, default) for name, default in question.options + (("threads", 1),)]
    expected += [("url", keyword, False)] * question.takes_url
    expected += [("psl", keyword, None)] * question.takes_list
    assert [(parameter.name, parameter.kind, parameter.default)
            for parameter in inspect.signature(function).parameters.values()] == expected
    assert (function.__name__, function.__qualname__, function.__module__) == (
        question.name, question.name, "pslookup.columns")
    assert inspect.getdoc(function) == question.doc


def test_version_is_the_installed_distribution_version():
    assert type(pslookup.__version__) is str
    assert pslookup.__version__ == importlib.metadata.version("pslookup")
    assert "__version__" not in pslookup.__all__  # not part of `import *`


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None,
                    reason="mypy is not installed for this interpreter")
def test_stubtest_finds_the_stubs_true_to_the_installed_package(tmp_path):
    # From an empty directory, so that only the installed package is checked.  The
    # modules of PyPy's way in (pslookup._fast) import only where cffi's backend does.
    arguments = []
    if importlib.util.find_spec("_cffi_backend") is None:
        allowlist = tmp_path / "pypy-only.txt"
        allowlist.write_text("pslookup._fast\npslookup._c_abi\n", encoding="utf-8")
        arguments = ["--allowlist", str(allowlist)]
    completed = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "pslookup", *arguments], cwd=tmp_path,
        env=dict(os.environ, MYPY_CACHE_DIR=str(tmp_path / "cache")),
        capture_output=True, text=True, timeout=600)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    assert completed.stdout.startswith("Success: no issues found"), completed.stdout
