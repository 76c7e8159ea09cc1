"""pslookup.columns.nameparts and pslookup.columns.urlhost: row for row what pslookup.nameparts
and pslookup.urlhost give, in every form a column comes in; a null row gives a null record.

Both are answered natively, as the six questions are: urlhost with the reader that
pslookup.urlhost is, and the six questions with url=True ask about the host of each URL.
"""

import math
import os
import random
import sys
from pathlib import Path

import pytest

import pslookup
from pslookup import NameParts, _columns, columns
from conftest import IS_PYPY, assert_threads_agree
from test_columns import ARROW_FORMS, HandMade, needs_pythonapi, offsets, pa, pl
from test_hosts import DIFFERENCES_FROM_URLLIB, FORMS
from test_nameparts import HOSTILE_NAMES

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))

import make_corpus  # noqa: E402

FIELDS = ("publicsuffix", "privatesuffix", "prefix", "section")
OPTION_SETS = [dict(accept_unknown=accept_unknown, icann_only=icann_only, keep_case=keep_case)
               for accept_unknown in (True, False) for icann_only in (False, True)
               for keep_case in (False, True)]
needs_arrow = pytest.mark.skipif(not ARROW_FORMS or pa is None,
                                 reason="no Arrow library has a wheel for this interpreter")


@pytest.fixture(scope="module")
def names():
    """Names of the benchmark corpus, the hostile names of the per-name tests, and those of the
    column tests."""
    generator = make_corpus.Corpus(make_corpus.read_rules(ROOT / "data" / "public_suffix_list.dat"),
                                   random.Random(21))
    # PSLOOKUP_CORPUS_SIZE makes it smaller, as for the other corpus tests (valgrind).
    count = int(os.environ.get("PSLOOKUP_CORPUS_SIZE") or (5000 if IS_PYPY else 20000))
    return [generator.name() for _ in range(count)] + HOSTILE_NAMES + [
        "\u03a3.\u03a3\u03a3", "a\tb.example.com", "192.168.0.1", "xn--p1ai", "a." * 300 + "com"]


def per_name_parts(names, options):
    return [None if name is None else pslookup.nameparts(name, **options) for name in names]


def as_record(parts):
    """A NameParts as Arrow gives a struct row back."""
    return None if parts is None else {field: getattr(parts, field) for field in FIELDS}


def as_line(parts):
    return "\t".join(getattr(parts, field) or "" for field in FIELDS)


def to_pylist(answers):
    return (pa.array(answers) if hasattr(answers, "__arrow_c_array__")
            else pa.chunked_array(answers)).to_pylist()


# nameparts: the differential check over every option set and every form.
@pytest.mark.parametrize("options", OPTION_SETS, ids=lambda options: "-".join(
    key for key, value in options.items() if value != (key == "accept_unknown")) or "defaults")
def test_nameparts_answers_as_the_per_name_function(names, options):
    expected = per_name_parts(names, options)
    assert columns.nameparts(names, **options) == expected
    lines = "".join(name + "\n" for name in names).encode("utf-8")
    assert columns.nameparts(lines, **options) == "".join(
        as_line(parts) + "\n" for parts in expected).encode("utf-8")
    for form in sorted(ARROW_FORMS) if pa is not None else ():
        column = ARROW_FORMS[form](names + [None])
        assert to_pylist(columns.nameparts(column, **options)) == [
            as_record(parts) for parts in expected + [None]], form


def test_nameparts_do_not_depend_on_the_thread_count(names):
    many = (names * (70000 // len(names) + 1))[:70000] + [None] * 100  # enough rows for eight ranges
    lines = "".join(name + "\n" for name in many if name is not None).encode("utf-8")
    expected = columns.nameparts(many, keep_case=True)
    expected_lines = columns.nameparts(lines)
    for threads in (2, 3, 8):
        assert columns.nameparts(many, keep_case=True, threads=threads) == expected
        assert columns.nameparts(lines, threads=threads) == expected_lines
        if pa is not None:
            assert to_pylist(columns.nameparts(pa.array(many), keep_case=True, threads=threads)) \
                == [as_record(parts) for parts in expected]
    assert_threads_agree(lambda: columns.nameparts(many[:5000], threads=2), rounds=3, threads=4)


# A null name has no record; every other name has one, with its fields null where it has no parts.
def test_nameparts_of_nulls_and_of_names_without_parts():
    names = ["www.Example.co.uk", None, float("nan"), "co.uk", "a..b", "a.\udc80.com"]
    empty = NameParts(None, None, None, None)
    assert columns.nameparts(names) == [
        NameParts("co.uk", "example.co.uk", "www", "icann"), None, None,
        NameParts("co.uk", None, None, "icann"), empty, empty]
    assert columns.nameparts(b"a.\xff.com\nfoo.notatld\r\n") == b"\t\t\t\nnotatld\tfoo.notatld\t\tunknown\n"
    if pa is not None:
        column = pa.array(["alice.blogspot.com", None, "a..b"])
        assert to_pylist(columns.nameparts(column)) == [
            as_record(NameParts("blogspot.com", "alice.blogspot.com", "", "private")), None,
            as_record(empty)]
        assert pa.array(columns.nameparts(pa.nulls(5))).null_count == 5


def test_nameparts_list_holds_exact_records():
    answers = columns.nameparts(["a.b.example.com", "\u00dc.example.com", "com"])
    assert all(type(parts) is NameParts for parts in answers)
    assert all(type(text) is str for parts in answers for text in parts.__reduce__()[1]
               if text is not None)


@needs_arrow
@pytest.mark.parametrize("given, text", [("string", "string"), ("large_string", "large_string"),
                                         ("string_view", "large_string")])
def test_nameparts_struct_type(given, text):
    answers = columns.nameparts(pa.array(["a.example.com", None], getattr(pa, given)()))
    column = pa.array(answers)
    assert column.type == pa.struct([pa.field(field, getattr(pa, text)()) for field in FIELDS])
    field = pa.Field._import_from_c_capsule(answers.__arrow_c_array__()[0])
    assert field.name == "nameparts" and field.nullable


@pytest.mark.skipif(pl is None, reason="polars has no wheel for this interpreter")
def test_nameparts_into_polars():
    frame = pl.DataFrame({"host": ["www.example.co.uk", None]})
    parts = frame.select(pl.col("host").map_batches(lambda hosts: pl.Series(columns.nameparts(hosts))))
    assert parts.unnest("host").row(0) == ("co.uk", "example.co.uk", "www", "icann")


def test_command_lines_answer_only_the_six_questions():
    with pytest.raises(ValueError, match="the six questions"):
        _columns.answer_command_lines(_columns.QUESTIONS.index("nameparts"), False, 0, True, False, False,
                                      1, None, b"a.com\n", False, bytearray(100), None)


def test_command_lines_with_a_kept_host_reader_answer_as_with_a_fresh_one():
    # The reader keeps the IDNA forms of labels outside ASCII for the blocks that follow.
    block = "https://M\u00fcnchen.DE/x\n\u4f8b\u3048.\u30c6\u30b9\u30c8:80\nuser@b\u00fccher.example.com/\n".encode()
    query = (_columns.QUESTIONS.index("privatesuffix"), True, 0, True, False, False, 1, None)
    hosts = _columns.command_hosts()
    fresh = bytearray(4096)
    written = _columns.answer_command_lines(*query, block, True, fresh, None)[0]
    assert b'"host": "xn--mnchen-3ya.de"' in fresh[:written]
    for _ in range(3):
        kept = bytearray(4096)
        assert _columns.answer_command_lines(*query, block, True, kept, hosts)[0] == written
        assert kept[:written] == fresh[:written]
    with pytest.raises(TypeError, match="pslookup command hosts capsule"):
        _columns.answer_command_lines(*query, block, True, kept, object())


# urlhost: each row as the per-name reader gives it.
URLS = [text for text, _ in FORMS] + [text for text, _, _ in DIFFERENCES_FROM_URLLIB] + [
    "http://a.com:" + "1" * 5000, "", "http://" + "x" * 100_000 + ".com/"]


@pytest.fixture(scope="module")
def urls(names):
    rng = random.Random(8)
    return [make_corpus.url_of(name, rng) for name in names[:3000]] + URLS


def as_host_record(host):
    return None if host is None else {"host": host.text, "is_address": host.is_address}


def test_urlhost_of_a_list_reads_as_the_per_name_reader(urls):
    given = urls + [None, float("nan")]
    assert columns.urlhost(given) == [pslookup.urlhost(url) for url in urls] + [None, None]
    assert columns.urlhost(tuple(urls[:10])) == [pslookup.urlhost(url) for url in urls[:10]]


@needs_arrow
@pytest.mark.parametrize("form", sorted(ARROW_FORMS))
def test_urlhost_of_an_arrow_column_reads_as_the_per_name_reader(urls, form):
    column = ARROW_FORMS[form](urls + [None])
    assert to_pylist(columns.urlhost(column)) == [
        as_host_record(pslookup.urlhost(url)) for url in urls] + [None]


@needs_arrow
@pytest.mark.parametrize("given, text", [("string", "string"), ("large_string", "large_string"),
                                         ("string_view", "large_string")])
def test_urlhost_struct_type(given, text):
    answers = columns.urlhost(pa.array(["https://a.example.com/", None], getattr(pa, given)()))
    assert pa.array(answers).type == pa.struct([pa.field("host", getattr(pa, text)()),
                                                pa.field("is_address", pa.bool_())])
    assert pa.Field._import_from_c_capsule(answers.__arrow_c_array__()[0]).name == "urlhost"
    nulls = pa.array(columns.urlhost(pa.nulls(4)))
    assert nulls.type == pa.null() and len(nulls) == 4


@needs_pythonapi
def test_urlhost_of_text_that_is_not_utf8_is_null():
    urls = HandMade("u", 3, [None, offsets(0, 10, 14, 27), b"http://\xffa/\xed\xa0\x80/https://a.com/"])
    answers = columns.urlhost(urls)
    assert urls.releases == 1
    if pa is not None:
        assert to_pylist(answers) == [None, None, {"host": "a.com", "is_address": False}]


@pytest.mark.parametrize("urls, message", [
    ("https://example.com/", "urls must be a column of URLs, not one str; for a single URL use "
                             "pslookup.urlhost"),
    (["https://example.com/", 3], "urls[1] must be a str or None, not 'int'"),
    ([math.inf], "urls[0] must be a str or None, not 'float'"),
])
def test_urlhost_refuses_other_columns(urls, message):
    with pytest.raises(TypeError) as caught:
        columns.urlhost(urls)
    assert caught.value.args == (message,)


@needs_arrow
def test_urlhost_refuses_arrow_columns_of_other_types():
    with pytest.raises(TypeError, match="^urls must be an Arrow string, large_string or string_view "
                                        "column, not one of format 'l'$"):
        columns.urlhost(pa.array([1]))
    with pytest.raises(TypeError, match="^urls must be"):
        columns.urlhost(pa.chunked_array([[1]]))


def test_urlhost_of_lines_gives_the_host_and_whether_it_is_an_address(urls):
    lines = [url for url in urls if "\n" not in url and "\r" not in url]
    expected = "".join("\n" if host is None else "{}\t{}\n".format(host.text, str(host.is_address).lower())
                       for host in map(pslookup.urlhost, lines))
    assert columns.urlhost("\n".join(lines).encode()) == expected.encode()


@pytest.mark.parametrize("question", ["privatesuffix", "is_private", "privateparts", "nameparts"])
def test_url_true_asks_about_the_host_of_each_url(urls, question):
    ask = getattr(pslookup, question)
    negative = False if question == "is_private" else None
    if question == "nameparts":
        negative = pslookup.nameparts("")

    def expected(url):
        host = pslookup.urlhost(url)
        return negative if host is None or host.is_address else ask(host.text)
    given = urls + ["http://127.1/", "https://[::1]/", "no host://", None]
    answers = getattr(columns, question)(given, url=True)
    assert answers == [expected(url) for url in given[:-1]] + [None]
    if question == "privatesuffix":
        lines = [url for url in urls if "\n" not in url and "\r" not in url]
        assert columns.privatesuffix("\n".join(lines).encode(), url=True) == "".join(
            (answer or "") + "\n" for answer in map(expected, lines)).encode()


@needs_arrow
def test_urlhost_and_url_true_answer_alike_on_any_number_of_threads(urls):
    many = pa.array((urls * (30000 // len(urls) + 1))[:30000])
    hosts = to_pylist(columns.urlhost(many))
    assert to_pylist(columns.urlhost(many, threads=3)) == hosts
    owners = [None if host is None or host["is_address"] else pslookup.privatesuffix(host["host"])
              for host in hosts]
    assert to_pylist(columns.privatesuffix(many, url=True, threads=3)) == owners
