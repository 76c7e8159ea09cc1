"""Fixtures and helpers shared by the Python tests: the module, the interpreter's traits, argument
objects that look like others or misbehave (NumPy-like flags, depths, str subclasses) with one
table each of the answers they must get, and a harness that runs calls in many threads at once."""

import importlib
import os
import platform
import sys
import threading
from pathlib import Path
from typing import NamedTuple, Optional

import pytest

import faulty_build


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


class Raises(NamedTuple):
    """The expected outcome of a call that raises."""
    error_type: type
    message: Optional[str] = None  # the only argument of the exception; None: not checked
    note: Optional[str] = None     # the parameter named by the conversion note; None: not checked


def assert_outcome(call, expected):
    """Runs `call()`: it raises as `expected` says, or returns `expected`, of the same type (and
    for a tuple, str items of exact type)."""
    if isinstance(expected, Raises):
        with pytest.raises(expected.error_type) as caught:
            call()
        assert caught.type is expected.error_type
        if expected.message is not None:
            assert caught.value.args == (expected.message,)
        if expected.note is not None:
            assert_argument_note(caught.value, expected.note)
        return
    result = call()
    assert result == expected and type(result) is type(expected)
    if type(result) is tuple:
        assert all(type(part) is str for part in result)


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


class Unstringable(type):
    """A metaclass whose __module__ cannot be read."""

    @property
    def __module__(cls):
        raise RuntimeError("no module")


def _raise(error):
    raise error


_NO_BOOL_FLAG = numpy_like(NO_BOOL)

# Each row: a call with a NumPy-like flag, then its answer or how it raises.
NUMPY_LIKE_FLAG_CALLS = [
    (lambda m: m.publicsuffix("x.zz", accept_unknown=numpy_bool(False)), None),
    (lambda m: m.publicsuffix("x.zz", accept_unknown=numpy_bool(True)), "zz"),
    (lambda m: m.is_public("zz", accept_unknown=numpy_like(lambda self: True, name="bool")), True),
    # Another name in the numpy module is not a boolean scalar.
    (lambda m: m.is_public("zz", accept_unknown=numpy_like(lambda self: True, name="int64")),
     Raises(TypeError, "'int64' object is not an instance of 'bool'", "accept_unknown")),
    # A type whose __module__ cannot be read is no NumPy boolean.
    (lambda m: m.is_public("com", icann_only=numpy_like(lambda self: True, metaclass=Unstringable)),
     Raises(TypeError, "'bool_' object is not an instance of 'bool'", "icann_only")),
    (lambda m: m.is_public("zz", icann_only=_NO_BOOL_FLAG),
     Raises(TypeError, "object of type '{}' does not define a '__bool__' conversion".format(
         type(_NO_BOOL_FLAG)), "icann_only")),
    # __bool__ that is not callable: the interpreter's own TypeError.
    (lambda m: m.publicsuffix("com", keep_case=numpy_like(None)),
     Raises(TypeError, note="keep_case")),
    # __bool__ returning anything but a bool.
    (lambda m: m.is_public("zz", icann_only=numpy_bool(1)),
     Raises(TypeError, "'int' object is not an instance of 'bool'", "icann_only")),
    (lambda m: m.is_public("com", icann_only=numpy_bool(None)),
     Raises(TypeError, "'None' is not an instance of 'bool'", "icann_only")),
    (lambda m: m.is_public("com", accept_unknown=numpy_bool("yes")),
     Raises(TypeError, "'str' object is not an instance of 'bool'", "accept_unknown")),
    # __bool__ raising.
    (lambda m: m.publicsuffix("zz", keep_case=numpy_like(
        lambda self: _raise(ZeroDivisionError("no truth")))),
     Raises(ZeroDivisionError, "no truth", "keep_case")),
    (lambda m: m.is_private("a.com", accept_unknown=numpy_like(
        lambda self: _raise(KeyboardInterrupt()))),
     Raises(KeyboardInterrupt)),
]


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


class IntSubclass(int):
    pass


class IntWithOtherIndex(int):
    """An int whose __index__ disagrees with its value: the value counts."""

    def __index__(self):
        return 0


# subdomain("a.b.example.com", depth): the name has two subdomain labels.  Each row: the depth,
# then the answer or how the call raises, always with the note for 'depth'.
SUBDOMAIN_DEPTHS = [
    (0, "example.com"),
    (2, "a.b.example.com"),  # k, the number of subdomain labels
    (3, None),               # k + 1
    (2**64 - 1, None),
    (True, "b.example.com"),
    (False, "example.com"),
    (Index(1), "b.example.com"),
    (IntSubclass(2), "a.b.example.com"),
    (IntWithOtherIndex(1), "b.example.com"),
    (Index(2**64 - 1), None),
    (-1, Raises(OverflowError)),
    (2**64, Raises(OverflowError)),
    (-(10**100), Raises(OverflowError)),
    (IntSubclass(-5), Raises(OverflowError)),
    (Index(2**64), Raises(OverflowError)),
    (Index(10**100), Raises(OverflowError)),
    (Index(-1), Raises(OverflowError)),
    (RaisingIndex(LookupError, "no depth today"), Raises(LookupError, "no depth today")),
    (Index("1"), Raises(TypeError)),
    (1.0, Raises(TypeError)),
    ("1", Raises(TypeError)),
    (object(), Raises(TypeError)),
    (None, Raises(TypeError)),
]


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


class OtherStr(str):
    """Unequal to everything, itself included, and another text under str()."""

    def __str__(self):
        return "other.org"

    def __eq__(self, other):
        return False

    __hash__ = str.__hash__


class UnequalStr(str):
    """Unequal to everything, itself included, with one hash for all: a keyword name that
    only its value can bind."""

    def __eq__(self, other):
        return False

    def __hash__(self):
        return 0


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


def _wrong_length_cases(length):
    def text(value):
        return WrongLength(value, length)

    flag_false = numpy_like(lambda self: False, module=text("numpy"))
    return [
        (lambda m: m.publicsuffix(text("A.B.Example.CO.UK"), keep_case=True), "CO.UK"),
        (lambda m: m.privateparts(text("A.B.Example.CO.UK")), ("a", "b", "example.co.uk")),
        (lambda m: m.publicsuffix("a.b.de.com", **{text("icann_only"): True}), "com"),
        (lambda m: m.is_public("zz", accept_unknown=flag_false), False),
        (lambda m: m.is_public(text("a\udc80")), Raises(UnicodeEncodeError)),
    ]


# Each row: a call with a str subclass as domain, keyword name or type module, then its answer or
# how it raises.
STR_SUBCLASS_CALLS = [
    (lambda m: m.privatesuffix(OtherStr("www.Example.COM")), "example.com"),
    (lambda m: m.privateparts(OtherStr("a.example.com"), keep_case=True), ("a", "example.com")),
    (lambda m: m.privateparts(LyingStr("A.B.Example.CO.UK."), keep_case=True),
     ("A", "B", "Example.CO.UK")),
    (lambda m: m.subdomain(LyingStr("A.B.Example.CO.UK."), 1), "b.example.co.uk"),
    (lambda m: m.is_private(LyingStr("A.B.Example.CO.UK.")), True),
    (lambda m: m.publicsuffix(LyingStr("x.com")), "com"),
    (lambda m: m.is_public(LyingStr("\ud800")), Raises(UnicodeEncodeError)),
    # Keywords bind by value.
    (lambda m: m.publicsuffix("a.b.de.com", **{UnequalStr("icann_only"): True}), "com"),
    (lambda m: m.is_public("com", **{UnequalStr("keep_case"): True}),
     Raises(TypeError, "is_public() got an unexpected keyword argument 'keep_case'")),
    *[case for length in (0, 3, 100, 10**7) for case in _wrong_length_cases(length)],
]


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
