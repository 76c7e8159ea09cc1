"""The package's six functions on PyPy, which answer through cffi (pslookup._fast), against
pslookup._lookup's own: identical answers and identical exceptions (type,
message, notes) over the hostile corpus, every combination of options and the binding fuzzer's
call shapes; threads at once; and the fall-back to _lookup where the fast path cannot load."""

import itertools
import pickle
import random
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import binding_shapes
import pslookup
from pslookup import _lookup, _parts

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "reference"))

import corpus  # noqa: E402
import slow_lookup  # noqa: E402

from conftest import IS_PYPY, assert_threads_agree  # noqa: E402
from test_binding_safety import DAEMON_INSIDE_A_CALL, LINGERING_EXIT  # noqa: E402

# Elsewhere pslookup's functions are _lookup's own, and these tests would compare them with
# themselves.
pypy_only = pytest.mark.skipif(not IS_PYPY, reason="CPython answers through _lookup itself")

FUNCTIONS = _lookup.__all__[:6]
ORIGINALS = {name: getattr(_lookup, name) for name in FUNCTIONS}

# Names the corpus has no need to hold: text the core cannot be given as UTF-8, text it
# copies to lower case, and names longer than a thread's buffer.
EXTRA_NAMES = [
    "a\udc80.com", "\ud800", "x.\udfff", "\x00", "\x00.com", "A\x00B.Example.COM", "İ.example.com",
    "\u023a\u023e.Kawasaki.JP", "x.\u1e9e\u1e9e.de", "W." * 200 + "Example.COM", "w." * 200 + "example.com",
    "\u0130" * 300 + ".com", ".", "..", "com.", "Com..", "\u3002jp", "\U0001f600.ws", "",
]


def outcome(function, *args, **options):
    """What a call ends in: its answer and the answer's type, or its exception's type, arguments
    and notes."""
    try:
        answer = function(*args, **options)
    except Exception as error:
        return ("raised", type(error), error.args, getattr(error, "__notes__", None))
    return ("answered", type(answer), answer)


def option_sets(name):
    """Every combination of the function's options, given and left out."""
    flags = ("accept_unknown", "icann_only") + (("keep_case",) if name != "is_public"
                                                  and name != "is_private" else ())
    for values in itertools.product((None, True, False), repeat=len(flags)):
        yield {flag: value for flag, value in zip(flags, values) if value is not None}


@pytest.fixture(scope="module")
def names():
    reference = slow_lookup.SlowLookup((ROOT / "data" / "public_suffix_list.dat").read_text(encoding="utf-8"))
    return corpus.names(reference.rules, 3000, seed=20261216, case_data=reference.case) + EXTRA_NAMES


def test_each_interpreter_takes_its_path():
    for name in FUNCTIONS:
        if IS_PYPY:
            function = getattr(pslookup, name)
            assert type(function).__module__ == "pslookup._fast" and function.__wrapped__ is ORIGINALS[name], name
        else:
            assert getattr(pslookup, name) is ORIGINALS[name], name
    assert pslookup.nameparts is _parts.nameparts  # its NameParts answer is the C API's own


@pypy_only
@pytest.mark.parametrize("name", FUNCTIONS)
def test_answers_and_exceptions_are_the_modules_over_the_corpus(names, name):
    fast, original = getattr(pslookup, name), ORIGINALS[name]
    depths = [0, 1, 2, 5] if name == "subdomain" else [None]
    differences = []
    for domain in names:
        for options in option_sets(name):
            for depth in depths:
                args = (domain,) if depth is None else (domain, depth)
                got, expected = outcome(fast, *args, **options), outcome(original, *args, **options)
                if got != expected:
                    differences.append((domain, depth, options, got, expected))
    assert not differences, differences[:5]


# Plain calls whose arguments are one step from the plain shape: subclasses, near-bools,
# depths at and past the edges, keyword domains and unknown names.
class Text(str):
    pass


class Index:
    def __index__(self):
        return 1


ODD_CALLS = [
    ("publicsuffix", (Text("Example.COM"),), {}), ("privatesuffix", ("a.example.com",), {"keep_case": 1}),
    ("is_public", ("com",), {"accept_unknown": None}), ("is_private", ("com",), {"keep_case": True}),
    ("privateparts", (), {"domain": "a.example.com"}), ("privateparts", ("a.b",), {"domain": "x"}),
    ("publicsuffix", ("a", "b"), {}), ("publicsuffix", (), {}), ("subdomain", ("a.b.example.com",), {}),
    ("subdomain", ("a.b.example.com", True), {}), ("subdomain", ("a.b.example.com", Index()), {}),
    ("subdomain", ("a.b.example.com", 2**64 - 1), {}), ("subdomain", ("a.b.example.com", 2**64), {}),
    ("subdomain", ("a.b.example.com", -1), {}), ("subdomain", ("a.b.example.com", 1.0), {}),
    ("subdomain", ("a.b.example.com", 1, 2), {}), ("subdomain", (), {"depth": 1, "domain": "a.example.com"}),
    ("publicsuffix", (b"com",), {}), ("publicsuffix", (None,), {}), ("privateparts", ("com",), {"depth": 1}),
    ("is_public", ("com",), {"foo": True, "accept_unknown": 5}), ("is_public", ("a\udc80",), {"x": 1}),
]


@pypy_only
@pytest.mark.parametrize("name, args, options", ODD_CALLS)
def test_other_call_shapes_are_the_modules(name, args, options):
    assert outcome(getattr(pslookup, name), *args, **options) == outcome(ORIGINALS[name], *args, **options)


def without_addresses(value):
    """`value` with the addresses of objects in reprs ("at 0x7f...") left out: a
    message about a call through functools.partial shows its arguments, each call
    its own."""
    return re.sub(r" at 0x[0-9a-f]+", " at 0x", value) if isinstance(value, str) else value


def shape_outcome(module, shape):
    answer, error = binding_shapes.call(module, shape)
    if error is None:
        return ("answered", type(answer), answer)
    return ("raised", type(error), tuple(map(without_addresses, error.args)), getattr(error, "__notes__", None))


@pypy_only
@pytest.mark.parametrize("name", sorted(ORIGINALS))
def test_a_function_names_itself_as_the_modules_and_pickles(name):
    function, original = getattr(pslookup, name), ORIGINALS[name]
    assert (function.__module__, function.__qualname__, repr(function)) == (
        original.__module__, original.__qualname__, repr(original))
    assert pickle.loads(pickle.dumps(function)) is function


@pypy_only
def test_binding_shapes_end_as_in_the_module():
    rng = random.Random(20261216)
    shapes = [shape for _, shape in binding_shapes.regression_shapes()]
    shapes += [binding_shapes.generate(rng) for _ in range(1500)]
    differences = [shape for shape in shapes
                   if shape_outcome(pslookup, shape) != shape_outcome(_lookup, shape)]
    assert not differences, differences[:3]


@pypy_only
def test_threads_at_once_share_no_buffer(names):
    sample = [name for name in names[::10] if outcome(_lookup.publicsuffix, name)[0] == "answered"]

    def answers():
        return ([pslookup.privatesuffix(name) for name in sample],
                [pslookup.privateparts(name, keep_case=True) for name in sample],
                [pslookup.subdomain(name, 1, icann_only=True) for name in sample])

    expected = assert_threads_agree(answers, rounds=3)
    assert expected[0] == [_lookup.privatesuffix(name) for name in sample]


@pypy_only
def test_without_cffi_the_modules_functions_answer():
    script = textwrap.dedent("""
        import sys
        sys.modules["_cffi_backend"] = None  # as on an interpreter without cffi's backend
        import pslookup
        from pslookup import _lookup, _parts
        assert all(getattr(pslookup, name) is getattr(_lookup, name) for name in _lookup.__all__[:6])
        assert pslookup.nameparts is _parts.nameparts
        print(pslookup.privatesuffix("www.Example.CO.UK"))
    """)
    completed = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert (completed.returncode, completed.stdout, completed.stderr) == (0, "example.co.uk\n", "")


@pypy_only
@pytest.mark.parametrize("scenario", ["blocked in __index__", "collecting slow garbage"])
def test_exit_with_daemon_threads_inside_calls_through_cffi_is_clean(scenario):
    # The scenarios of the module's own test, with the package's functions as `lookup`.
    script = ("import pslookup as lookup\n" + textwrap.dedent(DAEMON_INSIDE_A_CALL[scenario])
              + textwrap.dedent(LINGERING_EXIT) + "print('done')\n")
    for _ in range(2):
        completed = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
        assert (completed.returncode, completed.stdout) == (0, "done\n"), completed.stderr


@pypy_only
def test_cffi_module_is_the_one_generated_from_the_header():
    completed = subprocess.run([sys.executable, str(ROOT / "generator" / "c_abi_module.py"), "--check"],
                               capture_output=True, text=True, timeout=120)
    assert completed.returncode == 0, completed.stderr


@pypy_only
def test_internal_faults_are_the_modules(faulty):
    # The package over the build whose tables fault: the C interface hands the fault to
    # the module's function, whose InternalFault the caller gets.
    script = textwrap.dedent("""
        import glob, importlib.util, sys
        path, = glob.glob(sys.argv[1] + "/_lookup*")
        spec = importlib.util.spec_from_file_location("pslookup._lookup", path)
        faulty = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(faulty)
        sys.modules["pslookup._lookup"] = faulty
        import pslookup
        assert type(pslookup.publicsuffix).__module__ == "pslookup._fast"

        def outcome(function, *args):
            try:
                return function(*args)
            except BaseException as error:
                return type(error).__name__, error.args
        for name in faulty.__all__[:6]:
            args = ("a.x.fault", 0) if name == "subdomain" else ("a.x.fault",)
            got, expected = outcome(getattr(pslookup, name), *args), outcome(getattr(faulty, name), *args)
            assert got == expected and got[0] == "InternalFault", (name, got, expected)
        print("same")
    """)
    completed = subprocess.run([sys.executable, "-c", script, str(faulty)], capture_output=True, text=True,
                               timeout=120)
    assert (completed.returncode, completed.stdout) == (0, "same\n"), completed.stderr


# --- Columns and the command's lines -------------------------------------------------------


def column_outcome(call):
    try:
        return ("answered", call())
    except Exception as error:
        return ("raised", type(error), error.args, getattr(error, "__notes__", None))


COLUMN_QUESTIONS = FUNCTIONS  # the six, in the order of _lookup's __all__


@pypy_only
@pytest.mark.parametrize("question", COLUMN_QUESTIONS)
def test_column_lines_are_the_native_modules(names, question):
    from pslookup import _columns, _fast_columns, columns
    lines = "".join(name + "\n" for name in names[:800] + EXTRA_NAMES if "\n" not in name and "\r" not in name)
    data = lines.encode("utf-8", "surrogatepass") + b"\xff.com\n\ncom"
    depth = 1 if question == "subdomain" else 0
    differences = []
    for options in itertools.product((True, False), repeat=3):
        for threads in (1, 3):
            query = (_columns.QUESTIONS.index(question), False, depth, *options, threads, None)
            for column in (data, bytearray(data)):
                got = _fast_columns.answer(question, column, depth, *options, threads, False)
                if got is None or got != _columns.answer_lines(*query, column):
                    differences.append((query, type(column)))
    urls = b"https://A.Example.CO.UK/x\nhttp://[::1]/\nmailto:x\n\nhttp://b.example.com:80\n"
    got = getattr(columns, question)(urls, **({"depth": 1} if depth else {}), url=True)
    if got != _columns.answer_lines(_columns.QUESTIONS.index(question), True, depth, True, False, False, 1, None,
                                    urls):
        differences.append("url")
    assert not differences, differences[:5]
    # Lists are _columns' own (the fast path leaves them).
    assert _fast_columns.answer(question, names[:10], depth, True, False, False, 1, False) is None


@pypy_only
@pytest.mark.parametrize("call", [
    lambda f: f(["a.example.com", 5]), lambda f: f(["a.example.com", Text("b.example.com")]),
    lambda f: f(["com"], threads=0), lambda f: f(["com"], threads=True), lambda f: f(["com"], icann_only=1),
    lambda f: f(iter(["a.b.example.com"])), lambda f: f(memoryview(b"a.example.com\n")), lambda f: f("com"),
    lambda f: f(b"a.example.com\n", threads=10**30), lambda f: f(b"com", threads=-1),
    lambda f: f(b"a.example.com", icann_only=None), lambda f: f(bytearray(b"x.y.example.com"), threads=2),
])
def test_other_column_calls_are_the_native_modules(monkeypatch, call):
    from pslookup import columns
    got = column_outcome(lambda: call(columns.privatesuffix))
    monkeypatch.setattr(columns, "_through_cffi", None)
    assert got == column_outcome(lambda: call(columns.privatesuffix))


@pypy_only
def test_command_lines_are_the_native_modules():
    from pslookup import _columns, _fast_columns
    block = ("www.Example.CO.UK\n  # note\n\nb\u00fccher.DE.\n10.0.0.1\nhttp://x.com/\na.b.c\n" * 40).encode()
    block += b"\xff.com\nlast.example.com"
    # Readers kept from call to call, as the command keeps them.
    fast_hosts, module_hosts = _fast_columns.command_hosts(), _columns.command_hosts()
    for (question, url), as_json, room in itertools.product(
            [("privatesuffix", False), ("is_private", False), ("privateparts", False), ("privatesuffix", True)],
            (False, True), (64, 1 << 16)):
        query = (_columns.QUESTIONS.index(question), url, 0, True, False, False, 1, None)
        got, expected = bytearray(room), bytearray(room)
        assert (_fast_columns.command_lines(*query, memoryview(block)[3:], as_json, got, fast_hosts)
                == _columns.answer_command_lines(*query, memoryview(block)[3:], as_json, expected, module_hosts))
        assert got == expected
