"""PublicSuffixList: lists read at run time, against the compiled-in module (same list file),
the slow reference lookup (a list with extra rules) and the build's table source program (refusals)."""

import copy as copy_module
import importlib.util
import inspect
import pickle
import platform
import subprocess
import sys
import threading
import traceback
from pathlib import Path

import pytest

import pslookup
from pslookup import PublicSuffixList
from pslookup._rule_lists import RuleList

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "reference"))
sys.path.insert(0, str(ROOT / "tools"))

import corpus  # noqa: E402
import slow_lookup  # noqa: E402
import table_source  # noqa: E402

LIST_FILE = ROOT / "data" / "public_suffix_list.dat"

QUESTIONS = ("publicsuffix", "privatesuffix", "is_public", "is_private", "privateparts", "subdomain",
             "nameparts")
DEPTHS = (0, 1, 2, 3, 2**64 - 1)


def option_sets(question):
    """Every combination of the question's options."""
    flags = ("accept_unknown", "icann_only") if question.startswith("is_") else (
        "accept_unknown", "icann_only", "keep_case")
    for bits in range(1 << len(flags)):
        yield {flag: bool(bits >> i & 1) for i, flag in enumerate(flags)}


def differences(got, expected, names, questions=QUESTIONS):
    """(name, question, options, got's answer, expected's) wherever the two lookups differ."""
    found = []
    for name in names:
        for question in questions:
            for options in option_sets(question):
                calls = [()] if question != "subdomain" else [(depth,) for depth in DEPTHS]
                for arguments in calls:
                    a = getattr(got, question)(name, *arguments, **options)
                    b = getattr(expected, question)(name, *arguments, **options)
                    if a != b or type(a) is not type(b):
                        found.append((name, question, arguments, options, a, b))
        if len(found) > 20:
            break
    return found


@pytest.fixture(scope="module")
def reference_rules():
    return slow_lookup.SlowLookup(LIST_FILE.read_text(encoding="utf-8")).rules


def test_list_file_read_at_run_time_answers_as_the_compiled_module(reference_rules):
    psl = PublicSuffixList(LIST_FILE)
    assert psl.checksum == pslookup.LIST_CHECKSUM
    names = corpus.names(reference_rules, 12_000, seed=20261216)
    assert differences(psl, pslookup, names) == []


def test_default_is_the_compiled_list_with_its_checksum_date_and_rules():
    from pslookup import _build_info
    psl = PublicSuffixList()
    assert (psl.checksum, psl.date) == (pslookup.LIST_CHECKSUM, _build_info.LIST_DATE)
    lines = [line.strip() for line in LIST_FILE.read_text(encoding="utf-8").splitlines()]
    assert psl.rule_count == len([line for line in lines if line and not line.startswith("//")])


# Extra rules in the PRIVATE section (the default) and in the ICANN one: a plain rule below an
# existing suffix, a new top-level name with a wildcard and an exception under it, and a U-label
# rule (found in both forms).
EXTRA_PRIVATE = ["corp.example", "*.dev.internal", "!www.dev.internal", "apps.co.uk", "bücher.example"]
EXTRA_ICANN = ["internal", "*.k8s.internal"]


@pytest.mark.parametrize("extra, section", [(EXTRA_PRIVATE, "private"), (EXTRA_ICANN, "icann")])
def test_extra_rules_answer_as_the_reference_model(extra, section):
    psl = PublicSuffixList(extra=extra, extra_section=section)
    reference = slow_lookup.SlowLookup(psl.list_text.decode("utf-8"))
    assert psl.checksum != pslookup.LIST_CHECKSUM
    assert psl.rule_count == PublicSuffixList().rule_count + len(extra)
    added = [rule for rule in reference.rules if ".".join(rule[0]) in
             {rule_text.lstrip("!*.") for rule_text in extra}]
    assert len(added) == len(extra)
    names = corpus.names(added * 50, 3_000, seed=34)
    names += ["a.b.www.dev.internal", "x.xn--bcher-kva.example", "X.Bücher.Example", "a.b.c.k8s.internal"]
    assert differences(psl, reference, names, QUESTIONS[:-1]) == []


def test_a_list_text_without_a_section_for_its_extra_rules_gets_one():
    psl = PublicSuffixList(text="// ===BEGIN ICANN DOMAINS===\ncom\n// ===END ICANN DOMAINS===", extra=["*.corp"])
    assert psl.date is None
    assert psl.nameparts("a.b.c.corp") == pslookup.NameParts("c.corp", "b.c.corp", "a", "private")
    assert psl.privatesuffix("a.b.com") == "b.com"


def load_generator_cases():
    """BAD_LISTS and NO_RULES of the table source program's tests, (case, list text) each."""
    spec = importlib.util.spec_from_file_location("generator_cases", ROOT / "tests" / "generator" /
                                                  "test_rule_tables.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return [(case[0], case[1]) for case in module.BAD_LISTS] + list(module.NO_RULES)


GENERATOR_CASES = load_generator_cases()


@pytest.mark.parametrize("text", [case[1] for case in GENERATOR_CASES], ids=[case[0] for case in GENERATOR_CASES])
def test_every_list_the_build_refuses_is_refused_with_its_message(tmp_path, text):
    data = text.encode("utf-8", "surrogateescape")
    path = tmp_path / "list.dat"
    path.write_bytes(data)
    built = table_source.run(path, "--dump")
    assert built.returncode == 1
    generated = built.stderr.decode("utf-8").replace("rule_table_source: error: " + str(path), "<list text>", 1)
    with pytest.raises(ValueError) as refused:
        PublicSuffixList(text=data)
    assert str(refused.value) + "\n" == generated
    # Nothing was made: no frame that the refusal passed through holds a list.
    assert not [value for frame, _ in traceback.walk_tb(refused.tb) for value in frame.f_locals.values()
                if isinstance(value, RuleList)]


@pytest.mark.parametrize("extra, message", [
    (["ok.example", "bad..example"], "<extra>:2: empty label (leading or trailing dot, or two dots in a row)"),
    (["a\nb"], "extra rule 'a\\nb' holds a line break; give one rule per item"),
])
def test_a_bad_extra_rule_is_named_by_its_place(extra, message):
    with pytest.raises(ValueError) as refused:
        PublicSuffixList(extra=extra)
    assert str(refused.value) == message


def test_a_fault_in_the_file_keeps_its_line_after_extra_rules(tmp_path):
    path = tmp_path / "list.dat"
    path.write_text("// ===BEGIN PRIVATE DOMAINS===\na\n// ===END PRIVATE DOMAINS===\nb\n", encoding="utf-8")
    with pytest.raises(ValueError) as refused:
        PublicSuffixList(path, extra=["x", "y"])
    assert str(refused.value) == "{}:4: rule 'b' outside the ICANN and PRIVATE sections".format(path)


@pytest.mark.skipif(platform.python_implementation() != "CPython",
                    reason="PyPy gives the methods of a type made from a spec no docstring, so no signature")
def test_methods_have_the_functions_parameters_and_summaries():
    psl = PublicSuffixList()
    for question in QUESTIONS:
        function = getattr(pslookup, question)
        method = getattr(psl, question)
        assert inspect.signature(method) == inspect.signature(function), question
        assert method.__doc__ == function.__doc__, question


def test_methods_take_the_functions_arguments_and_refuse_what_they_refuse():
    psl = PublicSuffixList()
    assert psl.subdomain("a.b.example.co.uk", depth=1, keep_case=True) == "b.example.co.uk"
    with pytest.raises(TypeError):
        psl.is_public("co.uk", keep_case=True)
    with pytest.raises(TypeError, match="'int' object is not an instance of 'str'"):
        psl.publicsuffix(3)


def test_immutable_picklable_and_shared_between_threads():
    psl = PublicSuffixList(extra=["corp.example"])
    with pytest.raises(AttributeError):
        psl.checksum = "0"
    with pytest.raises(AttributeError):
        psl.anything = 1
    assert copy_module.copy(psl) is psl and copy_module.deepcopy([psl])[0] is psl
    copy = pickle.loads(pickle.dumps(psl))
    assert type(copy) is PublicSuffixList
    assert (copy.checksum, copy.source, copy.rule_count) == (psl.checksum, psl.source, psl.rule_count)
    assert copy.privatesuffix("a.b.corp.example") == "b.corp.example"
    answers = []

    def ask():
        answers.append([psl.privatesuffix("x{}.corp.example".format(i)) for i in range(2000)])

    threads = [threading.Thread(target=ask) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert answers == [["x{}.corp.example".format(i) for i in range(2000)]] * 4


def run_cli(*arguments, stdin=b""):
    return subprocess.run([sys.executable, "-m", "pslookup", *arguments], input=stdin, capture_output=True,
                          timeout=120)


# ICANN: aa, bb.aa, *.cc, !dd.cc, hh.gg; PRIVATE: ee.bb.aa, *.ff.aa
def test_command_line_answers_from_a_list_file_and_extra_rules():
    worked_example = str(ROOT / "tests" / "fixtures" / "worked_example.dat")
    completed = run_cli("--list", worked_example, "--extra", "*.corp", "--section", "x.ee.bb.aa", "a.b.c.corp")
    assert completed.stdout == b"x.ee.bb.aa\tx.ee.bb.aa\tprivate\na.b.c.corp\tb.c.corp\tprivate\n"
    completed = run_cli("--extra", "corp.example", "--json", stdin=b"a.corp.example\n# note\nwww.example.co.uk\n")
    assert completed.stdout == (b'{"domain": "a.corp.example", "privatesuffix": "a.corp.example"}\n'
                                b'{"domain": "www.example.co.uk", "privatesuffix": "example.co.uk"}\n')
    completed = run_cli("--extra", "a..b", "x")
    assert (completed.returncode, completed.stdout) == (1, b"")
    assert completed.stderr == b"pslookup: <extra>:1: empty label (leading or trailing dot, or two dots in a row)\n"


# The columns answer from a list read at run time with psl=: row for row what the
# list's methods give, in each form of column.  The extra rules (in the ICANN
# section, so that icann_only sees them too) make the list differ from the
# compiled-in one on the names under them.
COLUMN_EXTRA = ["corp.example", "*.dev.internal", "!www.dev.internal", "bücher.example"]


@pytest.fixture(scope="module")
def column_names(reference_rules):
    names = corpus.names(reference_rules, 3_000, seed=45)
    assert not any("\n" in name or "\r" in name for name in names)
    return names + [None, "", "corp.example", "a.b.corp.example", "y.dev.internal", "x.y.dev.internal",
                    "a.www.dev.internal",
                    "X.Bücher.Example", "a.xn--bcher-kva.example", "192.168.0.1", "a..b"]


def column_forms(names):
    """(form, column, answers to list) for each form of column that this interpreter has;
    the lines form holds the names that are not None, and gives its lines."""
    lines = "".join(name + "\n" for name in names if name is not None).encode("utf-8")
    forms = [("list", names, lambda answers: answers),
             ("lines", lines, lambda answers: answers.decode("utf-8").split("\n")[:-1])]
    try:
        import pyarrow as pa
    except ImportError:
        return forms
    forms.append(("arrow", pa.array(names, pa.string()), lambda answers: pa.array(answers).to_pylist()))
    forms.append(("arrow stream", pa.chunked_array([pa.array(names[:100], pa.large_string()),
                                                    pa.array(names[100:], pa.large_string())]),
                  lambda answers: pa.chunked_array(answers).to_pylist()))
    return forms


def line_answer(answer):
    """A list answer as the lines form writes it."""
    if answer is None:
        return ""
    if isinstance(answer, bool):
        return "true" if answer else "false"
    if isinstance(answer, list):
        return "\t".join(answer)
    return answer


@pytest.mark.parametrize("question", ["publicsuffix", "privatesuffix", "is_public", "is_private",
                                      "privateparts", "subdomain"])
def test_columns_answer_from_a_list_read_at_run_time(column_names, question):
    from pslookup import columns
    psl = PublicSuffixList(extra=COLUMN_EXTRA, extra_section="icann")
    arguments = (2,) if question == "subdomain" else ()
    differences = 0
    for options in option_sets(question):
        expected = [None if name is None else getattr(psl, question)(name, *arguments, **options)
                    for name in column_names]
        if question == "privateparts":
            expected = [None if parts is None else list(parts) for parts in expected]
        compiled = getattr(columns, question)(column_names, *arguments, **options)
        if question == "privateparts":
            compiled = [None if parts is None else list(parts) for parts in compiled]
        differences += compiled != expected
        for form, column, to_list in column_forms(column_names):
            got = to_list(getattr(columns, question)(column, *arguments, psl=psl, threads=2, **options))
            if form == "lines":
                assert got == [line_answer(answer) for name, answer in zip(column_names, expected)
                               if name is not None], (form, options)
            else:
                assert [None if parts is None else list(parts) for parts in got] == expected \
                    if question == "privateparts" else got == expected, (form, options)
    assert differences  # the extra rules answer differently


def test_nameparts_and_urls_of_a_column_from_a_list_read_at_run_time():
    from pslookup import columns
    psl = PublicSuffixList(extra=COLUMN_EXTRA)
    names = ["a.b.corp.example", "x.y.dev.internal", "www.example.com", None]
    assert columns.nameparts(names, psl=psl) == [None if name is None else psl.nameparts(name) for name in names]
    urls = ["https://a.b.corp.example/x", "http://u@x.y.dev.internal:80/", None]
    assert columns.privatesuffix(urls, url=True, psl=psl) == ["b.corp.example", "x.y.dev.internal", None]


def test_columns_refuse_a_psl_that_is_no_list():
    from pslookup import columns
    with pytest.raises(TypeError, match="PublicSuffixList"):
        columns.privatesuffix(["a.example.com"], psl="public_suffix_list.dat")
    with pytest.raises(TypeError, match="PublicSuffixList"):
        columns.is_public(b"com\n", psl=pslookup)
