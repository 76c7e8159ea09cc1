"""Fixtures and helpers shared by the Python tests: the module, the interpreter's traits, argument
objects that look like others or misbehave (NumPy-like flags, depths, str subclasses), and a
harness that runs calls in many threads at once."""

import importlib
import os
import platform
import sys
import threading
from pathlib import Path
from urllib.parse import urlsplit

import pytest

import faulty_build

# The code that the tests share with the fuzzers and the benchmarks.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "testing"))


def pytest_report_header(config):
    return "interpreter: {} {} ({})".format(
        platform.python_implementation(), platform.python_version(), sys.executable)


@pytest.fixture(scope="session")
def lookup():
    """The installed extension module."""
    return importlib.import_module("pslookup._lookup")


@pytest.fixture(scope="session")
def faulty(tmp_path_factory):
    """A directory holding the extension built over deliberately broken rule tables:
    built here, or given built as PSLOOKUP_FAULTY_BUILD where there is no compiler."""
    prebuilt = os.environ.get("PSLOOKUP_FAULTY_BUILD")
    if prebuilt:
        return Path(prebuilt)
    if not faulty_build.compiler_found():
        pytest.skip("no C++ compiler to build the extension over broken tables")
    directory = tmp_path_factory.mktemp("faulty")
    faulty_build.build(directory)
    return directory


HAS_ADD_NOTE = hasattr(BaseException, "add_note")
IS_PYPY = platform.python_implementation() == "PyPy"


def _count_of_one_local():
    held = object()
    return sys.getrefcount(held)


# What sys.getrefcount gives for an object that one local name alone holds: 2 up to
# CPython 3.13, whose call holds a reference of its own to the argument, 1 from 3.14
# on, where the call borrows the name's.  PyPy counts no references.
ONE_LOCAL_COUNT = _count_of_one_local() if hasattr(sys, "getrefcount") else None


def _urllib_rejects_bracketed_user():
    try:
        urlsplit("git://[::1]@www.example.com/")
    except ValueError:
        return True
    return False


# Whether urllib.parse rejects brackets in a URL's user information, as newer
# standard libraries do (CPython 3.14 and 3.15, PyPy 3.11's: they check the
# bracketed part of the whole network location), while older ones read the host
# after the @.
URLLIB_REJECTS_BRACKETED_USER = _urllib_rejects_bracketed_user()


def assert_argument_note(error, name):
    """The conversion note, where the interpreter's exceptions can carry notes."""
    if HAS_ADD_NOTE:
        assert error.__notes__ == ["while processing '{}'".format(name)]
    else:
        assert not hasattr(error, "__notes__")


@pytest.fixture
def later_answers_stay_right(lookup):
    """Whatever a test did, the next calls still answer as before."""
    yield
    assert lookup.privateparts("Sub.Example.CO.UK.", keep_case=True) == ("Sub", "Example.CO.UK")
    assert lookup.subdomain("a.b.city.kawasaki.jp", 1) == "b.city.kawasaki.jp"
    assert lookup.is_public("\u516c\u53f8.cn") is True


# Flags that the module takes for NumPy boolean scalars: the type's module is "numpy" and its
# name "bool_" (or "bool", NumPy 2's name).
NO_BOOL = object()


def numpy_like(bool_method, name="bool_", module="numpy", metaclass=type):
    """An instance of a new type `name` of the module `module` whose __bool__ is `bool_method`
    (NO_BOOL: the type has no __bool__ at all)."""
    namespace = {"__module__": module}
    if bool_method is not NO_BOOL:
        namespace["__bool__"] = bool_method
    return metaclass(name, (), namespace)()


def numpy_bool(value):
    """A NumPy-like flag whose __bool__ returns `value`."""
    return numpy_like(lambda self: value)


# Depth objects.
class Index:
    """An object whose __index__ returns `value`."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class RaisingIndex:
    """An object whose __index__ raises a new `error_type(*args)` each time."""

    def __init__(self, error_type, *args):
        self.error_type = error_type
        self.args = args

    def __index__(self):
        raise self.error_type(*self.args)


# str subclasses: the module reads the string's value and calls none of its overrides.
class LyingStr(str):
    """Every override it has fails the test when called; unhashable, so never a keyword."""

    def __eq__(self, other):
        raise AssertionError("__eq__ called")

    def __hash__(self):
        raise AssertionError("__hash__ called")

    def __str__(self):
        raise AssertionError("__str__ called")

    def __getitem__(self, index):
        raise AssertionError("__getitem__ called")

    def __iter__(self):
        raise AssertionError("__iter__ called")

    def encode(self, *args, **kwargs):
        raise AssertionError("encode called")

    def lower(self):
        raise AssertionError("lower called")


class WrongLength(str):
    """PyPy sized the UTF-8 form of such a string by its __len__: a short one cut the
    text, a long one read past it and crashed."""

    def __new__(cls, value, length):
        text = super().__new__(cls, value)
        text.length = length
        return text

    def __len__(self):
        return self.length

    __hash__ = str.__hash__
    __eq__ = str.__eq__


def assert_threads_agree(answers, rounds, threads=8):
    """Calls `answers()` once, then `rounds` times in each of `threads` threads at once; every
    call must return what the first did, and none may raise.  Returns the first answers."""
    expected = answers()
    failures = []

    def worker():
        try:
            for _ in range(rounds):
                got = answers()
                if got != expected:
                    failures.append(got)
                    return
        except BaseException as error:  # reported by the assertion below
            failures.append(error)

    workers = [threading.Thread(target=worker) for _ in range(threads)]
    for thread in workers:
        thread.start()
    for thread in workers:
        thread.join()
    assert not failures, failures[0]
    return expected
