"""nameparts: every part of a name from one lookup, against the six functions on the benchmark
corpus and hostile names, and its result type NameParts."""

import pickle
import random
import sys
from pathlib import Path

import pytest

import pslookup
from pslookup import NameParts, nameparts

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))

import make_corpus  # noqa: E402

OPTION_SETS = [dict(accept_unknown=accept_unknown, icann_only=icann_only, keep_case=keep_case)
               for accept_unknown in (True, False) for icann_only in (False, True)
               for keep_case in (False, True)]

# Names that the hostile tests use: length-changing capitals, NUL, huge labels, empty
# labels, dots alone, other full stops, U-labels and A-labels of wildcard and exception rules.
HOSTILE_NAMES = [
    "", ".", "..", "a..b", ".example.com", "example.com..", "\u0130" * 70 + ".example.com",
    "\u212a.\u0130.Example.CO.UK.", "\u1e9e\u0130.de", "a\x00b.example.com", "\x00", "x" * 300 + ".com",
    ("Ab" * 100_000) + ".Example.COM.", "a." * 5000 + "co.uk", "www\u3002example\u3002com",
    "shop.\u516c\u53f8.cn", "shop.xn--55qx5d.cn", "a.b.city.kawasaki.jp", "city.kawasaki.jp",
    "x.kawasaki.jp", "kawasaki.jp", "a.b.c.www.ck", "foo.bar.ck", "localhost", "my.localhost",
    "alice.blogspot.com", "blogspot.com", "a.b.de.com", "\U0001f600.com", "\ud800".encode(
        "utf-8", "surrogatepass").decode("utf-8", "replace") + ".com",
]


def corpus_names():
    generator = make_corpus.Corpus(make_corpus.read_rules(ROOT / "data" / "public_suffix_list.dat"),
                                   random.Random(5))
    return [generator.name() for _ in range(20000)]


@pytest.fixture(scope="module")
def names():
    return corpus_names() + HOSTILE_NAMES


def expected_parts(name, options):
    """The public suffix, private suffix and prefix as the six functions answer."""
    public = pslookup.publicsuffix(name, **options)
    private = pslookup.privatesuffix(name, **options)
    parts = pslookup.privateparts(name, **options)
    return public, private, None if parts is None else ".".join(parts[:-1])


@pytest.mark.parametrize("options", OPTION_SETS, ids=lambda options: "-".join(
    key for key, value in options.items() if value != (key == "accept_unknown")) or "defaults")
def test_parts_agree_with_the_six_functions(names, options):
    for name in names:
        answer = nameparts(name, **options)
        assert (answer.publicsuffix, answer.privatesuffix, answer.prefix) == expected_parts(
            name, options), name
        predicates = {key: value for key, value in options.items() if key != "keep_case"}
        assert pslookup.is_public(name, **predicates) is (
            answer.publicsuffix is not None and answer.privatesuffix is None), name
        assert pslookup.is_private(name, **predicates) is (answer.privatesuffix is not None), name


# The section against what the icann_only answers imply: ICANN when the ICANN rules alone
# give the same public suffix, PRIVATE when they give another, unknown when no rule applies
# (so that accept_unknown=False takes the public suffix away).
def test_section_agrees_with_the_icann_only_answers(names):
    for name in names:
        section = nameparts(name).section
        public = pslookup.publicsuffix(name)
        icann_public = pslookup.publicsuffix(name, icann_only=True)
        strict_public = pslookup.publicsuffix(name, accept_unknown=False)
        if public is None:
            assert section is None, name
        elif strict_public is None:
            assert section == "unknown", name
        elif icann_public == public and pslookup.publicsuffix(
                name, icann_only=True, accept_unknown=False) is not None:
            assert section == "icann", name
        else:
            assert section == "private", name
        # With icann_only, only ICANN or the default rule decide.
        assert nameparts(name, icann_only=True).section in ("icann", "unknown", None), name


# Rules: uk, co.uk, com, jp, *.kawasaki.jp, !city.kawasaki.jp (ICANN); blogspot.com (PRIVATE).
@pytest.mark.parametrize("name,options,expected", [
    ("a.b.example.co.uk", {}, ("co.uk", "example.co.uk", "a.b", "icann")),
    ("Shop.Alice.BLOGSPOT.com.", {"keep_case": True},
     ("BLOGSPOT.com", "Alice.BLOGSPOT.com", "Shop", "private")),
    ("shop.alice.blogspot.com", {"icann_only": True},
     ("com", "blogspot.com", "shop.alice", "icann")),
    ("co.uk", {}, ("co.uk", None, None, "icann")),
    ("www.city.kawasaki.jp", {}, ("kawasaki.jp", "city.kawasaki.jp", "www", "icann")),
    ("printer.localhost", {}, ("localhost", "printer.localhost", "", "unknown")),
    ("printer.localhost", {"accept_unknown": False}, (None, None, None, None)),
    ("a..b", {}, (None, None, None, None)),
])
def test_worked_answers(name, options, expected):
    answer = nameparts(name, **options)
    assert (answer.publicsuffix, answer.privatesuffix, answer.prefix, answer.section) == expected
    assert answer == NameParts(*expected)


FIELDS = ("publicsuffix", "privatesuffix", "prefix", "section")


def test_result_type_is_a_frozen_record_of_documented_fields():
    answer = nameparts("www.example.com")
    assert type(answer) is NameParts
    assert NameParts.__module__ == "pslookup" and NameParts.__name__ == "NameParts"
    assert repr(answer) == ("NameParts(publicsuffix='com', privatesuffix='example.com', "
                            "prefix='www', section='icann')")
    for field in FIELDS:
        assert getattr(NameParts, field).__doc__
        with pytest.raises(AttributeError):
            setattr(answer, field, "x")
    with pytest.raises(AttributeError):
        answer.other = 1  # no __dict__
    assert NameParts.__match_args__ == FIELDS
    # Compared and hashed by value; pickled and remade whole.
    same = nameparts("WWW.Example.COM.")
    assert same == answer and hash(same) == hash(answer) and same is not answer
    assert answer != nameparts("www.example.org") and answer != tuple(FIELDS)
    assert pickle.loads(pickle.dumps(answer)) == answer
    assert pickle.loads(pickle.dumps(nameparts("a..b"))) == NameParts(None, None, None, None)


@pytest.mark.parametrize("arguments,error", [
    ((1, None, None, None), TypeError),
    (("com", "example.com", ("www",), "icann"), TypeError),
    (("com", "example.com", "www", "ICANN"), ValueError),
    (("com", "example.com", "www"), TypeError),
])
def test_result_type_takes_only_its_field_types(arguments, error):
    with pytest.raises(error):
        NameParts(*arguments)


def test_arguments_are_checked_as_the_six_functions_check_them():
    with pytest.raises(TypeError, match=r"^nameparts\(\) "):
        nameparts()
    with pytest.raises(TypeError, match=r"^nameparts\(\) "):
        nameparts("a.com", depth=1)
    with pytest.raises(TypeError):
        nameparts(b"a.com")
    with pytest.raises(TypeError):
        nameparts("a.com", keep_case=1)
    with pytest.raises(UnicodeEncodeError):
        nameparts("\ud800.com")
