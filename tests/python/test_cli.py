"""The pslookup command, run as `python -m pslookup` in a child process."""

import errno
import hashlib
import importlib
import importlib.metadata
import json
import os
import select
import shlex
import subprocess
import sys
import time
import types
from pathlib import Path

import pytest

import command_memory
from pslookup import _cli, columns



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


# --url: each input is a URL, or without a scheme and // a host with an optional
# port (and perhaps user information and a path).  Rules: uk, co.uk, com, de,
# 公司.cn (ICANN); de.com, blogspot.com (PRIVATE).  Each row: input, the host found
# (None for none), the private suffix of that host (None for none).
URL_FORMS = [
    ("www.example.co.uk", "www.example.co.uk", "example.co.uk"),
    ("https://www.example.co.uk/path?q=1#top", "www.example.co.uk", "example.co.uk"),
    ("//shop.example.com/x", "shop.example.com", "example.com"),
    ("example.com:8080", "example.com", "example.com"),
    ("alice.blogspot.com:8080", "alice.blogspot.com", "alice.blogspot.com"),
    ("blogspot.com:8080", "blogspot.com", None),
    ("co.uk/path?q=1", "co.uk", None),
    ("user@host.example.com:443/", "host.example.com", "example.com"),
    ("https://user:secret@Sub.Example.CO.UK:8443/a", "sub.example.co.uk", "example.co.uk"),
    ("http://[2001:db8::1]:8080/", "2001:db8::1", None),
    ("[::1]:80", "::1", None),
    ("http://192.168.0.1/", "192.168.0.1", None),
    ("192.168.0.1:8080", "192.168.0.1", None),
    ("2001:db8::1", "2001:db8::1", None),
    # Hosts are in lower case, with A-labels, as the URL Standard gives them.
    ("https://b\u00fccher.example.de/", "xn--bcher-kva.example.de", "example.de"),
    ("http://shop.\u516c\u53f8.cn/", "shop.xn--55qx5d.cn", "shop.xn--55qx5d.cn"),
    ("https://www.EXAMPLE\u3002co\u3002uk/", "www.example.co.uk", "example.co.uk"),
    ("https://www.example.co.uk./", "www.example.co.uk.", "example.co.uk"),
    ("example.com.:8080", "example.com.", "example.com"),
    ("https:///path", "path", None),  # slashes after a web scheme are skipped
    ("https:///", None, None),
    ("https://evil.example.com\\@good.example.org/", "evil.example.com", "example.com"),
    ("http://0x7f.0.0.1/", "127.0.0.1", None),
    # The host part decides whether a host is in brackets, not the user information,
    # for every scheme and on every interpreter (the host reader is native, not the
    # interpreter's urllib); a port is ASCII digits, whatever the interpreter's int() takes.
    ("https://[::1]@www.example.com/", "www.example.com", "example.com"),
    ("git://[::1]@www.example.com/", "www.example.com", "example.com"),
    ("example.com:+80", None, None),
    ("git://example.com:-0/", None, None),
    ("example.com:\u0668\u0660", None, None),
    ("https://example.com:\uff18\uff10/", None, None),
    ("https://:8080/", None, None),
    ("http://[::1/", None, None),
    ("example.com:99999", None, None),
    ("example.com:http", None, None),
]


def test_url_forms_are_answered_for_their_host():
    lines = answers(run("--url", "--json", "--", *[text for text, _, _ in URL_FORMS]))
    assert [json.loads(line) for line in lines] == [
        {"domain": text, "host": host, "privatesuffix": answer}
        for text, host, answer in URL_FORMS]


@pytest.mark.parametrize("options,text,line", [
    (["--keep-case"], "HTTPS://WWW.Example.CO.UK:443/", "example.co.uk"),  # hosts are lower case
    (["--is-private"], "https://www.example.co.uk/", "true"),
    (["--is-private"], "http://192.168.0.1/", "false"),
    (["--is-public"], "https://co.uk:443/", "true"),
    (["--is-public"], "https:///", "false"),
    (["--privateparts"], "http://a.b.example.com/", "a\tb\texample.com"),
])
def test_url_plain_output_is_the_input_and_the_answer(options, text, line):
    assert answers(run("--url", *options, text)) == [text + "\t" + line]


# --section: which section decided the public suffix, after the answer.  Rules: uk, co.uk,
# com (ICANN); blogspot.com (PRIVATE); localhost is covered by no rule.
SECTIONS = [
    ([], [("www.example.co.uk", "example.co.uk\ticann"),
          ("alice.blogspot.com", "alice.blogspot.com\tprivate"),
          ("printer.localhost", "printer.localhost\tunknown"),
          ("192.168.0.1", "\t"), ("a..b", "\t")]),
    (["--icann-only"], [("alice.blogspot.com", "blogspot.com\ticann")]),
    (["--no-accept-unknown"], [("printer.localhost", "\t")]),
    (["--is-private"], [("co.uk", "false\ticann")]),
    (["--privateparts", "--keep-case"], [("A.b.Example.COM", "A\tb\tExample.COM\ticann")]),
    (["--url"], [("https://alice.blogspot.com/x", "alice.blogspot.com\tprivate"),
                 ("http://[::1]/", "\t")]),
]


@pytest.mark.parametrize("options,rows", SECTIONS,
                         ids=[" ".join(options) or "default" for options, _ in SECTIONS])
def test_section_follows_the_answer(options, rows):
    assert answers(run("--section", *options, *[text for text, _ in rows])) == [
        text + "\t" + line for text, line in rows]


def test_section_follows_the_answer_for_names_from_standard_input():
    options, rows = SECTIONS[0]
    stdin = "".join(text + "\n" for text, _ in rows).encode()
    assert answers(run("--section", stdin=stdin)) == [text + "\t" + line for text, line in rows]


def test_files_are_read_in_turn_and_dash_is_standard_input(tmp_path):
    first, second = tmp_path / "a.log", tmp_path / "b.log"
    first.write_bytes(b"https://www.example.co.uk/x\n")
    second.write_bytes(b"http://alice.blogspot.com/\n")
    expected = ["https://www.example.co.uk/x\texample.co.uk", "shop.example.com:80\texample.com",
                "http://alice.blogspot.com/\talice.blogspot.com"]
    assert answers(run("--url", "--files", str(first), "-", str(second),
                       stdin=b"shop.example.com:80\n")) == expected
    # Names go through the native lines from files too.
    first.write_bytes(b"www.example.co.uk\n")
    assert answers(run("--files", str(first), stdin=b"ignored.com\n")) == ["www.example.co.uk\texample.co.uk"]


def test_a_file_that_cannot_be_read_is_told_about_and_the_others_are_answered(tmp_path):
    names = tmp_path / "names.txt"
    names.write_bytes(b"www.example.co.uk\n")
    missing = tmp_path / "missing.txt"
    completed = run("--files", str(missing), str(names))
    assert completed.returncode == 1
    assert completed.stdout == b"www.example.co.uk\texample.co.uk\n"
    assert completed.stderr == "pslookup: cannot read {}: No such file or directory\n".format(
        missing).encode()


def progress_shown(*arguments, stdin=b""):
    """What the command writes to standard error when that is a terminal."""
    controller, terminal = os.openpty()
    try:
        completed = subprocess.run([sys.executable, "-m", "pslookup", *arguments], input=stdin,
                                   stdout=subprocess.PIPE, stderr=terminal, timeout=120)
        os.close(terminal)
        assert completed.returncode == 0
        shown = b""
        while select.select([controller], [], [], 1)[0]:
            try:
                piece = os.read(controller, 65536)
            except OSError:  # the terminal's other end is closed
                break
            if not piece:
                break
            shown += piece
    finally:
        os.close(controller)
    return shown


@pytest.mark.skipif(not hasattr(os, "openpty"), reason="no pseudo-terminals")
def test_progress_shows_on_a_terminal_while_a_file_is_read(tmp_path):
    names = tmp_path / "names.txt"
    names.write_bytes(b"www.example.co.uk\n" * 3000)
    shown = progress_shown("--files", str(names))
    assert "pslookup: {}: 3000 lines, ".format(names).encode() in shown
    assert shown.endswith(b" lines/s\r\n")
    # Nothing for standard input, nor where standard error is no terminal.
    assert progress_shown("--files", "-", stdin=b"www.example.co.uk\n") == b""
    assert run("--files", str(names)).stderr == b""


def test_section_in_json():
    assert [json.loads(line) for line in answers(run(
        "--section", "--json", "alice.blogspot.com", "a..b"))] == [
        {"domain": "alice.blogspot.com", "privatesuffix": "alice.blogspot.com",
         "section": "private"},
        {"domain": "a..b", "privatesuffix": None, "section": None}]
    assert [json.loads(line) for line in answers(run(
        "--section", "--json", "--url", "--is-public", "https://co.uk/"))] == [
        {"domain": "https://co.uk/", "host": "co.uk", "is_public": True, "section": "icann"}]


# IP addresses have no public suffix, with or without --url; texts that only
# look like them are names.
ADDRESSES = [("192.168.0.1", ""), ("10.0.0.1.", ""), ("::1", ""), ("2001:db8::1", ""),
             ("fe80::1%eth0", ""), ("::ffff:1.2.3.4", ""), ("1.2.3", "2.3"),
             ("256.1.1.1", "1.1"), ("192.168.0.1.example.com", "example.com")]


def test_ip_addresses_get_no_answer():
    expected = [domain + "\t" + answer for domain, answer in ADDRESSES]
    assert answers(run(*[domain for domain, _ in ADDRESSES])) == expected
    stdin = "".join(domain + "\n" for domain, _ in ADDRESSES).encode()
    assert answers(run(stdin=stdin)) == expected
    assert answers(run("--is-public", "::1", "1.2.3.4", "com")) == [
        "::1\tfalse", "1.2.3.4\tfalse", "com\ttrue"]


def test_url_like_input_without_url_gets_one_warning():
    stdin = (b"www.example.co.uk\nblogspot.com:8080\nhttps://a.example.com/x\n"
             b"co.uk/path\n192.168.0.1\n")
    completed = run(stdin=stdin)
    assert completed.returncode == 0
    # The answers stay those of the names as given.
    assert completed.stdout.decode().splitlines() == [
        "www.example.co.uk\texample.co.uk", "blogspot.com:8080\tblogspot.com:8080",
        "https://a.example.com/x\texample.com/x", "co.uk/path\tco.uk/path",
        "192.168.0.1\t"]
    assert completed.stderr.decode().splitlines() == [
        "pslookup: warning: 'blogspot.com:8080' looks like a URL or carries a port, and is "
        "looked up as a name like every input; use --url to look up the host of each input"]
    assert run("--url", stdin=stdin).stderr == b""


class ChunkedInput:
    """A binary input whose read1 gives the chunks in turn, then b""; `reads`
    counts the calls."""

    def __init__(self, chunks):
        self.chunks = list(chunks)
        self.reads = 0

    def read1(self, size):
        self.reads += 1
        chunk = self.chunks.pop(0) if self.chunks else b""
        if isinstance(chunk, Exception):
            raise chunk
        return chunk

    def readinto1(self, buffer):
        chunk = self.read1(len(buffer))
        assert len(chunk) <= len(buffer)
        buffer[:len(chunk)] = chunk
        return len(chunk)


def test_input_is_answered_as_each_read_completes_lines():
    # Lines and UTF-8 sequences split across reads, a byte order mark, CR LF,
    # padding, a comment, a line longer than one read and a last line without
    # a line ending.
    long_name = "x" * (_cli.READ_SIZE + 10) + ".example.com"
    source = ChunkedInput([b"\xef\xbb", b"\xbfwww.exa", b"mple.co.uk\r", b"\n b\xc3",
                           b"\xbccher.de\n# c\n\n", long_name[:_cli.READ_SIZE].encode(),
                           long_name[_cli.READ_SIZE:].encode() + b"\nlast.example.com"])
    batches = _cli.input_batches(source)
    assert next(batches) == ["www.example.co.uk"]
    assert source.reads == 4  # no read waits for more than the line it completes
    assert list(batches) == [["b\u00fccher.de"], [long_name], ["last.example.com"]]


def test_input_blocks_hold_the_lines_each_read_completes():
    long_name = b"x" * (_cli.READ_SIZE + 10) + b".example.com"
    source = ChunkedInput([b"\xef", b"\xbb", b"\xbfwww.exa", b"mple.co.uk\r", b"\n b\xc3",
                           b"\xbccher.de\n# c\n\n", long_name[:_cli.READ_SIZE],
                           long_name[_cli.READ_SIZE:] + b"\nlast.example.com"])
    blocks = _cli.input_blocks(source)
    assert bytes(next(blocks)) == b"www.example.co.uk\r\n"
    assert source.reads == 5  # no read waits for more than the line it completes
    assert [bytes(block) for block in blocks] == [
        b" b\xc3\xbccher.de\n# c\n\n", long_name + b"\n", b"last.example.com"]
    assert [bytes(block) for block in _cli.input_blocks(ChunkedInput([b"\xef\xbb"]))] == [
        b"\xef\xbb"]


# The plain names of a block are answered natively; every line must come out as the
# per-line code, which answers the other lines, writes it.
NATIVE_LINES = [
    "www.example.co.uk", "  Sub.Example.CO.UK.\t\r", "co.uk", "a..b", "#comment", "", " \f\v",
    "a\tb.example.com", 'q"uote.example.com', "back\\slash.example.com", "\x00.\x01\x1f.com",
    "\x7f.example.com", "\u3000x.example.com", "b\u00fccher.example.COM", "A.B.City.Kawasaki.JP",
    "192.168.0.1", "example.com1", "x.1.", "host:8080", "a/b.com", "::1", "\u0130.example.com",
    "x." * 40 + "com", "...",
]


@pytest.mark.parametrize("options", [
    [], ["--keep-case"], ["--publicsuffix", "--no-accept-unknown"], ["--is-public"],
    ["--is-private", "--icann-only"], ["--privateparts", "--keep-case"], ["--depth", "1"],
])
@pytest.mark.parametrize("as_json", [False, True])
def test_native_lines_are_the_lines_of_the_per_line_code(options, as_json):
    arguments = _cli.make_parser().parse_args(options + (["--json"] if as_json else []))
    question = "subdomain" if arguments.depth is not None else (
        arguments.question or "privatesuffix")
    flags = {name: value for name, value, default in [
        ("accept_unknown", arguments.accept_unknown, True),
        ("icann_only", arguments.icann_only, False), ("keep_case", arguments.keep_case, False)]
        if value != default}
    negative = False if question in _cli.PREDICATES else None
    warnings = []
    domains = _cli.DomainAnswers(_cli.make_ask(question, arguments.depth, flags), negative,
                                 _cli.make_render(question, as_json), None, warnings.append)
    errors = "backslashreplace" if as_json else "surrogateescape"
    data = "\n".join(NATIVE_LINES).encode("utf-8") + b"\n\xff.example.com\n\xed\xa0\x80.com"
    expected = b""
    for line in data.split(b"\n"):
        domain = line.decode("utf-8", "surrogateescape").strip(_cli.LINE_BLANKS)
        if domain and domain[0] != "#":
            expected += domains.line(domain).encode("utf-8", errors)
    written = []
    query = (columns._QUESTION_INDEX[question], False, arguments.depth or 0, arguments.accept_unknown,
             arguments.icann_only, arguments.keep_case, 1, None)
    domains.warn = warnings.append
    lines = _cli.NameLines(query, as_json, domains, lambda piece: written.append(bytes(piece)))
    lines.write_block(memoryview(data))
    assert b"".join(written) == expected
    lines.room = bytearray(7)  # less than any line's output: it grows
    written.clear()
    domains.warn = warnings.append
    lines.write_block(memoryview(data))
    assert b"".join(written) == expected
    assert warnings == ["host:8080", "host:8080", "host:8080"]  # once for each run


@pytest.mark.parametrize("as_json", [False, True], ids=["plain", "json"])
@pytest.mark.parametrize("options", [[], ["--is-private", "--icann-only"], ["--privateparts"],
                                     ["--depth", "1", "--no-accept-unknown"]])
def test_native_url_lines_are_the_lines_of_the_per_line_code(options, as_json):
    arguments = _cli.make_parser().parse_args(options + ["--url"])
    question = "subdomain" if arguments.depth is not None else (
        arguments.question or "privatesuffix")
    flags = {"icann_only": True} if arguments.icann_only else {}
    if not arguments.accept_unknown:
        flags["accept_unknown"] = False
    negative = False if question in _cli.PREDICATES else None
    urls = _cli.UrlAnswers(_cli.make_ask(question, arguments.depth, flags), negative,
                           _cli.make_url_render(question, as_json), None)
    texts = NATIVE_LINES + [text for text, _, _ in URL_FORMS] + [
        " https://User@A.B.Example.CO.UK:8080/x?y#z\t", "http://127.1/", "mailto:a@b.example.com"]
    data = "\n".join(texts).encode("utf-8") + b"\nhttp://\xff.example.com/\n\xed\xa0\x80.com"
    errors = "backslashreplace" if as_json else "surrogateescape"
    expected = b""
    for line in data.split(b"\n"):
        text = line.decode("utf-8", "surrogateescape").strip(_cli.LINE_BLANKS)
        if text and text[0] != "#":
            expected += urls.line(text).encode("utf-8", errors)
    written = []
    query = (columns._QUESTION_INDEX[question], True, arguments.depth or 0, arguments.accept_unknown,
             arguments.icann_only, False, 1, None)
    lines = _cli.NameLines(query, as_json, urls, lambda piece: written.append(bytes(piece)))
    lines.write_block(memoryview(data))
    assert b"".join(written) == expected


def test_a_read_error_is_a_read_error():
    with pytest.raises(_cli.ReadError) as caught:
        list(_cli.input_batches(ChunkedInput([b"a.com\n", OSError(errno.EIO, "I/O")])))
    assert caught.value.args[0].errno == errno.EIO


@pytest.mark.skipif(not hasattr(os, "openpty"), reason="no pseudo-terminals")
def test_a_terminal_is_told_how_to_end_the_input():
    controller, terminal = os.openpty()
    with subprocess.Popen([sys.executable, "-m", "pslookup"], stdin=terminal,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
        os.close(terminal)
        os.write(controller, b"www.example.co.uk\n")
        # The answer comes before the input ends.
        if not select.select([process.stdout], [], [], 60)[0]:
            process.kill()
            pytest.fail("no answer to a line typed at the terminal")
        first = process.stdout.readline()
        os.write(controller, b"\x04")  # Ctrl-D at the start of a line
        rest, error = process.communicate(timeout=120)
    os.close(controller)
    assert (first, rest, process.returncode) == (b"www.example.co.uk\texample.co.uk\n", b"", 0)
    assert error == (b"pslookup: reading one domain per line from the terminal; "
                     b"end with Ctrl-D at the start of a line\n")


def test_a_closed_standard_output_ends_with_a_message():
    completed = subprocess.run(
        ["sh", "-c", 'exec "$0" -m pslookup www.example.co.uk >&-', sys.executable],
        capture_output=True, timeout=120)
    assert (completed.returncode, completed.stderr) == (
        1, b"pslookup: standard output is closed\n")


@pytest.mark.skipif(not Path("/dev/full").exists(), reason="no /dev/full")
@pytest.mark.parametrize("arguments,stdin", [(["www.example.co.uk"], b""),
                                             ([], b"www.example.co.uk\n" * 100000),
                                             (["--version"], b"")],
                         ids=["arguments", "standard input", "version"])
def test_a_failing_standard_output_ends_with_a_message(arguments, stdin):
    with open("/dev/full", "wb") as full:
        completed = subprocess.run([sys.executable, "-m", "pslookup", *arguments],
                                   input=stdin, stdout=full, stderr=subprocess.PIPE,
                                   timeout=120)
    assert (completed.returncode, completed.stderr) == (
        1, b"pslookup: cannot write to standard output: No space left on device\n")


@pytest.mark.parametrize("interpreter_options", [["-u"], []], ids=["unbuffered", "buffered"])
@pytest.mark.parametrize("options", [[], ["--url"]], ids=["names", "urls"])
def test_a_non_blocking_standard_output_loses_no_answer_silently(tmp_path, interpreter_options, options):
    # A reader slower than the writer: every answer arrives, or the run fails and says so.
    count = 200000
    names = tmp_path / "names.txt"
    names.write_bytes(b"www.example.co.uk\n" * count)
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    environment = {name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"}
    with names.open("rb") as stdin, subprocess.Popen(
            [sys.executable, *interpreter_options, "-m", "pslookup", *options], stdin=stdin,
            stdout=writer, stderr=subprocess.PIPE, env=environment) as process:
        os.close(writer)
        with os.fdopen(reader, "rb", buffering=0) as output:
            lines = 0
            while chunk := output.read(65536):
                lines += chunk.count(b"\n")
                time.sleep(0.002)
        error = process.stderr.read()
        status = process.wait(timeout=120)
    if status == 0:
        assert (lines, error) == (count, b"")
    else:
        assert (status, error) == (
            1, b"pslookup: cannot write to standard output: write could not complete without blocking\n")


@pytest.fixture(params=["closed pipe", "full device"])
def failing_stderr(request):
    """A standard error on which every write fails."""
    if request.param == "closed pipe":
        reader, writer = os.pipe()
        os.close(reader)
        yield writer
        os.close(writer)
    else:
        if not Path("/dev/full").exists():
            pytest.skip("no /dev/full")
        with open("/dev/full", "wb") as full:
            yield full


@pytest.mark.parametrize("arguments,stdin", [(["a.example.com", "b.example.com:80", "c.example.com"], b""),
                                             ([], b"a.example.com\nb.example.com:80\nc.example.com\n")],
                         ids=["arguments", "standard input"])
def test_a_failing_standard_error_loses_no_answer(failing_stderr, arguments, stdin):
    # The second domain calls for the --url warning, which cannot be written.
    completed = subprocess.run([sys.executable, "-m", "pslookup", *arguments], input=stdin,
                               stdout=subprocess.PIPE, stderr=failing_stderr, timeout=120)
    assert (completed.returncode, completed.stdout.decode().splitlines()) == (0, [
        "a.example.com\texample.com", "b.example.com:80\texample.com:80", "c.example.com\texample.com"])


def test_help_ends_with_examples_that_parse():
    help_text = answers(run("--help"))
    start = help_text.index("examples:")
    examples = help_text[start + 1:]
    assert len(examples) == 4 and all(line.startswith("  pslookup ") for line in examples)
    parser = _cli.make_parser()
    for line in examples:
        words = shlex.split(line)[1:]
        words = words[:words.index("<")] if "<" in words else words
        assert parser.parse_args(words)
    assert "--url" in examples[2] and "--json" in examples[2]
    assert parser.parse_args(shlex.split(examples[3])[1:]).files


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


def peak_memory_mb(arguments, stdin_path):
    """The peak resident memory of the command over the file `stdin_path`."""
    with open(stdin_path, "rb") as stdin:
        completed = subprocess.run(command_memory.command([sys.executable], arguments), stdin=stdin,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    peak, error = command_memory.peak_mb(completed.stderr)
    assert (completed.returncode, error) == (0, b"")
    return peak


def test_memory_does_not_grow_with_the_input(tmp_path):
    # On PyPy a file copies each piece it writes into memory that the collector
    # does not count, and the command makes few objects of its own: written
    # through the file, the output of a million lines stayed in memory (60 MB).
    short, long = tmp_path / "short.txt", tmp_path / "long.txt"
    short.write_bytes(b"www.example.co.uk\n" * 200_000)
    long.write_bytes(b"www.example.co.uk\n" * 1_200_000)
    growth = peak_memory_mb([], long) - peak_memory_mb([], short)
    assert growth < 16, "{:.1f} MB more for a million more lines".format(growth)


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
