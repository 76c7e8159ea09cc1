"""pslookup.columns: the six questions over a column give, row for row, what the per-name
functions give, in every form a column comes in (list, lines of bytes, Arrow arrays and streams
from pyarrow and polars), with any number of threads; nulls in give nulls out; bad columns
raise once, before any answer, and a malformed Arrow array never gets read out of bounds.

The Arrow libraries are installed where they have wheels (CPython); elsewhere their tests skip.
Hand-made Arrow structures need ctypes.pythonapi, which only CPython has.
"""

import ctypes
import gc
import itertools
import os
import random
import subprocess
import sys
from pathlib import Path

import pytest

import pslookup
from pslookup import columns
from pslookup._functions import FUNCTIONS
from conftest import IS_PYPY, assert_threads_agree

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))

import make_corpus  # noqa: E402

try:
    import pyarrow as pa
except ImportError:
    pa = None
try:
    import polars as pl
except ImportError:
    pl = None

needs_pyarrow = pytest.mark.skipif(pa is None, reason="pyarrow has no wheel for this interpreter")
needs_polars = pytest.mark.skipif(pl is None, reason="polars has no wheel for this interpreter")

MEGABYTE = 1 << 20
# Every combination of options, for each question of the six (with the options it takes).
QUERIES = [
    (function.name, dict(zip([name for name, _ in function.options], values)))
    for function in FUNCTIONS for values in itertools.product((True, False), repeat=len(function.options))
]
DEPTHS = (0, 2)


@pytest.fixture(scope="module")
def corpus():
    """Names of the benchmark corpus, and the hostile ones that are no lines' worth of trouble."""
    rules = make_corpus.read_rules(ROOT / "data" / "public_suffix_list.dat")
    generator = make_corpus.Corpus(rules, random.Random(20))
    # PSLOOKUP_CORPUS_SIZE makes it smaller, as for the other corpus tests (valgrind).
    count = int(os.environ.get("PSLOOKUP_CORPUS_SIZE") or (6000 if IS_PYPY else 20000))
    names = [generator.name() for _ in range(min(count, 20000))]
    return names + [
        "", ".", "a..b", "co.uk", "Sub.Example.CO.UK.", "a.b.city.kawasaki.jp", "\u516c\u53f8.cn",
        "x.\u0130.com", "\u212a.example.com", "\u03a3.\u03a3\u03a3", "a\x00.B\x00.Com", "\x00",
        "a\tb.example.com", "EXAMPLE.com.", "192.168.0.1", "xn--p1ai", "a." * 300 + "com",
    ]


def per_name(question, names, options, depth=0):
    function = getattr(pslookup, question)
    if question == "subdomain":
        return [None if name is None else function(name, depth, **options) for name in names]
    return [None if name is None else function(name, **options) for name in names]


def ask(question, names, options, depth=0, **more):
    function = getattr(columns, question)
    if question == "subdomain":
        return function(names, depth, **options, **more)
    return function(names, **options, **more)


def as_line(answer):
    """The line that the lines form gives for a per-name answer."""
    if answer is True or answer is False:
        return "true" if answer else "false"
    if isinstance(answer, tuple):
        return "\t".join(answer)
    return answer or ""


def from_arrow(answers):
    """Python values of an Arrow answer column, as the per-name functions give them."""
    values = pa.array(answers).to_pylist() if hasattr(answers, "__arrow_c_array__") \
        else pa.chunked_array(answers).to_pylist()
    return [tuple(value) if isinstance(value, list) else value for value in values]


def arrow_forms():
    """Makers of Arrow columns from names: each Arrow string layout, and chunked."""
    forms = {}
    if pa is not None:
        forms["string"] = lambda names: pa.array(names, pa.string())
        forms["large_string"] = lambda names: pa.array(names, pa.large_string())
        forms["string_view"] = lambda names: pa.array(names, pa.string_view())
        forms["chunked"] = lambda names: pa.chunked_array(
            [names[:len(names) // 3], [], names[len(names) // 3:]], pa.string())
    if pl is not None:
        forms["polars"] = lambda names: pl.Series("host", names, dtype=pl.String)
    return forms


ARROW_FORMS = arrow_forms()


# The differential check: every question, every combination of options, every form.
@pytest.mark.parametrize("question, options", QUERIES)
def test_lists_and_lines_answer_as_the_per_name_functions(corpus, question, options):
    for depth in DEPTHS if question == "subdomain" else (0,):
        expected = per_name(question, corpus, options, depth)
        assert ask(question, corpus, options, depth) == expected
        lines = "".join(name + "\n" for name in corpus).encode("utf-8")
        answer_lines = ask(question, lines, options, depth)
        assert answer_lines == "".join(as_line(a) + "\n" for a in expected).encode("utf-8")


@pytest.mark.skipif(not ARROW_FORMS, reason="no Arrow library has a wheel for this interpreter")
@pytest.mark.parametrize("form", sorted(ARROW_FORMS))
@pytest.mark.parametrize("question, options", QUERIES)
def test_arrow_columns_answer_as_the_per_name_functions(corpus, form, question, options):
    if pa is None:
        pytest.skip("pyarrow reads the answers back")
    names = corpus + [None]
    column = ARROW_FORMS[form](names)
    for depth in DEPTHS if question == "subdomain" else (0,):
        assert from_arrow(ask(question, column, options, depth)) == per_name(
            question, names, options, depth)


def test_answers_do_not_depend_on_the_thread_count(corpus):
    names = (corpus * (70000 // len(corpus) + 1))[:70000] + [None] * 100  # eight ranges
    lines = "".join(name + "\n" for name in names if name is not None).encode("utf-8")
    for question, options in [("privatesuffix", {}), ("is_private", {}),
                              ("privateparts", {"keep_case": True})]:
        expected = ask(question, names, options)
        expected_lines = ask(question, lines, options)
        for threads in (2, 3, 8, 1000):
            assert ask(question, names, options, threads=threads) == expected
            assert ask(question, lines, options, threads=threads) == expected_lines
            if pa is not None:
                column = pa.array(names, pa.string())
                assert from_arrow(ask(question, column, options, threads=threads)) == expected


def test_columns_answered_at_once_in_many_threads_agree(corpus):
    names = corpus[:5000]
    assert_threads_agree(lambda: columns.privatesuffix(names, threads=2), rounds=5, threads=4)


# Nulls in, nulls out; no answer is null for text and False for the predicates.
@pytest.mark.parametrize("question, expected", [
    ("privatesuffix", ["example.co.uk", None, None, None, None]),
    ("is_private", [True, None, False, None, False]),
    ("privateparts", [("www", "example.co.uk"), None, None, None, None]),
])
def test_nulls_give_nulls_and_no_answer_is_negative(question, expected):
    names = ["www.example.co.uk", None, "co.uk", float("nan"), "a.\udc80.com"]
    assert ask(question, names, {}) == expected
    if pa is not None:
        assert from_arrow(ask(question, pa.array(names[:3] + [None, "a..b"]), {})) == expected


@pytest.mark.parametrize("data, expected", [
    (b"", b""),
    (b"\n", b"\n"),
    (b"www.example.co.uk", b"example.co.uk\n"),
    (b"www.example.co.uk\r\nco.uk\n\nx.Example.COM\n", b"example.co.uk\n\n\nexample.com\n"),
    (b"a.\xff.com\n\xed\xa0\x80.com\nb.example.com", b"\n\nexample.com\n"),  # not UTF-8
    # A long text in which one line far behind a U-label is not UTF-8.
    ("shop.bücher.de\n".encode() + b"a" * 40 + b".example.com\n" + b"b" * 40 + b".\xc3.com\nc.example.com\n",
     "bücher.de\n".encode() + b"example.com\n\nexample.com\n"),
    (bytearray(b"a.b.com\n"), b"b.com\n"),
    (memoryview(b"xa.b.com\n")[1:], b"b.com\n"),
])
def test_lines(data, expected):
    assert columns.privatesuffix(data) == expected


def test_lines_of_predicates_and_parts():
    data = b"co.uk\nwww.example.co.uk\n\n"
    assert columns.is_public(data) == b"true\nfalse\nfalse\n"
    assert columns.privateparts(data) == b"\nwww\texample.co.uk\n\n"


# Hostile names get in a column what they get one by one.
@pytest.mark.parametrize("make_name", [
    lambda: "Ab" * (5 * MEGABYTE) + ".Example.COM.",
    lambda: "x." + "\u0130" * (5 * MEGABYTE) + ".com",  # two bytes grow to three
    lambda: "a." * 1_000_000 + "Example.COM",
    lambda: "." * 1_000_000,
    lambda: "".join(chr(c) for c in range(0x110000) if not 0xD800 <= c < 0xE000 and c != 0x2E),
    lambda: "\x00" * MEGABYTE + ".com",
])
def test_hostile_names(make_name):
    name = make_name()
    names = [name, "www.example.com", name]
    for question, options in [("privatesuffix", {}), ("publicsuffix", {"keep_case": True}),
                              ("privateparts", {}), ("subdomain", {}), ("is_public", {})]:
        expected = per_name(question, names, options, 1)
        assert ask(question, names, options, 1) == expected
        if pa is not None:
            assert from_arrow(ask(question, pa.array(names, pa.large_string()), options, 1)) \
                == expected


def test_a_ten_megabyte_answer_in_a_string_column_grows_without_overflow():
    # Lower-casing U+0130 takes three bytes for two.
    if pa is None:
        pytest.skip("pyarrow has no wheel for this interpreter")
    name = "\u0130" * (5 * MEGABYTE) + ".com"
    answers = pa.array(columns.publicsuffix(pa.array([name], pa.string())))
    assert answers.type == pa.string() and answers[0].as_py() == pslookup.publicsuffix(name)


LARGE_COLUMNS_SCRIPT = r"""
import sys
from pslookup import columns
block = b"www.example.co.uk\n" * 55_000  # 1 MB of lines, 0.7 MB of answer lines
for _ in range(int(sys.argv[1])):
    columns.privatesuffix(block)
with open("/proc/self/status") as status:  # the peak of this process's own memory
    print(next(line.split()[1] for line in status if line.startswith("VmHWM:")))
"""


def peak_after_large_columns_mb(calls):
    completed = subprocess.run([sys.executable, "-c", LARGE_COLUMNS_SCRIPT, str(calls)],
                               capture_output=True, text=True, timeout=300, check=True)
    return int(completed.stdout) / 1024


def test_memory_stays_flat_over_many_large_columns():
    # On PyPy large bytes are freed at the next minor collection, which a loop
    # over large columns, making few small objects, hardly triggers: 350 more
    # calls kept 265 MB.
    growth = peak_after_large_columns_mb(400) - peak_after_large_columns_mb(50)
    assert growth < 24, "{:.1f} MB more after 350 more calls".format(growth)


# Column types and the types of the answers.
@needs_pyarrow
@pytest.mark.parametrize("given, text, parts", [
    ("string", "string", "list<item: string not null>"),
    ("large_string", "large_string", "large_list<item: large_string not null>"),
    ("string_view", "large_string", "large_list<item: large_string not null>"),
])
def test_answer_types(given, text, parts):
    column = pa.array(["a.example.com", None], getattr(pa, given)())
    assert str(pa.array(columns.privatesuffix(column)).type) == text
    assert str(pa.array(columns.subdomain(column, 0)).type) == text
    assert str(pa.array(columns.privateparts(column)).type) == parts
    assert pa.array(columns.is_public(column)).type == pa.bool_()
    field = pa.Field._import_from_c_capsule(columns.privatesuffix(column).__arrow_c_array__()[0])
    assert field.name == "privatesuffix" and field.nullable


@needs_pyarrow
def test_a_column_of_a_billion_nulls_costs_nothing():
    answers = columns.privatesuffix(pa.nulls(10**9))
    exported = pa.array(answers)
    assert exported.type == pa.null() and len(exported) == 10**9 and exported.null_count == 10**9


@needs_pyarrow
@pytest.mark.parametrize("column, message", [
    (lambda: pa.array([1, 2]), "names must be an Arrow string, large_string or string_view "
                               "column, not one of format 'l'"),
    (lambda: pa.array([b"a.com"]), "names must be an Arrow string, large_string or string_view "
                                   "column, not one of format 'z'"),
    (lambda: pa.array([1, 2]).dictionary_encode(), "names must be an Arrow string, large_string "
                                                   "or string_view column, not one of format 'l'"),
])
def test_columns_of_other_types_are_refused(column, message):
    with pytest.raises(TypeError) as caught:
        columns.privatesuffix(column())
    assert caught.value.args == (message,)
    with pytest.raises(TypeError):
        columns.privatesuffix(pa.chunked_array([column()]))


@needs_pyarrow
@pytest.mark.parametrize("question", ["privatesuffix", "is_private", "privateparts", "nameparts"])
def test_dictionary_encoded_columns_are_answered_once_per_value(question):
    names = ["www.example.co.uk", None, "alice.blogspot.com", "www.example.co.uk", "co.uk"]
    plain = pa.array(getattr(columns, question)(pa.array(names))).to_pylist()
    encoded = pa.array(names).dictionary_encode()
    answers = getattr(columns, question)(encoded)
    assert answers.to_pylist() == plain
    if question == "privatesuffix":
        # The indices are kept: a dictionary of the answers to the distinct names.
        assert answers.indices.equals(encoded.indices) and len(answers.dictionary) == 3
    streamed = getattr(columns, question)(pa.chunked_array([encoded, encoded[1:]]))
    assert streamed.to_pylist() == plain + plain[1:]


@pytest.mark.parametrize("names, error, message", [
    ("www.example.com", TypeError, "names must be a column of names, not one str; for a single "
                                   "name use pslookup.privatesuffix"),
    (["a.com", 3], TypeError, "names[1] must be a str or None, not 'int'"),
    ([b"a.com"], TypeError, "names[0] must be a str or None, not 'bytes'"),
    (5, TypeError, None),
])
def test_lists_of_other_things_are_refused(names, error, message):
    with pytest.raises(error) as caught:
        columns.privatesuffix(names)
    if message is not None:
        assert caught.value.args == (message,)


@pytest.mark.parametrize("options, error", [
    ({"threads": 0}, ValueError), ({"threads": -1}, ValueError), ({"threads": -2**64}, ValueError),
    ({"threads": 1.5}, TypeError),
    ({"accept_unknown": 1}, TypeError), ({"keep_case": None}, TypeError),
])
def test_bad_options_are_refused(options, error):
    with pytest.raises(error):
        columns.privatesuffix(["a.com"], **options)


@pytest.mark.parametrize("threads", [1, 256, 2**63, 2**64, 10**40])
def test_any_whole_number_of_threads_from_1_up_is_taken(threads):
    assert columns.privatesuffix(["www.example.co.uk", None], threads=threads) == ["example.co.uk", None]


def test_bad_depths_are_refused_as_the_per_name_function_refuses_them():
    for depth in (-1, 2**64, "1"):
        with pytest.raises(Exception) as per_name_error:
            pslookup.subdomain("a.com", depth)
        with pytest.raises(per_name_error.type):
            columns.subdomain(["a.com"], depth)


# Export: the answers go to the caller's library without a copy, as often as asked.
@needs_pyarrow
def test_answers_export_again_and_outlive_their_object():
    answers = columns.privatesuffix(pa.array(["www.example.com", None]))
    first, second = pa.array(answers), pa.array(answers)
    streamed = pa.chunked_array(answers)  # one chunk
    assert len(answers) == 2 and "2 rows" in repr(answers)
    del answers
    gc.collect()
    assert first.to_pylist() == second.to_pylist() == streamed.to_pylist() == ["example.com", None]
    assert first.buffers()[2].address == second.buffers()[2].address  # shared, not copied


@needs_pyarrow
def test_answers_freed_while_an_exception_unwinds_leave_it_alone():
    # The list, and with it the answers and their capsules, is dropped while the
    # comparison's TypeError is on its way out.
    with pytest.raises(TypeError):
        sorted([columns.privatesuffix(pa.array(["a.com"])), 1])
    with pytest.raises(TypeError):
        sorted([columns.privatesuffix(pa.chunked_array([["a.com"]])), 1])


@needs_pyarrow
def test_stream_answers_keep_the_chunks():
    column = pa.chunked_array([["a.example.com"], [], [None, "co.uk"]])
    answers = columns.is_private(column)
    assert answers.num_chunks == 3 and len(answers) == 3
    chunked = pa.chunked_array(answers)
    assert [len(chunk) for chunk in chunked.chunks] == [1, 0, 2]
    assert chunked.to_pylist() == [True, None, False]
    assert pa.chunked_array(columns.privatesuffix(pa.chunked_array([], pa.string()))).num_chunks == 0


@needs_polars
def test_polars_series_and_expressions():
    series = pl.Series("host", ["www.example.co.uk", None, "Alice.Blogspot.COM"])
    assert pl.Series(columns.privatesuffix(series)).to_list() == [
        "example.co.uk", None, "alice.blogspot.com"]
    frame = pl.DataFrame({"host": series})
    owners = frame.select(pl.col("host").map_batches(
        lambda hosts: pl.Series(columns.privatesuffix(hosts)), return_dtype=pl.String))
    assert owners.to_series().to_list() == ["example.co.uk", None, "alice.blogspot.com"]
    assert pl.Series(columns.privateparts(series)).to_list()[0] == ["www", "example.co.uk"]


@needs_pyarrow
def test_pandas_arrow_dtype():
    pd = pytest.importorskip("pandas")
    hosts = pd.Series(["www.example.co.uk", None], dtype=pd.ArrowDtype(pa.string()))
    owners = pd.Series(pa.array(columns.privatesuffix(pa.array(hosts))),
                       dtype=pd.ArrowDtype(pa.string()))
    assert owners.tolist()[0] == "example.co.uk" and owners.isna().tolist() == [False, True]


@needs_pyarrow
def test_duckdb_vectorised_function():
    duckdb = pytest.importorskip("duckdb")
    connection = duckdb.connect()
    connection.create_function(
        "privatesuffix", lambda hosts: pa.chunked_array(columns.privatesuffix(hosts)), [str], str,
        type="arrow", null_handling="special")
    rows = connection.sql("select privatesuffix(h) from (values ('www.example.co.uk'), (null), "
                          "('co.uk')) t(h)").fetchall()
    assert rows == [("example.co.uk",), (None,), (None,)]


# Hand-made Arrow structures, as a careless or hostile producer might export them.
class ArrowSchema(ctypes.Structure):
    pass


class ArrowArray(ctypes.Structure):
    pass


SCHEMA_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowSchema))
ARRAY_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArray))
ArrowSchema._fields_ = [
    ("format", ctypes.c_char_p), ("name", ctypes.c_char_p), ("metadata", ctypes.c_char_p),
    ("flags", ctypes.c_int64), ("n_children", ctypes.c_int64), ("children", ctypes.c_void_p),
    ("dictionary", ctypes.c_void_p), ("release", SCHEMA_RELEASE), ("private_data", ctypes.c_void_p)]
ArrowArray._fields_ = [
    ("length", ctypes.c_int64), ("null_count", ctypes.c_int64), ("offset", ctypes.c_int64),
    ("n_buffers", ctypes.c_int64), ("n_children", ctypes.c_int64),
    ("buffers", ctypes.POINTER(ctypes.c_void_p)), ("children", ctypes.c_void_p),
    ("dictionary", ctypes.c_void_p), ("release", ARRAY_RELEASE), ("private_data", ctypes.c_void_p)]


class HandMade:
    """An array of `format` over the given buffers (bytes or None), exported as capsules that
    count how often the array is released."""

    def __init__(self, format, length, buffers, null_count=0, offset=0):
        self.releases = 0
        self.kept = [ctypes.create_string_buffer(data, len(data)) if data is not None else None
                     for data in buffers]
        pointers = (ctypes.c_void_p * max(1, len(buffers)))(
            *[ctypes.addressof(kept) if kept is not None else None for kept in self.kept])
        self.pointers = pointers

        def release_array(array):
            self.releases += 1
            array.contents.release = ARRAY_RELEASE()

        def release_schema(schema):
            schema.contents.release = SCHEMA_RELEASE()

        self.callbacks = (ARRAY_RELEASE(release_array), SCHEMA_RELEASE(release_schema))
        self.schema = ArrowSchema(format.encode(), b"", None, 2, 0, None, None, self.callbacks[1])
        self.array = ArrowArray(length, null_count, offset, len(buffers), 0, pointers, None, None,
                                self.callbacks[0])

    def __arrow_c_array__(self, requested_schema=None):
        new = ctypes.pythonapi.PyCapsule_New
        new.restype = ctypes.py_object
        new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
        return (new(ctypes.addressof(self.schema), b"arrow_schema", None),
                new(ctypes.addressof(self.array), b"arrow_array", None))


def offsets(*values, width=4):
    return b"".join(value.to_bytes(width, "little", signed=True) for value in values)


def view(length, prefix=b"", buffer=0, offset=0, inline=b""):
    if length <= 12:
        return length.to_bytes(4, "little", signed=True) + inline.ljust(12, b"\0")
    return (length.to_bytes(4, "little", signed=True) + prefix.ljust(4, b"\0")
            + buffer.to_bytes(4, "little", signed=True) + offset.to_bytes(4, "little", signed=True))


needs_pythonapi = pytest.mark.skipif(not hasattr(ctypes, "pythonapi"),
                                     reason="this interpreter's ctypes has no pythonapi")


@needs_pythonapi
@pytest.mark.parametrize("made, message", [
    (lambda: HandMade("u", 2, [None, offsets(0, 5, 3), b"a.comb"]), "offsets decrease at row 1"),
    (lambda: HandMade("u", 1, [None, offsets(-1, 3), b"abc"]), "a negative offset"),
    (lambda: HandMade("U", 1, [None, offsets(0, 9, width=8), None]), "no data buffer"),
    (lambda: HandMade("u", 1, [None, None, b"abc"]), "no offsets buffer"),
    (lambda: HandMade("u", 1, [None, offsets(0, 3)]), "too few buffers"),
    (lambda: HandMade("u", 1, [None, offsets(0, 1), b"a"], null_count=1), "nulls counted without "
                                                                          "a validity bitmap"),
    (lambda: HandMade("u", -1, [None, offsets(0), b""]), "negative length or offset"),
    (lambda: HandMade("u", 1, [None, offsets(0, 1), b"a"], offset=2**63 - 1),
     "length and offset overflow"),
    (lambda: HandMade("vu", 1, [None, view(20, b"abcd", 1, 0), b"x" * 20, offsets(20, width=8)]),
     "a view outside its buffers at row 0"),
    (lambda: HandMade("vu", 1, [None, view(20, b"abcd", 0, 10), b"x" * 20, offsets(20, width=8)]),
     "a view outside its buffers at row 0"),
    (lambda: HandMade("vu", 1, [None, view(-3), offsets(width=8)]), "a negative view length at row 0"),
])
def test_malformed_arrays_are_refused_before_any_read(made, message):
    array = made()
    with pytest.raises(ValueError) as caught:
        columns.privatesuffix(array)
    assert caught.value.args == ("malformed Arrow array: " + message,)
    assert array.releases == 1  # taken over, and released once


@needs_pythonapi
def test_hand_made_arrays_that_are_well_formed_are_answered():
    names = HandMade("u", 2, [b"\x02", offsets(0, 5, 22), b"a.comwww.example.co.uk"], null_count=1)
    answers = columns.privatesuffix(names)
    assert len(answers) == 2 and names.releases == 1
    if pa is not None:
        assert from_arrow(answers) == [None, "example.co.uk"]
    views = HandMade("vu", 2, [None, view(5, inline=b"a.com") + view(17, b"www.", 0, 1),
                               b"_www.example.co.uk", offsets(18, width=8)])
    answers = columns.privatesuffix(views)
    assert len(answers) == 2 and views.releases == 1
    if pa is not None:
        assert from_arrow(answers) == ["a.com", "example.co.uk"]


def test_the_column_module_asks_the_described_functions_then_nameparts_and_urlhost():
    # pslookup.columns passes a question as its index in this tuple.
    from pslookup import _columns
    from pslookup._functions import FUNCTIONS
    assert _columns.QUESTIONS == tuple(function.name for function in FUNCTIONS) + ("nameparts", "urlhost")


@needs_pythonapi
def test_capsules_of_the_wrong_kind_are_refused():
    made = HandMade("u", 0, [None, offsets(0), b""])
    schema, array = made.__arrow_c_array__()
    from pslookup import _columns
    query = (_columns.QUESTIONS.index("privatesuffix"), False, 0, True, False, False, 1, None)
    with pytest.raises(TypeError, match="the array capsule must be a PyCapsule named 'arrow_array'"):
        _columns.answer_arrow_array(*query, schema, schema)
    with pytest.raises(TypeError, match="the schema capsule must be a PyCapsule named"):
        _columns.answer_arrow_array(*query, "schema", array)
    _columns.answer_arrow_array(*query, schema, array)
    with pytest.raises(ValueError, match="holds a released structure"):
        _columns.answer_arrow_array(*query, schema, array)  # consumed by the first call
    for index in (-1, len(_columns.QUESTIONS), 1 << 70):
        with pytest.raises(ValueError, match="question must be an index into QUESTIONS, from 0 to 7"):
            _columns.answer_arrow_array(index, *query[1:], schema, array)
    with pytest.raises(TypeError, match="'str' object is not an instance of 'int'"):
        _columns.answer_arrow_array("privatesuffix", *query[1:], schema, array)


@pytest.mark.skipif(IS_PYPY, reason="reference counts are CPython's")
def test_a_list_keeps_its_references():
    names = ["www.example.com", None, "x" * 100]
    before = [sys.getrefcount(name) for name in names]
    for _ in range(100):
        columns.privateparts(names, threads=2)
    assert [sys.getrefcount(name) for name in names] == before


def test_answers_are_of_exact_types():
    answers = columns.privateparts(["a.b.example.com", "\u00dc.example.com"])
    assert all(type(part) is str for row in answers for part in row)
    assert type(columns.is_public(["com"])[0]) is bool


# Daemon threads inside column calls on Arrow input (an array, a stream, the hosts of
# URLs) when the interpreter exits.  CPython before 3.14 ends them with a forced unwind,
# without the interpreter lock, past the structures that the call owns; 3.14 and later leave
# them hanging.  Either way the process ends cleanly.
ARROW_CALLS_AT_EXIT = """
import threading, time
import pyarrow as pa
from pslookup import columns
from pslookup._functions import FUNCTIONS

names = pa.array(["w%d.example.co.uk" % i for i in range(200000)])
urls = pa.array(["https://w%d.example.co.uk/" % i for i in range(20000)])
calls = [lambda: columns.privatesuffix(names, threads=4),
         lambda: columns.privatesuffix(pa.chunked_array([names, names]), threads=4),
         lambda: columns.urlhost(urls)]

def loop(call):
    while True:
        call()

for call in calls:
    for _ in range(2):
        threading.Thread(target=loop, args=(call,), daemon=True).start()
time.sleep(0.2)
print("done")
"""


@needs_pyarrow
def test_exit_with_daemon_threads_inside_arrow_column_calls_is_clean():
    for _ in range(20):
        completed = subprocess.run([sys.executable, "-c", ARROW_CALLS_AT_EXIT],
                                   capture_output=True, text=True, timeout=60)
        assert (completed.returncode, completed.stdout) == (0, "done\n"), completed.stderr
