"""Hostile input: huge names, every code point, surrogates, NUL, str subclasses that lie, depths
and flags whose methods misbehave.  Each gets its answer or its exception, and the module keeps
answering correctly afterwards."""

import sys
import time
from pathlib import Path

import pytest

from conftest import (assert_argument_note, assert_threads_agree, Index, IntSubclass, LyingStr,
                      numpy_bool, numpy_like, STR_SUBCLASS_CALLS, SUBDOMAIN_DEPTHS, WrongLength)

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "reference"))

import slow_lookup  # noqa: E402

try:
    import numpy
except ImportError:  # not every interpreter has a NumPy wheel
    numpy = None

MEGABYTE = 1 << 20


@pytest.fixture(autouse=True)
def later_answers_stay_right(lookup):
    """Whatever a test did, the next calls still answer as before."""
    yield
    assert lookup.privateparts("Sub.Example.CO.UK.", keep_case=True) == ("Sub", "Example.CO.UK")
    assert lookup.subdomain("a.b.city.kawasaki.jp", 1) == "b.city.kawasaki.jp"
    assert lookup.is_public("\u516c\u53f8.cn") is True


@pytest.fixture(scope="module")
def case_data():
    return slow_lookup.CaseData()


# Huge names, with the answers worked out from how they are built.
def test_ten_megabyte_label(lookup):
    label = "Ab" * (5 * MEGABYTE)
    name = label + ".Example.COM."
    assert lookup.privatesuffix(name) == "example.com"
    assert lookup.privateparts(name, keep_case=True) == (label, "Example.COM")
    assert lookup.subdomain(name, 1) == label.lower() + ".example.com"
    assert lookup.is_public(label) is True and lookup.is_public(label, accept_unknown=False) is False


@pytest.mark.parametrize("capital, small", [
    ("\u0130", "i\u0307"),  # two bytes grow to three
    ("\u212a", "k"),        # three bytes shrink to one
    ("\u1e9e", "\u00df"),   # three bytes shrink to two
])
def test_ten_megabytes_of_characters_that_change_length(lookup, capital, small):
    count = 10 * MEGABYTE // len(capital.encode())
    name = "x." + capital * count + ".com"
    assert lookup.subdomain(name, 1) == "x." + small * count + ".com"
    assert lookup.subdomain(name, 1, keep_case=True) == name
    assert lookup.privateparts(name) == ("x", small * count + ".com")


def test_ten_megabytes_of_sigmas(lookup):
    count = 5 * MEGABYTE
    # Only the last sigma has a cased letter before it and none after it.
    assert lookup.publicsuffix("\u03a3" * count) == "\u03c3" * (count - 1) + "\u03c2"
    assert lookup.privatesuffix("\u03a3" * count + ".\u03a3") == "\u03c3" * (count - 1) + "\u03c3.\u03c2"


def test_a_million_labels(lookup):
    name = "a." * 1_000_000 + "Example.COM"
    parts = lookup.privateparts(name)
    assert len(parts) == 1_000_001 and parts[0] == "a" and parts[-1] == "example.com"
    assert lookup.subdomain(name, 1_000_000) == name.lower()
    assert lookup.subdomain(name, 1_000_001) is None
    assert lookup.subdomain(name, 999_999, keep_case=True) == name[2:]
    assert lookup.is_private(name) is True and lookup.publicsuffix(name) == "com"


@pytest.mark.parametrize("name", [
    "." * 1_000_000, "a" + "." * 1_000_000, "." * 1_000_000 + "a", "a." * 500_000 + ".",
    "a." * 500_000 + ".a",
])
def test_a_million_dots_make_invalid_names(lookup, name):
    assert lookup.is_public(name) is False and lookup.is_private(name) is False
    assert lookup.publicsuffix(name) is None and lookup.privateparts(name) is None
    assert lookup.subdomain(name, 0, keep_case=True) is None


def every_code_point():
    """Every code point except the surrogates and the dot, in order."""
    return "".join(chr(c) for c in range(0x110000) if not 0xD800 <= c < 0xE000 and c != 0x2E)


def test_every_code_point_in_one_label(lookup, case_data):
    text = every_code_point()
    assert lookup.publicsuffix(text) == case_data.to_lower(text)
    assert lookup.publicsuffix(text, keep_case=True) == text
    assert lookup.is_public(text, accept_unknown=False) is False


def test_every_code_point_in_labels_of_its_own(lookup, case_data):
    # Each character alone: no neighbour for a sigma.
    labels = list(every_code_point())
    name = ".".join(labels)
    parts = lookup.privateparts(name, icann_only=True)
    expected = [case_data.to_lower(label) for label in labels]
    assert parts == tuple(expected[:-2]) + (expected[-2] + "." + expected[-1],)
    assert lookup.privateparts(name, keep_case=True) == tuple(labels[:-2]) + (".".join(labels[-2:]),)


@pytest.mark.parametrize("name", ["\ud800", "\udfff", "a.\udc80.com", "\ud83d\ude00.com",
                                  "x" * MEGABYTE + "\udbff"])
def test_lone_surrogates_are_refused(lookup, name):
    for call in (lambda: lookup.is_public(name), lambda: lookup.privateparts(name),
                 lambda: lookup.subdomain(name, 0, keep_case=True)):
        with pytest.raises(UnicodeEncodeError) as caught:
            call()
        assert_argument_note(caught.value, "domain")


def test_every_surrogate_is_refused(lookup):
    for code_point in range(0xD800, 0xE000):
        with pytest.raises(UnicodeEncodeError):
            lookup.publicsuffix("a" + chr(code_point) + ".com")


@pytest.mark.parametrize("name, parts", [
    ("\x00", None),
    ("\x00.com", ("\x00.com",)),
    ("a\x00.B\x00.Com", ("a\x00", "b\x00.com")),
    ("\x00" * MEGABYTE + ".com", ("\x00" * MEGABYTE + ".com",)),
    ("com\x00", None),  # one label that no rule covers
])
def test_nul_characters(lookup, name, parts):
    assert lookup.privateparts(name) == parts


# str subclasses: the module reads the string's value and ignores every override.
@pytest.mark.parametrize("call, expected", STR_SUBCLASS_CALLS)
def test_str_subclasses_count_by_their_value(lookup, call, expected):
    if isinstance(expected, tuple) and isinstance(expected[0], type):
        error_type, message = expected
        with pytest.raises(error_type) as caught:
            call(lookup)
        assert caught.value.args == (message,)
    elif isinstance(expected, type):
        with pytest.raises(expected):
            call(lookup)
    else:
        result = call(lookup)
        assert result == expected and type(result) is type(expected)
        if type(result) is tuple:
            assert all(type(part) is str for part in result)


@pytest.mark.parametrize("depth, expected", SUBDOMAIN_DEPTHS)
def test_depths(lookup, depth, expected):
    if type(expected) is tuple:
        error_type, message = expected
        with pytest.raises(error_type) as caught:
            lookup.subdomain("a.b.example.com", depth)
        assert caught.type is error_type
        if message is not None:
            assert caught.value.args == (message,)
        assert_argument_note(caught.value, "depth")
    else:
        assert lookup.subdomain("a.b.example.com", depth) == expected


def test_depth_index_returning_an_int_subclass(lookup):
    # The interpreter accepts it with a DeprecationWarning.
    with pytest.warns(DeprecationWarning):
        assert lookup.subdomain("a.b.example.com", Index(IntSubclass(1))) == "b.example.com"


# Flags that look like NumPy booleans (type module "numpy", name "bool_") but misbehave.
class Unstringable(type):
    """A metaclass whose __module__ cannot be read."""

    @property
    def __module__(cls):
        raise RuntimeError("no module")


def test_numpy_like_flags_that_misbehave(lookup):
    with pytest.raises(TypeError) as caught:
        lookup.is_public("com", icann_only=numpy_bool(None))
    assert caught.value.args == ("'None' is not an instance of 'bool'",)
    assert_argument_note(caught.value, "icann_only")

    with pytest.raises(TypeError) as caught:
        lookup.is_public("com", accept_unknown=numpy_bool("yes"))
    assert caught.value.args == ("'str' object is not an instance of 'bool'",)

    # __bool__ that is not callable: the interpreter's own TypeError.
    with pytest.raises(TypeError) as caught:
        lookup.publicsuffix("com", keep_case=numpy_like(None))
    assert_argument_note(caught.value, "keep_case")

    def raises_base(self):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        lookup.is_private("a.com", accept_unknown=numpy_like(raises_base))

    # A type whose __module__ cannot be read is no NumPy boolean.
    odd = numpy_like(lambda self: True, metaclass=Unstringable)
    with pytest.raises(TypeError) as caught:
        lookup.is_public("com", icann_only=odd)
    assert caught.value.args == ("'bool_' object is not an instance of 'bool'",)
    assert_argument_note(caught.value, "icann_only")


@pytest.mark.skipif(numpy is None, reason="NumPy is not installed for this interpreter")
def test_numpy_bool_returning_a_numpy_bool(lookup):
    scalar_name = type(numpy.True_).__qualname__  # bool_ before NumPy 2, bool from 2 on
    with pytest.raises(TypeError) as caught:
        lookup.is_public("com", icann_only=numpy_bool(numpy.True_))
    assert caught.value.args == ("'{}' object is not an instance of 'bool'".format(scalar_name),)
    assert lookup.is_public("zz", accept_unknown=numpy.bool_(False)) is False
    assert lookup.is_public("zz", accept_unknown=numpy.bool_(True)) is True


# Threads switching inside calls: Python code that the module runs for an argument lets other
# threads run in the middle of a call, while the call holds the borrowed text of its name.
class YieldingDepth:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        time.sleep(0)
        return self.value


def test_threads_switching_inside_calls_agree(lookup):
    yielding_flag = numpy_like(lambda self: time.sleep(0) is None)  # True, after a switch
    names = [WrongLength("X.Y.Sub.Example.CO.UK.", 3), "a.b.\u0130\u212a.city.kawasaki.jp",
             LyingStr("w.x.y.z.de.com"), "a" * 5000 + ".b.c.com"]

    def answers():
        result = []
        for name in names:
            for depth in range(4):
                result.append(lookup.subdomain(name, YieldingDepth(depth), keep_case=yielding_flag))
            result.append(lookup.privateparts(name, icann_only=yielding_flag))
            result.append(lookup.is_private(name, accept_unknown=yielding_flag))
        return result

    expected = assert_threads_agree(answers, rounds=30)
    assert expected[0] == "Example.CO.UK" and expected[3] == "X.Y.Sub.Example.CO.UK"
