"""The six answers against the slow reference lookup (tests/reference), under every combination
of accept_unknown, icann_only and keep_case, on a large seeded corpus and on Hypothesis inputs.

The ordinary run checks 100,000 names; PSLOOKUP_LONG=1 checks a million, and
PSLOOKUP_CORPUS_SIZE=N any other number (the valgrind run of tools/check.sh uses a small one).
"""

import hashlib
import os
import re
import sys
from pathlib import Path

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "reference"))

import corpus  # noqa: E402
import slow_lookup  # noqa: E402

LIST_FILE = ROOT / "data" / "public_suffix_list.dat"
UCD_DIRECTORY = ROOT / "data" / "unicode-17.0.0"


def corpus_size():
    if os.environ.get("PSLOOKUP_CORPUS_SIZE"):
        return int(os.environ["PSLOOKUP_CORPUS_SIZE"])
    return 1_000_000 if os.environ.get("PSLOOKUP_LONG") else 100_000


@pytest.fixture(scope="module")
def reference():
    return slow_lookup.SlowLookup(LIST_FILE.read_text(encoding="utf-8"))


OPTIONS = [(accept_unknown, icann_only) for accept_unknown in (True, False)
           for icann_only in (False, True)]


def compare(lookup, reference, name, mismatches, extra_depths=()):
    """Asks the module and the reference all six questions about `name` under every combination
    of options; appends (name, question, options, module's answer, reference's) on a difference."""
    for accept_unknown, icann_only in OPTIONS:
        options = {"accept_unknown": accept_unknown, "icann_only": icann_only}
        for question in ("is_public", "is_private"):
            got = getattr(lookup, question)(name, **options)
            expected = getattr(reference, question)(name, **options)
            if got is not expected:
                mismatches.append((name, question, options, got, expected))
        found = reference.match(name, accept_unknown, icann_only)
        k = max(found[0].label_count - found[1] - 1, 0) if found else 0
        depths = sorted({0, 1, 2, k, k + 1, 2**64 - 1, *extra_depths})
        for keep_case in (False, True):
            text_options = dict(options, keep_case=keep_case)
            for question in ("publicsuffix", "privatesuffix", "privateparts"):
                got = getattr(lookup, question)(name, **text_options)
                expected = getattr(reference, question)(name, **text_options)
                if got != expected or type(got) is not type(expected):
                    mismatches.append((name, question, text_options, got, expected))
            for depth in depths:
                got = lookup.subdomain(name, depth, **text_options)
                expected = reference.subdomain(name, depth, **text_options)
                if got != expected or type(got) is not type(expected):
                    mismatches.append((name, "subdomain", dict(text_options, depth=depth), got,
                                       expected))


def assert_no_mismatch(mismatches):
    assert not mismatches, "{} differences, the first: {}".format(
        len(mismatches), "\n".join(repr(m) for m in mismatches[:10]))


def test_module_and_reference_read_the_same_list(lookup):
    assert hashlib.sha256(LIST_FILE.read_bytes()).hexdigest() == lookup.LIST_CHECKSUM


def test_seeded_corpus(lookup, reference):
    mismatches = []
    for name in corpus.names(reference.rules, corpus_size(), seed=20261215,
                             case_data=reference.case):
        compare(lookup, reference, name, mismatches)
        if len(mismatches) > 100:
            break
    assert_no_mismatch(mismatches)


# Hypothesis draws names from pieces that matter to the lookup: labels of real rules, characters
# whose lower case changes, sigma contexts, dots and the other full stops, and anything else.
_reference_for_strategies = None


def _strategy_reference():
    global _reference_for_strategies
    if _reference_for_strategies is None:
        _reference_for_strategies = slow_lookup.SlowLookup(LIST_FILE.read_text(encoding="utf-8"))
    return _reference_for_strategies


_strategy_rules = _strategy_reference().rules
RULE_NAMES = sorted({".".join(labels) for labels, _, _ in _strategy_rules})
RULE_LABELS = sorted({label for labels, _, _ in _strategy_rules for label in labels})
INTERESTING = ("AaZz09-_ .\x00\u03a3\u03c3\u0391'^`:\u0301\u00ad\u3002\uff0e\uff61"
               + "".join(corpus.length_changing_characters(_strategy_reference().case)))

labels = st.one_of(
    st.sampled_from(RULE_LABELS),
    st.text(alphabet=INTERESTING, min_size=0, max_size=6),
    st.text(alphabet=st.characters(blacklist_categories=("Cs",)), min_size=0, max_size=4),
)
names = st.one_of(
    st.builds(lambda below, rule, upper, dot: (".".join(below + [rule]).upper() if upper
                                               else ".".join(below + [rule])) + dot,
              st.lists(labels, max_size=3), st.sampled_from(RULE_NAMES), st.booleans(),
              st.sampled_from(["", "", ".", ".."])),
    st.builds(lambda parts, dot: ".".join(parts) + dot, st.lists(labels, min_size=1, max_size=6),
              st.sampled_from(["", "", ".", ".."])),
    st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=12),
)


@settings(max_examples=400, deadline=None, database=None,
          suppress_health_check=[HealthCheck.too_slow])
@given(name=names, depth=st.one_of(st.integers(0, 4), st.integers(0, 2**64 - 1)))
def test_property_based_names(lookup, reference, name, depth):
    mismatches = []
    compare(lookup, reference, name, mismatches, extra_depths=(depth,))
    assert_no_mismatch(mismatches)


# The reference itself, on the small list that the C++ tests of the matcher use, with the same
# answers: label counts of the public suffix with (all rules, accept_unknown), (ICANN,
# accept_unknown), (all rules, not accept_unknown), (ICANN, not accept_unknown).
FIXTURES = ROOT / "tests" / "fixtures"


def worked_example_counts():
    rows = []
    for line in (FIXTURES / "worked_example_counts.txt").read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            domain, *counts = line.split()
            rows.append((domain, *map(int, counts)))
    return rows


WORKED_EXAMPLE_COUNTS = worked_example_counts()


def test_worked_example_counts_are_all_read():
    assert len(WORKED_EXAMPLE_COUNTS) == 16 and all(len(row) == 5 for row in WORKED_EXAMPLE_COUNTS)


@pytest.mark.parametrize("row", WORKED_EXAMPLE_COUNTS, ids=lambda row: row[0])
def test_reference_walk_on_the_worked_example(row):
    worked_example = slow_lookup.SlowLookup(
        (FIXTURES / "worked_example.dat").read_text(encoding="utf-8"))
    domain, *counts = row
    got = [worked_example.match(domain, accept_unknown, icann_only)[1]
           for accept_unknown in (True, False) for icann_only in (False, True)]
    assert got == counts


# Lower-casing, with the sigma rule judged on the whole name across dots: the names with a capital
# sigma that the C++ tests of preparation lower too, and other characters whose lower case is
# longer, shorter or elsewhere.
def final_sigma_rows():
    """(name, lower case without the trailing dot) for each row of final_sigma.txt."""
    def unescape(field):  # \uXXXX is U+XXXX
        return re.sub(r"\\u([0-9A-Fa-f]{4})", lambda found: chr(int(found.group(1), 16)), field)

    rows = []
    for line in (FIXTURES / "final_sigma.txt").read_text(encoding="utf-8").splitlines():
        fields = line.split(" #")[0].split()
        if fields and not fields[0].startswith("#"):
            name, lowered = fields  # any other count of fields is an unreadable line
            rows.append((unescape(name), unescape(lowered)))
    return rows


REFERENCE_LOWER_CASES = [
    ("A.Bc.DEF", "a.bc.def"), ("\u0130", "i\u0307"), ("\u212a", "k"), ("\u023a", "\u2c65"),
    ("\uff21", "\uff41"), ("\u1e9e", "\u00df"), ("\u2126", "\u03c9"), *final_sigma_rows(),
]


@pytest.mark.parametrize("text, lowered", REFERENCE_LOWER_CASES)
def test_reference_lower_case(reference, text, lowered):
    assert reference.case.to_lower(text.removesuffix(".")) == lowered


def test_reference_case_data(reference):
    assert reference.case.version == "17.0.0"
    changing = corpus.length_changing_characters(reference.case)
    growing = [c for c in changing if len(reference.case.lower[c].encode()) > len(c.encode())]
    assert growing == ["\u0130", "\u023a", "\u023e"] and len(changing) == 27
    # Characters new in Unicode 17.0.
    assert reference.case.lower["\ua7ce"] == "\ua7cf"
    assert reference.case.lower["\U00016ea0"] == "\U00016ebb"


def test_reference_rules_have_a_label_twins(reference):
    rules = set(reference.rules)
    assert (("\u516c\u53f8", "cn"), "plain", "ICANN") in rules
    assert (("xn--55qx5d", "cn"), "plain", "ICANN") in rules


def test_case_data_extract_is_current():
    import extract_case_data
    committed = (ROOT / "tests" / "reference" / "case_data.txt").read_text(encoding="utf-8")
    assert committed.splitlines() == extract_case_data.extract(str(UCD_DIRECTORY))
