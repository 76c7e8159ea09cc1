"""Tests of generator/stubs.py, which writes the stubs and the column functions of
the package from python/pslookup/_functions.py, on a copy of the package's files."""

import ast
import shutil
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "generator"))

import stubs  # noqa: E402

FILES = ["_functions.py", "_lookup.pyi", "__init__.pyi", "_parts.pyi", "_rule_lists.pyi", "columns.py",
         "columns.pyi", "dataframes.py"]

# A seventh function, as its one line in FUNCTIONS is written.
SEVENTH = ('    Function("registrant", ("domain",), PREDICATE_OPTIONS, Answer.TEXT, help="print the registrant",\n'
           '             column_doc="The registrant of each name, or null."),\n')


@pytest.fixture
def package(tmp_path):
    """A copy of the files that the program reads and writes."""
    for name in FILES:
        shutil.copy(stubs.PACKAGE / name, tmp_path / name)
    return tmp_path


def add_to_functions(package, line):
    """Appends `line` to the FUNCTIONS tuple of the description in `package`."""
    path = package / "_functions.py"
    text = path.read_text(encoding="utf-8")
    start = text.index("FUNCTIONS = (\n")
    end = text.index("\n)\n", start) + 1
    path.write_text(text[:end] + line + text[end:], encoding="utf-8")


def run(package, action, capsys):
    status = stubs.main([action, "--package", str(package)])
    return status, capsys.readouterr().err


def functions_of(path):
    """The top-level (or, in a class, the method) defs of a file, by name: a list for overloads."""
    tree = ast.parse(path.read_text(encoding="utf-8"))
    nodes = [node for node in tree.body if isinstance(node, ast.FunctionDef)] + [
        node for cls in tree.body if isinstance(cls, ast.ClassDef)
        for node in cls.body if isinstance(node, ast.FunctionDef)]
    found = {}
    for node in nodes:
        found.setdefault(node.name, []).append(node)
    return found


def all_of(path):
    tree = ast.parse(path.read_text(encoding="utf-8"))
    (node,) = [node for node in tree.body if isinstance(node, ast.Assign)
               and ast.unparse(node.targets[0]) == "__all__"]
    return ast.literal_eval(node.value)


def parameters(node):
    return ast.unparse(node.args), ast.unparse(node.returns)


def test_a_seventh_function_reaches_every_stub_and_the_columns(package, capsys):
    add_to_functions(package, SEVENTH)
    status, error = run(package, "--check", capsys)
    assert status == 1
    assert sorted(line.split(":")[0] for line in error.splitlines()) == sorted(
        str(package / name) for name in FILES if name not in ("_functions.py", "_parts.pyi"))
    assert run(package, "--write", capsys)[0] == 0
    assert run(package, "--check", capsys) == (0, "")

    keywords = "accept_unknown: bool=True, icann_only: bool=False"
    (stub,) = functions_of(package / "_lookup.pyi")["registrant"]
    assert parameters(stub) == ("domain: str, *, " + keywords, "str | None")
    assert all_of(package / "_lookup.pyi")[-2:] == ["registrant", "LIST_CHECKSUM"]
    (method,) = functions_of(package / "_rule_lists.pyi")["registrant"]
    assert parameters(method) == ("self, domain: str, *, " + keywords, "str | None")
    assert "from pslookup._lookup import registrant as registrant" in (
        package / "__init__.pyi").read_text(encoding="utf-8")
    assert all_of(package / "__init__.pyi")[5:8] == ["subdomain", "registrant", "LIST_CHECKSUM"]

    # In the columns, after the six and before nameparts: its number in the column module.
    for name in ("columns.py", "columns.pyi"):
        assert all_of(package / name)[5:8] == ["subdomain", "registrant", "nameparts"]
    (function,) = functions_of(package / "columns.py")["registrant"]
    assert parameters(function) == (
        "names: Any, *, " + keywords + ", threads: int=1, url: bool=False, psl: Any=None", "Any")
    assert ast.get_docstring(function) == "The registrant of each name, or null."
    assert ast.unparse(function.body[-1]) == (
        "return _answer('registrant', names, 0, accept_unknown, icann_only, False, threads, url, psl)")
    overloads = functions_of(package / "columns.pyi")["registrant"]
    assert [parameters(node)[1] for node in overloads] == [
        "ArrowAnswers", "ArrowAnswerStream", "bytes", "list[str | None]"]
    (method,) = functions_of(package / "dataframes.py")["registrant"]
    assert ast.unparse(method.body[-1]) == "return self._answer(columns.registrant, 'text', (), options)"


@pytest.mark.parametrize("file, edit, reason", [
    ("_parts.pyi", ("# end of the part written by generator/stubs.py\n", ""), "part 'nameparts' has no end marker"),
    ("columns.pyi", ("# begin of the part written by generator/stubs.py: functions\n", ""),
     "an end marker without a begin marker"),
    ("_parts.pyi", (": nameparts\n", ": name_parts\n"), "no part is named 'name_parts' (parts: nameparts)"),
    ("_functions.py", ("FUNCTIONS = (\n", "FUNCTIONS = (\n" + SEVENTH.replace(
        "PREDICATE_OPTIONS", '(("strict", False),)')), "question registrant: _answer takes no option strict"),
])
def test_refuses_what_it_cannot_write_naming_the_place(package, capsys, file, edit, reason):
    path = package / file
    text = path.read_text(encoding="utf-8")
    assert edit[0] in text
    path.write_text(text.replace(edit[0], edit[1], 1), encoding="utf-8")
    before = {name: (package / name).read_bytes() for name in FILES}
    status, error = run(package, "--write", capsys)
    assert status == 2
    assert error.startswith("generator/stubs.py: error: {}".format(path))
    assert error.rstrip().endswith(reason)
    assert {name: (package / name).read_bytes() for name in FILES} == before
