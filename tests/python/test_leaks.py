"""Nothing leaks: every function on its success paths and on each kind of argument error, called
many times, keeps resident memory flat; on CPython the reference counts of the arguments and of
the singletons it returns are unchanged and each result is held only by its caller.

The ordinary run makes 300,000 calls per scenario; PSLOOKUP_LONG=1 makes fifty times as many
(a million or more per function), PSLOOKUP_LEAK_CALLS=N any number."""

import gc
import os
import sys

import pytest

from conftest import Index, IS_PYPY, NO_BOOL, numpy_like, ONE_LOCAL_COUNT, RaisingIndex

try:
    import numpy
except ImportError:  # not every interpreter has a NumPy wheel
    numpy = None

CALLS = int(os.environ.get("PSLOOKUP_LEAK_CALLS")
            or 300_000 * (50 if os.environ.get("PSLOOKUP_LONG") else 1))
# Far below what a leak of one lower-cased copy or one exception per call adds over half the
# calls (the long name below alone is 4 KB), far above the interpreter's own noise once warm.
TOLERANCE = 8 * 1024 * 1024

LONG_NAME = "Sub." * 1000 + "Example.CO.UK"
# Few labels but long ones: a tuple of many strings costs PyPy a lot of memory for a while.
LONG_LABELS = "Sub." * 20 + "X" * 1000 + ".Example.CO.UK"


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def expect(error_type, call):
    def run():
        try:
            call()
        except error_type:
            return
        raise AssertionError("{} not raised".format(error_type.__name__))
    return run


def raising_bool(self):
    raise ValueError("no truth")


class Domain(str):
    pass


# Every name is made once: PyPy itself keeps memory for each new str with characters beyond
# Latin-1 passed to any native function, so a name built afresh in each call would measure PyPy.
def answers(m):
    depth = Index(10**9)
    subclassed = Domain(LONG_NAME)
    # Its answers are ASCII, for the same reason.
    changing_length = "\u0130\u212a\u03a3." * 300 + "Example.COM"
    invalid = LONG_NAME + ".."
    leading_dot = "." + LONG_NAME
    return [
        lambda: m.publicsuffix(LONG_NAME), lambda: m.publicsuffix(LONG_NAME, keep_case=True),
        lambda: m.privatesuffix(LONG_NAME, icann_only=True),
        lambda: m.is_public(LONG_NAME), lambda: m.is_private(LONG_NAME, accept_unknown=False),
        lambda: m.privateparts(LONG_LABELS), lambda: m.privateparts("a.b.example.com", keep_case=True),
        lambda: m.subdomain(LONG_NAME, 3), lambda: m.subdomain(LONG_NAME, depth),
        lambda: m.subdomain(subclassed, 2**64 - 1),
        lambda: m.privatesuffix(changing_length, keep_case=True),
        lambda: m.subdomain(changing_length, 0),
        lambda: m.is_public(invalid, accept_unknown=False),
        lambda: m.privateparts(leading_dot),  # invalid
        lambda: m.subdomain("localhost", 0, accept_unknown=False),  # no public suffix
    ]


def binding_errors(m):
    calls = [
        expect(TypeError, lambda: m.is_public(LONG_NAME, True)),
        expect(TypeError, lambda: m.subdomain(LONG_NAME, 1, True)),
        expect(TypeError, lambda: m.is_private(LONG_NAME, keep_case=True)),
        expect(TypeError, lambda: m.publicsuffix(LONG_NAME, domain=LONG_NAME)),
        expect(TypeError, lambda: m.subdomain()),
        expect(TypeError, lambda: m.subdomain(depth=1)),
    ]
    if not IS_PYPY:
        # The message names the keyword with three U+FFFD.  PyPy keeps memory for every new str
        # with characters beyond Latin-1 that crosses into native code (the same happens for a
        # native function that ignores its argument), so there it would measure PyPy.
        calls.append(expect(TypeError, lambda: m.is_public("com", **{"\ud800": True})))
    return calls


def conversion_errors(m):
    # The objects too are made once: PyPy keeps the native form of every type it passes.
    surrogate = LONG_NAME + "\udc80"
    raising_depth = RaisingIndex(ValueError, "no depth")
    huge_depth = Index(2**64)
    not_callable = numpy_like(None)
    raising = numpy_like(raising_bool)
    not_bool = numpy_like(lambda self: 1)
    without_bool = numpy_like(NO_BOOL)
    calls = [
        expect(TypeError, lambda: m.is_public(b"com")),
        expect(TypeError, lambda: m.is_public(None)),
        expect(UnicodeEncodeError, lambda: m.privateparts(surrogate)),
        expect(TypeError, lambda: m.subdomain(LONG_NAME, 1.0)),
        expect(ValueError, lambda: m.subdomain(LONG_NAME, raising_depth)),
        expect(OverflowError, lambda: m.subdomain(LONG_NAME, -1)),
        expect(OverflowError, lambda: m.subdomain(LONG_NAME, huge_depth)),
        expect(TypeError, lambda: m.is_public("com", accept_unknown=1)),
        expect(TypeError, lambda: m.is_public("com", icann_only=not_callable)),
        expect(ValueError, lambda: m.publicsuffix("com", keep_case=raising)),
        expect(TypeError, lambda: m.publicsuffix("com", keep_case=not_bool)),
        expect(TypeError, lambda: m.privatesuffix("com", keep_case=without_bool)),
    ]
    if numpy is not None:
        true, one = numpy.True_, numpy.int64(1)
        calls.append(lambda: m.privatesuffix(LONG_NAME, keep_case=true))
        calls.append(expect(TypeError, lambda: m.is_public("com", accept_unknown=one)))
    return calls


def name_parts(m):
    # nameparts and its record, on each path: answers, errors, and what the record does.
    from pslookup import _parts
    changing_length = "\u0130\u212a\u03a3." * 300 + "Example.COM"
    record = _parts.nameparts(LONG_NAME)
    surrogate = LONG_NAME + "\udc80"
    return [
        lambda: _parts.nameparts(LONG_NAME), lambda: _parts.nameparts(LONG_NAME, keep_case=True),
        lambda: _parts.nameparts(changing_length, keep_case=True),
        lambda: _parts.nameparts("localhost", accept_unknown=False),
        lambda: _parts.nameparts(LONG_NAME + ".."),
        lambda: _parts.NameParts("com", "example.com", "", "icann"),
        lambda: (hash(record), repr(record), record == record, record.__reduce__()),
        expect(TypeError, lambda: _parts.nameparts(LONG_NAME, 1)),
        expect(UnicodeEncodeError, lambda: _parts.nameparts(surrogate)),
        expect(TypeError, lambda: _parts.NameParts(1, None, None, None)),
        expect(ValueError, lambda: _parts.NameParts(None, None, None, "x")),
        expect(AttributeError, lambda: setattr(record, "prefix", "x")),
    ]


SCENARIOS = {"answers": answers, "binding errors": binding_errors,
             "conversion errors": conversion_errors, "nameparts": name_parts}


def run(calls, rounds):
    for _ in range(rounds):
        for call in calls:
            call()


@pytest.mark.parametrize("scenario", SCENARIOS)
def test_resident_memory_stays_flat(lookup, scenario):
    calls = SCENARIOS[scenario](lookup)
    rounds = CALLS // len(calls)
    run(calls, rounds // 4)  # warm-up: caches, the JIT, allocator pools
    # Then eight stretches: once the collector has found its level (PyPy takes a while), the
    # second half must not rise above the first; a leak rises in every stretch.
    resident = []
    for _ in range(8):
        run(calls, rounds // 8)
        gc.collect()
        resident.append(resident_bytes())
    growth = max(resident[4:]) - max(resident[:4])
    assert growth < TOLERANCE, "resident memory rose by {} bytes over {} calls: {}".format(
        growth, rounds * len(calls) // 2, resident)


@pytest.mark.skipif(IS_PYPY, reason="reference counts are CPython's")
def test_reference_counts_stay_unchanged(lookup):
    domain = "xy." + LONG_NAME
    surrogate = "a\udc80"
    depth_value = 10**6 + 1  # not a cached small int
    depth = Index(depth_value)
    flag = numpy_like(lambda self: True)
    failing_flag = numpy_like(raising_bool)
    watched = [domain, surrogate, depth, depth_value, flag, failing_flag, None, True, False]

    def calls():
        lookup.publicsuffix(domain, keep_case=True)
        lookup.privateparts(domain, accept_unknown=flag)
        lookup.subdomain(domain, depth)  # None
        lookup.is_public(domain, icann_only=False)
        lookup.is_private(domain)
        lookup.publicsuffix(domain + "..")  # None
        for call in (lambda: lookup.is_public(surrogate), lambda: lookup.is_public(domain, 1),
                     lambda: lookup.subdomain(domain, Index(-1)),
                     lambda: lookup.is_public(domain, icann_only=failing_flag)):
            try:
                call()
            except (TypeError, OverflowError, UnicodeEncodeError, ValueError):
                pass

    calls()
    gc.collect()
    before = [sys.getrefcount(item) for item in watched]
    for _ in range(1000):
        calls()
    gc.collect()
    assert [sys.getrefcount(item) for item in watched] == before

    # Every result is new and held only by the caller.
    result = lookup.publicsuffix(domain)
    assert sys.getrefcount(result) == ONE_LOCAL_COUNT
    result = lookup.privatesuffix(domain, keep_case=True)
    assert sys.getrefcount(result) == ONE_LOCAL_COUNT
    result = lookup.subdomain(domain, 2)
    assert sys.getrefcount(result) == ONE_LOCAL_COUNT
    parts = lookup.privateparts(domain)
    assert sys.getrefcount(parts) == ONE_LOCAL_COUNT
    # Each part is held by the tuple alone.
    assert [sys.getrefcount(parts[index]) for index in range(len(parts))] == [2] * len(parts)


@pytest.mark.skipif(IS_PYPY, reason="reference counts are CPython's")
def test_name_parts_reference_counts_stay_unchanged():
    from pslookup import _parts
    domain = "xy." + LONG_NAME
    given = ("co.uk", "example.co.uk", "xy", "icann")
    watched = [_parts.NameParts, domain, *given, None]

    def calls():
        record = _parts.nameparts(domain, keep_case=True)
        _parts.nameparts(domain + "..")
        made = _parts.NameParts(*given)
        hash(made), repr(made), made == record, made.__reduce__()
        for call in (lambda: _parts.NameParts(1, None, None, None),
                     lambda: setattr(made, "section", None), lambda: _parts.nameparts(domain, 1)):
            try:
                call()
            except (TypeError, AttributeError):
                pass

    calls()
    gc.collect()
    before = [sys.getrefcount(item) for item in watched]
    for _ in range(1000):
        calls()
    gc.collect()
    assert [sys.getrefcount(item) for item in watched] == before
    # The record is held by the caller alone, and each text by the record alone.
    record = _parts.nameparts(domain)
    assert sys.getrefcount(record) == ONE_LOCAL_COUNT
    assert [sys.getrefcount(getattr(record, field)) for field in ("publicsuffix", "privatesuffix",
                                                                  "prefix")] == [2, 2, 2]
