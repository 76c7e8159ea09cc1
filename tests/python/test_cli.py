"""The pslookup command, run as `python -m pslookup` in a child process."""

import hashlib
import importlib
import importlib.metadata
import json
import subprocess
import sys
import types
from pathlib import Path

import pytest

from pslookup import _cli


def run(*arguments, stdin=b""):
    """Runs the command with `stdin` as its standard input; output stays bytes."""
    return subprocess.run([sys.executable, "-m", "pslookup", *arguments], input=stdin,
                          capture_output=True, timeout=120)


def answers(completed):
    assert completed.returncode == 0, completed.stderr
    assert completed.stderr == b""
    return completed.stdout.decode("utf-8").splitlines()


# The rules behind these rows: uk, co.uk, com, cn, 公司.cn (ICANN); de.com (PRIVATE).
# localhost is covered by no rule.  Each row: options, then domain and output line
# pairs; a domain argument is looked up exactly as given.
QUESTIONS = [
    ([], [("www.example.co.uk", "example.co.uk"), ("Sub.Example.CO.UK.", "example.co.uk"),
          ("co.uk", ""), ("a..b", ""), ("", ""), ("#x.com", "#x.com"),
          (" example.com", " example.com"), ("shop.\u516c\u53f8.cn", "shop.\u516c\u53f8.cn")]),
    (["--keep-case"], [("Sub.Example.CO.UK.", "Example.CO.UK")]),
    (["--privatesuffix", "--icann-only"], [("a.b.de.com", "de.com")]),
    (["--publicsuffix"], [("www.example.co.uk", "co.uk"), ("a.b.de.com", "de.com"),
                          ("localhost", "localhost")]),
    (["--publicsuffix", "--no-accept-unknown"], [("localhost", ""), ("x.com", "com")]),
    (["--publicsuffix", "--icann-only", "--keep-case"], [("A.B.DE.COM", "COM")]),
    (["--is-public"], [("co.uk", "true"), ("example.co.uk", "false"), ("localhost", "true")]),
    (["--is-public", "--no-accept-unknown"], [("localhost", "false")]),
    (["--is-private"], [("www.example.co.uk", "true"), ("co.uk", "false"), ("", "false")]),
    (["--privateparts"], [("a.b.example.co.uk", "a\tb\texample.co.uk"),
                          ("example.co.uk", "example.co.uk"), ("co.uk", "")]),
    (["--privateparts", "--keep-case"], [("A.Example.COM", "A\tExample.COM")]),
    (["--depth", "0"], [("a.b.example.co.uk", "example.co.uk")]),
    (["--depth", "1"], [("a.b.example.co.uk", "b.example.co.uk"), ("example.co.uk", "")]),
    (["--depth", "2", "--keep-case"], [("A.B.Example.CO.UK", "A.B.Example.CO.UK")]),
    (["--depth", str(2**64 - 1)], [("a.b.example.co.uk", "")]),
]


@pytest.mark.parametrize("options,rows", QUESTIONS,
                         ids=[" ".join(options) or "default" for options, _ in QUESTIONS])
def test_each_question_and_option(options, rows):
    domains = [domain for domain, _ in rows]
    expected = [domain + "\t" + answer for domain, answer in rows]
    assert answers(run(*options, "--", *domains)) == expected


# Input lines: the line ending and surrounding ASCII blanks go, blank lines and
# comments are skipped, other characters stay; bytes that are not UTF-8 (here a
# lone byte and the encoded surrogate U+D800) make a name with no answer and are
# written back unchanged.
STDIN = (b"\xef\xbb\xbfwww.example.co.uk\r\n"
         b"\n"
         b"   \t\n"
         b"# a comment\n"
         b"  # an indented comment\n"
         b"\t Sub.Example.CO.UK. \r\n"
         b"a\tb.example.com\n"
         b"\xe3\x80\x80x.example.com\n"
         b"\xff.example.com\n"
         b"\xed\xa0\x80.com\n"
         b"b\xc3\xbccher.example.com")
STDIN_PLAIN = (b"www.example.co.uk\texample.co.uk\n"
               b"Sub.Example.CO.UK.\texample.co.uk\n"
               b"a\tb.example.com\texample.com\n"
               b"\xe3\x80\x80x.example.com\texample.com\n"
               b"\xff.example.com\t\n"
               b"\xed\xa0\x80.com\t\n"
               b"b\xc3\xbccher.example.com\texample.com\n")
# The same domains as Python reads them: undecodable bytes become U+DC80 to U+DCFF.
STDIN_DOMAINS = ["www.example.co.uk", "Sub.Example.CO.UK.", "a\tb.example.com",
                 "\u3000x.example.com", "\udcff.example.com", "\udced\udca0\udc80.com",
                 "b\u00fccher.example.com"]


def test_standard_input_lines():
    completed = run(stdin=STDIN)
    assert completed.returncode == 0 and completed.stderr == b""
    assert completed.stdout == STDIN_PLAIN


def test_json_lines_are_what_json_dumps_gives():
    completed = run("--json", "--privateparts", stdin=STDIN)
    lines = answers(completed)
    objects = [json.loads(line) for line in lines]
    assert [item["domain"] for item in objects] == STDIN_DOMAINS
    assert [item["privateparts"] for item in objects] == [
        ["www", "example.co.uk"], ["sub", "example.co.uk"], ["a\tb", "example.com"],
        ["\u3000x", "example.com"], None, None, ["b\u00fccher", "example.com"]]
    # The output is ASCII-escaped only where UTF-8 has no form for a character.
    for line, item in zip(lines, objects):
        if "\\udc" not in line:
            assert line == json.dumps(item, ensure_ascii=False)
    assert lines[4] == '{"domain": "\\udcff.example.com", "privateparts": null}'


@pytest.mark.parametrize("options,line", [
    (["--json"], {"domain": "Www.Example.CO.UK", "privatesuffix": "example.co.uk"}),
    (["--json", "--keep-case", "--publicsuffix"],
     {"domain": "Www.Example.CO.UK", "publicsuffix": "CO.UK"}),
    (["--json", "--is-public"], {"domain": "Www.Example.CO.UK", "is_public": False}),
    (["--json", "--is-private"], {"domain": "Www.Example.CO.UK", "is_private": True}),
    (["--json", "--depth", "1"], {"domain": "Www.Example.CO.UK", "subdomain": "www.example.co.uk"}),
    (["--json", "--depth", "2"], {"domain": "Www.Example.CO.UK", "subdomain": None}),
])
def test_json_answer_of_each_question(options, line):
    assert answers(run(*options, "Www.Example.CO.UK")) == [json.dumps(line, ensure_ascii=False)]


@pytest.mark.parametrize("options,message", [
    (["--bogus"], "unrecognized arguments: --bogus"),
    (["--depth", "-1", "x.com"], "argument --depth: must be from 0 to 2**64 - 1: -1"),
    (["--depth", str(2**64), "x.com"], "argument --depth: must be from 0 to 2**64 - 1"),
    (["--depth", "1.5", "x.com"], "argument --depth: not a whole number: '1.5'"),
    (["--depth"], "argument --depth: expected one argument"),
    (["--is-public", "--publicsuffix"], "not allowed with argument"),
    (["--is-private", "--keep-case", "x.com"], "--keep-case does not apply to --is-private"),
])
def test_a_wrong_invocation_prints_usage_and_exits_2(options, message):
    completed = run(*options, stdin=b"x.com\n")
    assert completed.returncode == 2
    assert completed.stdout == b""
    error = completed.stderr.decode()
    assert error.startswith("usage: pslookup ") and message in error
    assert "Traceback" not in error


def test_a_closed_pipe_ends_the_run_quietly(tmp_path):
    names = tmp_path / "names.txt"
    names.write_bytes(b"www.example.co.uk\n" * 500000)
    with names.open("rb") as stdin, subprocess.Popen(
            [sys.executable, "-m", "pslookup", "--json"], stdin=stdin,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
        first = process.stdout.readline()
        process.stdout.close()  # long before the 500000th answer
        error = process.stderr.read()
        status = process.wait(timeout=120)
    assert first == b'{"domain": "www.example.co.uk", "privatesuffix": "example.co.uk"}\n'
    assert (status, error) == (0, b"")


def test_the_console_script_runs_the_command():
    script = Path(sys.executable).with_name("pslookup")
    completed = subprocess.run([str(script), "--is-public", "com"], capture_output=True,
                               timeout=120)
    assert answers(completed) == ["com\ttrue"]


def test_version_names_the_package_the_checksum_and_the_list():
    import pslookup
    lines = answers(run("--version"))
    assert lines[:2] == ["pslookup " + importlib.metadata.version("pslookup"),
                         "list checksum: " + pslookup.LIST_CHECKSUM]
    build_info = importlib.import_module("pslookup._build_info")
    assert lines[2:] == ["list file: " + build_info.LIST_FILE,
                         "list date: " + build_info.LIST_DATE,
                         "list source: " + build_info.LIST_SOURCE]
    list_file = Path(build_info.LIST_FILE)
    if list_file.exists():  # the build's list file is still where the build read it
        assert hashlib.sha256(list_file.read_bytes()).hexdigest() == pslookup.LIST_CHECKSUM


def test_version_trusts_build_information_only_for_the_list_compiled_in():
    info = types.SimpleNamespace(LIST_FILE="/lists/psl.dat", LIST_DATE="2024-06-26",
                                 LIST_SOURCE="COMMIT 3d4b (list header)", LIST_CHECKSUM="ab" * 32)
    unknown = ("unknown (no build information for this list)", "unknown", "unknown")
    assert _cli.describe_list("ab" * 32, info) == ("/lists/psl.dat", "2024-06-26",
                                                   "COMMIT 3d4b (list header)")
    assert _cli.describe_list("cd" * 32, info) == unknown
    assert _cli.describe_list("ab" * 32, None) == unknown
