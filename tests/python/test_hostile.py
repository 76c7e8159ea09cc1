"""Hostile input: huge names, every code point, surrogates, NUL, and threads that switch inside
calls (the str subclasses, depths and flags that misbehave are tables in test_arguments.py).  Each
gets its answer or its exception, and the module keeps answering correctly afterwards."""

import sys
import time
from pathlib import Path

import pytest

from conftest import (assert_argument_note, assert_threads_agree, Index, LyingStr, numpy_bool,
                      numpy_like, WrongLength)

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "reference"))

import slow_lookup  # noqa: E402

try:
    import numpy
except ImportError:  # not every interpreter has a NumPy wheel
    numpy = None

MEGABYTE = 1 << 20


pytestmark = pytest.mark.usefixtures("later_answers_stay_right")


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


# NumPy-like flags, depths and str subclasses that misbehave are rows of the tables in
# test_arguments.py, which runs them with the same check of later answers.  Here, a real NumPy scalar
# that a flag's __bool__ returns.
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
class YieldingDepth(Index):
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
