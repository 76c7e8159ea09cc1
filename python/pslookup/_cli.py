"""The pslookup command: one question about each domain, one output line per domain.

Domains come from the command line, or, when none are given, one per line from
standard input, read and answered as a stream.  A line is decoded as UTF-8 (bytes
that are not UTF-8 are kept as they are, so they reappear unchanged in plain
output), loses its line ending and surrounding ASCII whitespace, and is skipped
when it is then empty or starts with '#'.  A domain that cannot be looked up at
all gets the question's negative answer, like any other invalid name.

Plain output is the domain, a tab and the answer: the text, nothing for no
answer, true or false for the predicates, and the private parts separated by
tabs.  JSON output is one object per line, {"domain": ..., QUESTION: ANSWER}.
"""

from __future__ import annotations

import argparse
import functools
import io
import json
import os
import sys
from types import ModuleType
from typing import Any, Callable, Iterable, Iterator, Optional, Sequence

from pslookup import _lookup

# Stripped from both ends of an input line: the line ending (LF, or CR LF) and
# ASCII blanks.  Other characters, Unicode spaces included, belong to the name.
LINE_BLANKS = " \t\r\n\f\v"

# The questions, in the order of the options: function name, option, help text.
QUESTIONS = [
    ("publicsuffix", "--publicsuffix", "print the public suffix"),
    ("privatesuffix", "--privatesuffix",
     "print the private suffix, the public suffix plus one label (the default)"),
    ("is_public", "--is-public", "print whether the domain is a public suffix"),
    ("is_private", "--is-private",
     "print whether the domain is a private suffix or lies below one"),
    ("privateparts", "--privateparts",
     "print the subdomain labels followed by the private suffix"),
]
PREDICATES = ("is_public", "is_private")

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


def describe_list(checksum: str, build_info: Any) -> tuple[str, str]:
    """The list file the build used and its date, from the build information (a
    module, or None when the build wrote none) if it matches `checksum`, the
    checksum of the list compiled in."""
    if build_info is None or getattr(build_info, "LIST_CHECKSUM", None) != checksum:
        return "unknown (no build information for this list)", "unknown"
    return build_info.LIST_FILE, build_info.LIST_DATE


def version_text() -> str:
    """The --version report: package version, list checksum, list file and date."""
    import importlib.metadata  # only here: it takes a while to import

    build_info: Optional[ModuleType]
    try:
        from pslookup import _build_info as build_info  # written by the build
    except ImportError:
        build_info = None
    list_file, list_date = describe_list(_lookup.LIST_CHECKSUM, build_info)
    return ("pslookup {}\nlist checksum: {}\nlist file: {}\nlist date: {}\n".format(
        importlib.metadata.version("pslookup"), _lookup.LIST_CHECKSUM, list_file, list_date))


class VersionAction(argparse.Action):
    """--version: prints version_text() and ends the run."""

    def __init__(self, option_strings: Sequence[str], dest: str, **kwargs: Any) -> None:
        super().__init__(option_strings, dest, nargs=0, default=argparse.SUPPRESS,
                         help="print the package version and which list is compiled in")

    def __call__(self, parser: argparse.ArgumentParser, *args: Any) -> None:
        sys.stdout.write(version_text())
        parser.exit()


def make_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="pslookup",
        description="Answers a question about each domain against the Public Suffix List "
                    "compiled into pslookup.",
        epilog="Without domains, reads one domain per line from standard input; blank lines "
               "and lines starting with '#' are skipped.  Plain output is DOMAIN<TAB>ANSWER: "
               "nothing after the tab for no answer, true or false for --is-public and "
               "--is-private, the parts separated by tabs for --privateparts.")
    parser.add_argument("domains", nargs="*", metavar="DOMAIN",
                        help="a domain to look up, exactly as given")
    questions = parser.add_mutually_exclusive_group()
    for name, option, help_text in QUESTIONS:
        questions.add_argument(option, dest="question", action="store_const", const=name,
                               help=help_text)
    questions.add_argument("--depth", type=depth_value, metavar="N",
                           help="print the subdomain that reaches N labels beyond the "
                                "private suffix (0 gives the private suffix)")
    parser.add_argument("--icann-only", action="store_true",
                        help="count only the rules of the list's ICANN section")
    parser.add_argument("--no-accept-unknown", dest="accept_unknown", action="store_false",
                        help="give no public suffix to a name that no rule covers, instead "
                             "of its last label")
    parser.add_argument("--keep-case", action="store_true",
                        help="print answers with the domain's own letters, not lower-cased")
    parser.add_argument("--json", action="store_true",
                        help="print one JSON object per line")
    parser.add_argument("--version", action=VersionAction)
    return parser


def make_ask(question: str, depth: Optional[int], options: dict[str, bool]) -> Ask:
    """One function of a domain that asks the chosen question with the chosen options.
    Only options that differ from their defaults are passed: keyword arguments
    are a noticeable part of a call's cost, on PyPy most of all."""
    function = getattr(_lookup, question)
    if question == "subdomain":
        return lambda domain: function(domain, depth, **options)
    return functools.partial(function, **options) if options else function


def make_render(question: str, as_json: bool) -> Callable[[str, Any], str]:
    """The output line for a domain and its answer."""
    if as_json:
        # Each line is what json.dumps({"domain": domain, question: answer},
        # ensure_ascii=False) gives, made without building the dictionary.
        quote = json.JSONEncoder(ensure_ascii=False).encode
        start = '{"domain": '
        middle = ", " + quote(question) + ": "
        if question in PREDICATES:
            return lambda domain, answer: (start + quote(domain) + middle
                                           + ("true}\n" if answer else "false}\n"))
        if question == "privateparts":
            return lambda domain, answer: (
                start + quote(domain) + middle + "[" + ", ".join(map(quote, answer)) + "]}\n"
                if answer is not None else start + quote(domain) + middle + "null}\n")
        return lambda domain, answer: (
            start + quote(domain) + middle + quote(answer) + "}\n"
            if answer is not None else start + quote(domain) + middle + "null}\n")
    if question in PREDICATES:
        return lambda domain, answer: domain + ("\ttrue\n" if answer else "\tfalse\n")
    if question == "privateparts":
        return lambda domain, answer: (domain + "\t" + "\t".join(answer) + "\n"
                                       if answer is not None else domain + "\t\n")
    return lambda domain, answer: (domain + "\t" + answer + "\n"
                                   if answer is not None else domain + "\t\n")


def input_domains(stream: Iterable[str]) -> Iterator[str]:
    """The domains of the input lines, without blank lines and comments."""
    for line in stream:
        domain = line.strip(LINE_BLANKS)
        if domain and domain[0] != "#":
            yield domain


def answer_all(domains: Iterable[str], ask: Ask, negative: Any,
               render: Callable[[str, Any], str], write: Callable[[str], Any]) -> None:
    """Writes one line per domain.  A domain the module cannot read (a lone
    surrogate has no UTF-8 form) gets the negative answer."""
    for domain in domains:
        try:
            answer = ask(domain)
        except UnicodeEncodeError:
            answer = negative
        write(render(domain, answer))


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command; returns the exit status (usage errors exit 2 from argparse)."""
    parser = make_parser()
    arguments = parser.parse_args(argv)
    question = "subdomain" if arguments.depth is not None else (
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
    ask = make_ask(question, arguments.depth, options)
    negative = False if question in PREDICATES else None
    render = make_render(question, arguments.json)

    # Output goes out as UTF-8 whatever the locale.  Plain output writes bytes that
    # were not UTF-8 back as they came; JSON output writes them as \udcXX escapes
    # (the only characters UTF-8 cannot encode are surrogates), so it stays valid.
    out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", newline="\n",
                           errors="backslashreplace" if arguments.json else "surrogateescape",
                           line_buffering=sys.stdout.isatty())
    lines = None
    try:
        if arguments.domains:
            domains: Iterable[str] = arguments.domains
        elif sys.stdin is None:
            domains = ()
        else:
            lines = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8-sig",
                                     errors="surrogateescape", newline="\n")
            domains = input_domains(lines)
        answer_all(domains, ask, negative, render, out.write)
        out.flush()
    except BrokenPipeError:
        # The reader has gone: stop quietly.  Pending output still has to go
        # somewhere when the streams are flushed at exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except KeyboardInterrupt:
        return 130
    finally:
        # Detached, the wrappers leave the standard streams' own buffers open.
        if lines is not None:
            lines.detach()
        try:
            out.detach()
        except (BrokenPipeError, ValueError):
            pass
    return 0
