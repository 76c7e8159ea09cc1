"""The pslookup command: one question about each domain, one output line per domain.

Domains come from the command line, or, when none are given, one per line from
standard input, read and answered as a stream; with --files the arguments name
files to read them from instead ("-" for standard input), and while a file is
read a progress line on standard error, when that is a terminal, counts the lines
done and the rate.  A line is decoded as UTF-8 (bytes
that are not UTF-8 are kept as they are, so they reappear unchanged in plain
output), loses its line ending and surrounding ASCII whitespace, and is skipped
when it is then empty or starts with '#'.  A domain that cannot be looked up at
all gets the question's negative answer, like any other invalid name, and so does
an IP address, which has no public suffix.

With --url each input is a URL or a HOST[:PORT] form, and the question is asked
about its host, found by pslookup.urlhost; an input without a host gets the
negative answer.  With --section each answer also shows which section of the list
decided the public suffix (NameParts.section).

Plain output is the domain, a tab and the answer: the text, nothing for no
answer, true or false for the predicates, and the private parts separated by
tabs.  JSON output is one object per line, {"domain": ..., QUESTION: ANSWER},
with "host" after "domain" under --url.
"""

from __future__ import annotations

import argparse
import codecs
import functools
import io
import json
import operator
import os
import sys
import time
from itertools import repeat
from types import ModuleType
from typing import Any, Callable, Iterable, Iterator, Optional, Sequence, cast
import pslookup
from pslookup import _columns, _lookup, _parts, columns
from pslookup._functions import FUNCTIONS, Answer
from pslookup._hosts import is_address, urlhost

# Stripped from both ends of an input line: the line ending (LF, or CR LF) and
# ASCII blanks.  Other characters, Unicode spaces included, belong to the name.
LINE_BLANKS = " \t\r\n\f\v"

# The questions, in the order of the options: function name, option, help text.
# The function with a depth is asked with --depth N.
QUESTIONS = [(function.name, "--" + function.name.replace("_", "-"), function.help)
             for function in FUNCTIONS if "depth" not in function.positional]
DEPTH_QUESTION = next(function.name for function in FUNCTIONS if "depth" in function.positional)
DEPTH_HELP = next(function.help for function in FUNCTIONS if "depth" in function.positional)
PREDICATES = tuple(function.name for function in FUNCTIONS if function.answer is Answer.FLAG)
PARTS = tuple(function.name for function in FUNCTIONS if function.answer is Answer.PARTS)

# The last characters of an IPv4 address in the dotted form, with or without a
# trailing dot.
ADDRESS_ENDS = frozenset("0123456789.")
DIGITS = frozenset("0123456789")
LAST_CHARACTER = operator.itemgetter(slice(-1, None))  # "" for ""

# Standard input is read in pieces of at most this many bytes.
READ_SIZE = 65536
BYTE_ORDER_MARK = codecs.BOM_UTF8
# The room for the output of one native call over plain names.
OUTPUT_ROOM = 1 << 18


def _output_view(room: bytearray, size: int) -> Any:
    """The first `size` bytes of `room`, for a file to write."""
    return memoryview(room)[:size]


def _output_writer(binary: Any) -> Optional[Callable[[Any], Any]]:
    """A function that writes the native output to the file under `binary`
    straight from its buffer, after what `binary` holds, where that takes less
    than binary.write; or None."""
    return None


# The native call over lines of plain names, and the view of its output: on PyPy
# through cffi, where it loads.
_command_lines: Callable[..., tuple[int, int, int, int]] = _columns.answer_command_lines
_command_hosts: Callable[[], Any] = _columns.command_hosts
if sys.implementation.name == "pypy":
    try:
        from pslookup._fast_columns import command_hosts as _command_hosts
        from pslookup._fast_columns import command_lines as _command_lines
        from pslookup._fast_columns import output_view as _output_view
        from pslookup._fast_columns import output_writer as _output_writer
    except Exception:
        pass

Ask = Callable[[str], Any]


def depth_value(text: str) -> int:
    """Parses the --depth argument: a whole number of labels, 0 to 2**64 - 1."""
    try:
        depth = int(text, 10)
    except ValueError:
        raise argparse.ArgumentTypeError("not a whole number: {!r}".format(text)) from None
    if not 0 <= depth < 2**64:
        raise argparse.ArgumentTypeError("must be from 0 to 2**64 - 1: {}".format(text))
    return depth


def describe_list(checksum: str, build_info: Any) -> tuple[str, str, str]:
    """The list file the build used, its date and where the copy came from, from the
    build information (a module, or None when the build wrote none) if it matches
    `checksum`, the checksum of the list compiled in."""
    if build_info is None or getattr(build_info, "LIST_CHECKSUM", None) != checksum:
        return "unknown (no build information for this list)", "unknown", "unknown"
    return (build_info.LIST_FILE, build_info.LIST_DATE,
            getattr(build_info, "LIST_SOURCE", "unknown"))


def version_text() -> str:
    """The --version report: package version, list checksum, list file, date and source."""
    import importlib.metadata  # only here: it takes a while to import

    build_info: Optional[ModuleType]
    try:
        from pslookup import _build_info as build_info  # written by the build
    except ImportError:
        build_info = None
    list_file, list_date, list_source = describe_list(_lookup.LIST_CHECKSUM, build_info)
    return ("pslookup {}\nlist checksum: {}\nlist file: {}\nlist date: {}\n"
            "list source: {}\n").format(importlib.metadata.version("pslookup"),
                                        _lookup.LIST_CHECKSUM, list_file, list_date, list_source)


class VersionAction(argparse.Action):
    """--version: prints version_text() and ends the run."""

    def __init__(self, option_strings: Sequence[str], dest: str, **kwargs: Any) -> None:
        super().__init__(option_strings, dest, nargs=0, default=argparse.SUPPRESS,
                         help="print the package version and which list is compiled in, with its "
                                      "date and source")

    def __call__(self, parser: argparse.ArgumentParser, *args: Any) -> None:
        try:
            sys.stdout.write(version_text())
            sys.stdout.flush()
        except OSError as error:
            parser.exit(output_failed(error))
        parser.exit()


EPILOG = """\
Without domains, reads one domain per line from standard input; blank lines and
lines starting with '#' are skipped.  Plain output is DOMAIN<TAB>ANSWER: nothing
after the tab for no answer, true or false for --is-public and --is-private, the
parts separated by tabs for --privateparts.  IP addresses get no answer.

examples:
  pslookup www.example.co.uk alice.blogspot.com
  pslookup --is-private < domains.txt > answers.tsv
  pslookup --url --json 'https://www.example.co.uk/a?b=1' shop.example.com:8080
  pslookup --url --files access.log other.log > owners.tsv
"""


def make_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="pslookup", formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Answers a question about each domain against the Public Suffix List "
                    "compiled into pslookup.",
        epilog=EPILOG)
    parser.add_argument("domains", nargs="*", metavar="DOMAIN",
                        help="a domain to look up, exactly as given (with --files, a file to read "
                             "domains from)")
    questions = parser.add_mutually_exclusive_group()
    for name, option, help_text in QUESTIONS:
        questions.add_argument(option, dest="question", action="store_const", const=name,
                               help=help_text)
    questions.add_argument("--depth", type=depth_value, metavar="N", help=DEPTH_HELP)
    parser.add_argument("--icann-only", action="store_true",
                        help="count only the rules of the list's ICANN section")
    parser.add_argument("--no-accept-unknown", dest="accept_unknown", action="store_false",
                        help="give no public suffix to a name that no rule covers, instead "
                             "of its last label")
    parser.add_argument("--keep-case", action="store_true",
                        help="print answers with the domain's own letters, not lower-cased")
    parser.add_argument("--url", action="store_true",
                        help="take each input as a URL or HOST[:PORT] and look up its host "
                             "(scheme, user, port, path, query and fragment are dropped)")
    parser.add_argument("--files", action="store_true",
                        help="read one domain (or URL) per line from the files named as arguments, "
                             "in turn; '-' names standard input")
    parser.add_argument("--json", action="store_true",
                        help="print one JSON object per line")
    parser.add_argument("--section", action="store_true",
                        help="also print which section of the list decided the public suffix: "
                             "icann, private, unknown (no rule), or nothing")
    parser.add_argument("--list", metavar="FILE",
                        help="answer from this list file instead of the compiled-in list")
    parser.add_argument("--extra", action="append", default=[], metavar="RULE",
                        help="add a rule, written as the list writes it, to the list's PRIVATE "
                             "section (repeatable)")
    parser.add_argument("--version", action=VersionAction)
    return parser


def make_ask(question: str, depth: Optional[int], options: dict[str, bool],
             lookup: Any = pslookup) -> Ask:
    """One function of a domain that asks the chosen question with the chosen options
    of `lookup` (the package, whose functions on PyPy answer through cffi rather than
    the C API emulation, or a PublicSuffixList).  Only options that differ from their
    defaults are passed: keyword arguments are a noticeable part of a call's cost,
    on PyPy most of all."""
    function = getattr(lookup, question)
    if question == DEPTH_QUESTION:
        return lambda domain: function(domain, depth, **options)
    return functools.partial(function, **options) if options else function


def make_json_value(question: str) -> Callable[[Any], str]:
    """The JSON text of an answer to `question`, as json.dumps gives it."""
    quote = json.JSONEncoder(ensure_ascii=False).encode
    if question in PREDICATES:
        return lambda answer: "true" if answer else "false"
    if question in PARTS:
        return lambda answer: ("[" + ", ".join(map(quote, answer)) + "]"
                               if answer is not None else "null")
    return lambda answer: quote(answer) if answer is not None else "null"


def make_json_line(question: str) -> Callable[..., str]:
    """The JSON output line for a domain, its answer and optionally the JSON text of
    the members between the two (each after ", "): what json.dumps({"domain":
    domain, ..., question: answer}, ensure_ascii=False) gives, made without
    building the dictionary."""
    quote = json.JSONEncoder(ensure_ascii=False).encode
    value = make_json_value(question)
    start = '{"domain": '
    middle = ", " + quote(question) + ": "
    return lambda domain, answer, members="": (
        start + quote(domain) + members + middle + value(answer) + "}\n")


def make_render(question: str, as_json: bool) -> Callable[[str, Any], str]:
    """The output line for a domain and its answer."""
    if as_json:
        return make_json_line(question)
    if question in PREDICATES:
        return lambda domain, answer: domain + ("\ttrue\n" if answer else "\tfalse\n")
    if question in PARTS:
        return lambda domain, answer: (domain + "\t" + "\t".join(answer) + "\n"
                                       if answer is not None else domain + "\t\n")
    return lambda domain, answer: (domain + "\t" + answer + "\n"
                                   if answer is not None else domain + "\t\n")


def with_section(ask: Ask, options: dict[str, bool], lookup: Any = _parts) -> Ask:
    """`ask` answering a pair: its own answer, and the section that decided the
    domain's public suffix (None for none), by `lookup`'s nameparts."""
    accept_unknown = options.get("accept_unknown", True)
    icann_only = options.get("icann_only", False)
    return lambda domain: (ask(domain), lookup.nameparts(
        domain, accept_unknown=accept_unknown, icann_only=icann_only).section)


def add_section(render: Callable[..., str], as_json: bool) -> Callable[..., str]:
    """`render` for answers paired with their section: plain output gains a tab
    and the section (nothing for none), JSON output a "section" member."""
    quote = json.JSONEncoder(ensure_ascii=False).encode
    if as_json:
        return lambda *row: (render(*row[:-1], row[-1][0])[:-2] + ', "section": '
                             + (quote(row[-1][1]) if row[-1][1] is not None else "null") + "}\n")
    return lambda *row: render(*row[:-1], row[-1][0])[:-1] + "\t" + (row[-1][1] or "") + "\n"


def make_url_render(question: str, as_json: bool) -> Callable[[str, Optional[str], Any], str]:
    """The output line for an input of --url, the host found in it (None for none)
    and the answer: plain output as for a domain, JSON with the host after the
    input, {"domain": text, "host": host, question: answer}."""
    if not as_json:
        render = make_render(question, False)
        return lambda text, host, answer: render(text, answer)
    line = make_json_line(question)
    quote = json.JSONEncoder(ensure_ascii=False).encode
    return lambda text, host, answer: line(
        text, answer, ', "host": ' + (quote(host) if host is not None else "null"))


class ReadError(Exception):
    """Standard input could not be read; the argument is the OSError."""


def input_batches(binary: io.BufferedIOBase) -> Iterator[list[str]]:
    """The domains of the input lines, without blank lines and comments: a list
    for each read of what the input has ready (so a line typed at a terminal is
    answered at once), each holding the lines that the read completes.  An error
    while reading is raised as ReadError."""
    decoder = codecs.getincrementaldecoder("utf-8-sig")(errors="surrogateescape")
    pending: list[str] = []  # the start of a line longer than a read
    while True:
        try:
            data = binary.read1(READ_SIZE)
        except OSError as error:
            raise ReadError(error) from error
        text = decoder.decode(data, final=not data)
        if data and "\n" not in text:
            pending.append(text)
            continue
        if pending:
            text = "".join(pending) + text
            pending.clear()
        lines = text.split("\n")
        if data:
            pending.append(lines.pop())
        domains = list(filter(None, map(str.strip, lines, repeat(LINE_BLANKS))))
        if "#" in text:
            domains = [domain for domain in domains if domain[0] != "#"]
        if domains:
            yield domains
        if not data:
            return


def input_blocks(binary: io.BufferedIOBase) -> Iterator[memoryview]:
    """The input as blocks of whole lines: one for each read that completes a line
    (so a line typed at a terminal is answered at once), holding the lines that
    the read completes, and at the end of the input what is left after the last
    line ending.  A byte order mark that starts the input is dropped.  An error
    while reading is raised as ReadError.

    The input is read into one buffer, reused from read to read, and a block is a
    view of it, valid until the next is asked for: on PyPy, a new bytes object
    for each read would hold memory that the collector does not see, and so frees
    late."""
    room = bytearray(2 * READ_SIZE)
    filled = 0  # bytes at the start of `room`: the start of a line not yet ended
    long_line: list[bytes] = []  # the start of a line longer than a read
    at_start = True
    start = 0  # where the next block starts: after a byte order mark, or 0
    while True:
        if filled > READ_SIZE:
            long_line.append(bytes(room[start:filled]))
            filled = start = 0
        with memoryview(room) as view:
            try:
                count = binary.readinto1(view[filled:filled + READ_SIZE])
            except OSError as error:
                raise ReadError(error) from error
            end = filled + count
            if at_start:
                if count and end < len(BYTE_ORDER_MARK) and BYTE_ORDER_MARK.startswith(room[:end]):
                    filled = end  # perhaps the start of a byte order mark
                    continue
                if room.startswith(BYTE_ORDER_MARK):
                    start = len(BYTE_ORDER_MARK)
                at_start = False
            last = room.rfind(b"\n", filled, end) + 1 if count else end
            if count and not last:
                filled = end
                continue
            if long_line:
                long_line.append(bytes(room[start:last]))
                block = memoryview(b"".join(long_line))
                long_line.clear()
            else:
                block = view[start:last]
            with block:
                if len(block):
                    yield block
            start = 0
        room[:end - last] = room[last:end]
        filled = end - last
        if not count:
            return


class DomainAnswers:
    """Writes the answer lines for domains, each looked up as it is.  An IP address
    gets the negative answer, and the first domain that looks like a URL or
    carries a port goes to `warn`, once."""

    def __init__(self, ask: Ask, negative: Any, render: Callable[[str, Any], str],
                 write: Callable[[str], Any], warn: Callable[[str], None]) -> None:
        self.ask = ask
        self.negative = negative
        self.render = render
        self.write = write
        self.warn: Optional[Callable[[str], None]] = warn

    def write_each(self, domains: Iterable[str]) -> None:
        """Writes the lines for `domains`, one by one."""
        self.write("".join(map(self.line, domains)))

    write_batch = write_each

    def line(self, domain: str) -> str:
        if domain[-1:] in ADDRESS_ENDS or ":" in domain or "/" in domain:
            if is_address(domain):
                return self.render(domain, self.negative)
            if self.warn is not None and (":" in domain or "/" in domain):
                self.warn(domain)
                self.warn = None
        return self.render(domain, ask_or_negative(self.ask, domain, self.negative))


class NameLines:
    """Writes the answer lines for blocks of input lines: the plain names (or, for a
    URL query, the URLs) of a block in one native call, and each line that
    needs more (an IP address, a URL-like line, text that is not UTF-8) through
    `domains` as it comes, so that the output keeps the input's order.  The
    native output goes to `write_output` where given, the rest to `write`."""

    def __init__(self, query: tuple[int, bool, int, bool, bool, bool, int, Any], as_json: bool,
                 domains: DomainAnswers | UrlAnswers, write: Callable[[memoryview], Any],
                 write_output: Optional[Callable[[Any], Any]] = None) -> None:
        self.query = query
        self.as_json = as_json
        self.domains = domains
        self.write = write
        self.write_output = write if write_output is None else write_output
        # As the text output of main() encodes what it writes.
        self.errors = "backslashreplace" if as_json else "surrogateescape"
        # The native code writes into this buffer, kept from block to block, and
        # reads URLs with this reader, which keeps the forms of the labels
        # outside ASCII that it has converted for the blocks that follow.
        self.room = bytearray(OUTPUT_ROOM)
        self.hosts = _command_hosts()

    def write_block(self, block: memoryview) -> None:
        """Writes the lines for the input lines in `block`; `write` has used each
        piece of output it is given when it returns."""
        position = 0
        while position < len(block):
            written, consumed, needed, stop_end = _command_lines(
                *self.query, block[position:], self.as_json, self.room, self.hosts)
            if written:
                self.write_output(_output_view(self.room, written))
            position += consumed
            if needed:
                self.room = bytearray(needed)  # one line's output is larger than the room
            elif stop_end:
                # A line that needs more than a lookup.
                end = position + stop_end - consumed
                domain = bytes(block[position:end]).decode(
                    "utf-8", "surrogateescape").strip(LINE_BLANKS)
                self.write(memoryview(self.domains.line(domain).encode("utf-8", self.errors)))
                position = end
        if _command_lines is _columns.answer_command_lines:
            # On PyPy, memory that the collector does not count (see pslookup.columns).
            columns._account(len(block))


class UrlAnswers:
    """Writes the answer lines for lists of URL or HOST[:PORT] texts, answering
    for each text's host; a text without a host, or whose host is an IP address,
    gets the negative answer."""

    def __init__(self, ask: Ask, negative: Any,
                 render: Callable[[str, Optional[str], Any], str],
                 write: Callable[[str], Any]) -> None:
        self.ask = ask
        self.negative = negative
        self.render = render
        self.write = write

    def write_each(self, texts: Iterable[str]) -> None:
        self.write("".join(map(self.line, texts)))

    write_batch = write_each

    def line(self, text: str) -> str:
        host = urlhost(text)
        if host is None:
            return self.render(text, None, self.negative)
        if host.is_address:
            return self.render(text, host.text, self.negative)
        return self.render(text, host.text, ask_or_negative(self.ask, host.text, self.negative))


class Progress:
    """Counts the lines read through it from a binary file, and keeps one line on
    standard error up to date with the count and the rate, at most a few times a
    second; end() ends that line."""

    INTERVAL = 0.5  # seconds between updates

    def __init__(self, binary: Any, name: str) -> None:
        self.binary = binary
        self.name = name
        self.lines = 0
        self.start = self.shown = time.monotonic()

    def read1(self, size: int) -> bytes:
        data = self.binary.read1(size)
        self.count(data)
        return data

    def readinto1(self, buffer: Any) -> int:
        count = self.binary.readinto1(buffer)
        with memoryview(buffer) as view:
            self.count(view[:count])
        return count

    def count(self, data: Any) -> None:
        self.lines += bytes(data).count(b"\n")
        now = time.monotonic()
        if now - self.shown >= self.INTERVAL:
            self.shown = now
            self.show(now, "\r")

    def show(self, now: float, start: str) -> None:
        rate = self.lines / max(now - self.start, 1e-9)
        try:
            sys.stderr.write("{}pslookup: {}: {} lines, {:.0f} lines/s".format(
                start, self.name, self.lines, rate))
            sys.stderr.flush()
        except OSError:
            pass

    def end(self) -> None:
        self.show(time.monotonic(), "\r")
        try:
            sys.stderr.write("\n")
        except OSError:
            pass


def input_sources(names: Sequence[str]) -> Iterator[tuple[str, Any]]:
    """Each file named in `names` ("-" for standard input) as a binary stream, in
    turn, with its name; a file that cannot be opened is told about and passed
    over, and the error is raised once the others are done."""
    failure: Optional[OSError] = None
    for name in names:
        if name == "-":
            if sys.stdin is not None:
                yield name, sys.stdin.buffer
            continue
        try:
            source = open(name, "rb")
        except OSError as error:
            tell("cannot read {}: {}".format(name, error.strerror or error))
            failure = error
            continue
        with source:
            if sys.stderr is not None and sys.stderr.isatty():
                progress = Progress(source, name)
                yield name, progress
                progress.end()
            else:
                yield name, source
    if failure is not None:
        raise ReadError(failure)


def ask_or_negative(ask: Ask, domain: str, negative: Any) -> Any:
    """The answer for `domain`, or `negative` for one that the module cannot read:
    a lone surrogate has no UTF-8 form."""
    try:
        return ask(domain)
    except UnicodeEncodeError:
        return negative


def discard(stream: Any) -> None:
    """Points the descriptor of a standard stream whose writes failed at /dev/null,
    where what it still buffers goes when it is flushed at exit."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(devnull, stream.fileno())
    finally:
        os.close(devnull)


def tell(message: str) -> None:
    """Writes a line to standard error, if there is one.  A standard error that
    cannot be written loses the line and nothing else: the answers go on."""
    if sys.stderr is None:
        return
    try:
        sys.stderr.write("pslookup: " + message + "\n")
        sys.stderr.flush()
    except OSError:
        discard(sys.stderr)


def output_failed(error: OSError) -> int:
    """Ends the output after a write to standard output failed with `error`;
    returns the exit status: 0 when the reader has gone (a closed pipe), which
    ends the run quietly, else 1 after a one-line message."""
    discard(sys.stdout)
    if isinstance(error, BrokenPipeError):
        return 0
    tell("cannot write to standard output: {}".format(error.strerror or error))
    return 1


def output_bytes(stdout: Any) -> tuple[Any, Optional[io.BufferedIOBase]]:
    """The binary layer to write the answers to, and the buffer made for it here,
    if any.  Unbuffered (python -u), standard output's binary layer is the raw
    file, whose write may take only part of what it is given, or nothing when the
    file is non-blocking: a buffer over it writes everything or raises, as
    standard output's own buffer does otherwise."""
    binary = stdout.buffer
    if isinstance(binary, io.RawIOBase):
        own_buffer = io.BufferedWriter(binary)
        return own_buffer, own_buffer
    return binary, None


def warn_url(domain: str) -> None:
    tell("warning: {!r} looks like a URL or carries a port, and is looked up as a "
         "name like every input; use --url to look up the host of each input".format(domain))


def end_of_input_key() -> str:
    return "Ctrl-Z and Enter" if os.name == "nt" else "Ctrl-D at the start of a line"


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command; returns the exit status (usage errors exit 2 from argparse)."""
    if sys.stdout is None:
        # The interpreter gives no sys.stdout when the process starts without one.
        tell("standard output is closed")
        return 1
    parser = make_parser()
    arguments = parser.parse_args(argv)
    question = DEPTH_QUESTION if arguments.depth is not None else (
        arguments.question or "privatesuffix")
    if arguments.keep_case and question in PREDICATES:
        parser.error("--keep-case does not apply to --{}".format(question.replace("_", "-")))

    options: dict[str, bool] = {}
    if not arguments.accept_unknown:
        options["accept_unknown"] = False
    if arguments.icann_only:
        options["icann_only"] = True
    if arguments.keep_case:
        options["keep_case"] = True
    run_time_list: Any = None
    if arguments.list is not None or arguments.extra:
        from pslookup._lists import PublicSuffixList
        try:
            run_time_list = PublicSuffixList(arguments.list, extra=arguments.extra)
        except (OSError, ValueError) as error:
            tell(str(error) if isinstance(error, ValueError) else
                 "cannot read {}: {}".format(arguments.list, error.strerror or error))
            return 1
    ask = make_ask(question, arguments.depth, options,
                   pslookup if run_time_list is None else run_time_list)
    negative: Any = False if question in PREDICATES else None
    if arguments.section:
        ask = with_section(ask, options, _parts if run_time_list is None else run_time_list)
        negative = (negative, None)

    # Output goes out as UTF-8 whatever the locale.  Plain output writes bytes that
    # were not UTF-8 back as they came; JSON output writes them as \udcXX escapes
    # (the only characters UTF-8 cannot encode are surrogates), so it stays valid.
    binary, own_buffer = output_bytes(sys.stdout)
    out = io.TextIOWrapper(binary, encoding="utf-8", newline="\n",
                           errors="backslashreplace" if arguments.json else "surrogateescape",
                           line_buffering=sys.stdout.isatty())
    if arguments.url:
        url_render = make_url_render(question, arguments.json)
        if arguments.section:
            url_render = add_section(url_render, arguments.json)
        answers: Any = UrlAnswers(ask, negative, url_render, out.write)
    else:
        render = make_render(question, arguments.json)
        if arguments.section:
            render = add_section(render, arguments.json)
        answers = DomainAnswers(ask, negative, render, out.write, warn_url)
    reading = "standard input"  # what a read error is told about
    try:
        if arguments.domains and not arguments.files:
            answers.write_each(arguments.domains)
        for name, source in input_sources(
                arguments.domains if arguments.files else [] if arguments.domains else ["-"]):
            reading = "standard input" if name == "-" else name
            if name == "-" and sys.stdin.isatty():
                tell("reading one {} per line from the terminal; end with {}".format(
                    "URL" if arguments.url else "domain", end_of_input_key()))
            stdin = cast(io.BufferedIOBase, source)
            if arguments.section:
                # Lines that need more than the native lines give, as they come.
                for batch in input_batches(stdin):
                    answers.write_batch(batch)
                    out.flush()  # the answers to what the input had ready go out now
            else:
                # Plain names, or URLs: whole blocks of lines are
                # answered natively and written as bytes, past the text output,
                # which holds nothing meanwhile.
                query = (columns._QUESTION_INDEX[question], arguments.url, arguments.depth or 0,
                         arguments.accept_unknown, arguments.icann_only, arguments.keep_case, 1,
                         run_time_list)
                lines = NameLines(query, arguments.json, answers, binary.write, _output_writer(binary))
                for block in input_blocks(stdin):
                    lines.write_block(block)
                    binary.flush()
        out.flush()
    except ReadError as error:
        if error.args[0].filename is None:  # one that could not be opened has been told about
            tell("cannot read {}: {}".format(reading, error.args[0].strerror or error.args[0]))
        return 1
    except OSError as error:
        return output_failed(error)
    except KeyboardInterrupt:
        return 130
    finally:
        # Detached, the wrapper leaves the standard stream's own buffer open.
        for layer in (out, own_buffer):
            try:
                if layer is not None:
                    layer.detach()
            except (OSError, ValueError):
                pass
    return 0
