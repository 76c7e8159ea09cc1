#!/usr/bin/env python3
"""Writes the type stubs and the column functions of the package from the
description of its functions, python/pslookup/_functions.py.

    stubs.py (--write | --check) [--package DIR]

Output, in the package folder (python/pslookup, or DIR):

  _lookup.pyi      the whole file: __all__, LIST_CHECKSUM and a def per function of FUNCTIONS
  __init__.pyi     part "imports": the re-export of each function of _lookup;
                   part "__all__": their names
  _parts.pyi       part "nameparts": the def of NAMEPARTS
  _rule_lists.pyi  part "methods": a method of RuleList per function of FUNCTIONS and NAMEPARTS
  columns.py       part "__all__": the names of COLUMN_QUESTIONS;
                   part "functions": a function per question, which hands its arguments on as
                   _answer(question, column, depth, accept_unknown, icann_only, keep_case,
                   threads[, url]); a HOST answer passes through _host_objects
  columns.pyi      part "__all__"; part "functions": four overloads per question, one per form
                   of column (Arrow array, Arrow stream, lines, any other iterable)
  dataframes.py    part "methods": a method of _Methods per question, which hands the column,
                   its positional arguments and its options to the column function

A part is the text between two marker lines, which keep their place and their
indentation; the part is indented as its first marker is:

    # begin of the part written by generator/stubs.py: functions
    ...
    # end of the part written by generator/stubs.py

For example, Function("publicsuffix", ("domain",), TEXT_OPTIONS, Answer.TEXT, ...)
becomes in _lookup.pyi

    def publicsuffix(
        domain: str, *, accept_unknown: bool = True, icann_only: bool = False, keep_case: bool = False
    ) -> str | None: ...

and in columns.py

    def publicsuffix(names: Any, *, accept_unknown: bool = True, icann_only: bool = False,
                     keep_case: bool = False, threads: int = 1, url: bool = False) -> Any:
        \"\"\"The longest public suffix of each name, or null.\"\"\"
        return _answer("publicsuffix", names, 0, accept_unknown, icann_only, keep_case, threads, url)

Stubs are laid out as black lays them out at 110 columns; columns.py's defs wrap
at 100 under the opening parenthesis.  A description that columns.py's _answer
cannot carry (an option other than its three flags, a positional parameter other
than depth after the column) or a file without its markers is refused with the
file and line.  --check compares instead of writing and exits with 1, naming each
file that is not what this program writes.  Standard library only.
"""

import argparse
import importlib.util
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from generator_io import InputError, report, write_files  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "python" / "pslookup"
PROGRAM = "generator/stubs.py"
BEGIN = "# begin of the part written by generator/stubs.py: "
END = "# end of the part written by generator/stubs.py"
STUB_WIDTH = 110
SOURCE_WIDTH = 100

# The flags that columns.py's _answer takes, in its order.
ANSWER_FLAGS = ("accept_unknown", "icann_only", "keep_case")

# The kind of answer that dataframes.py's _answer is told, for each kind of answer.
DATA_FRAME_KINDS = {"TEXT": "text", "FLAG": "boolean", "PARTS": "parts", "NAMEPARTS": "name_parts",
                    "HOST": "host"}

# The forms of a column, each with the type of the answers it gives (see columns.py).
COLUMN_FORMS = (("ArrowArrayExportable", "ArrowAnswers"), ("ArrowStreamExportable", "ArrowAnswerStream"),
                ("_Lines", "bytes"), ("Iterable[_Name]", "list[{row}]"))

LOOKUP_HEAD = """\
# Types of the native module pslookup._lookup, written by generator/stubs.py from
# pslookup/_functions.py: run `python3 generator/stubs.py --write` to write it again.
# Every function is a pure lookup in the list copy compiled in; an invalid or
# uncovered name gives None or False.
from typing import Final, SupportsIndex
"""

LOOKUP_CHECKSUM = """\
# SHA-256 of the list file compiled in, as 64 lower-case hexadecimal digits.
LIST_CHECKSUM: Final[str]
"""


def load_description(path):
    """The module of the description file at `path`, loaded apart from the package
    (which needs its native library)."""
    spec = importlib.util.spec_from_file_location("_pslookup_functions", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def stub_def(name, parameters, returns, indent=""):
    """The lines of a stub's def, laid out as black lays it out: on one line, else
    with the parameters on one line of their own, else one a line."""
    line = "{}def {}({}) -> {}: ...".format(indent, name, ", ".join(parameters), returns)
    if len(line) <= STUB_WIDTH:
        return [line]
    inner = indent + "    " + ", ".join(parameters)
    closing = "{}) -> {}: ...".format(indent, returns)
    if len(inner) <= STUB_WIDTH:
        return ["{}def {}(".format(indent, name), inner, closing]
    return (["{}def {}(".format(indent, name)] + [indent + "    " + parameter + "," for parameter in parameters]
            + [closing])


def source_def(name, parameters, returns):
    """The lines of a def of columns.py: parameters filled in up to the width,
    continued under the opening parenthesis."""
    head = "def {}(".format(name)
    lines, line = [], head
    for index, parameter in enumerate(parameters):
        piece = parameter + ("," if index + 1 < len(parameters) else ") -> {}:".format(returns))
        if line not in (head, " " * len(head)) and len(line) + 1 + len(piece) > SOURCE_WIDTH:
            lines.append(line.rstrip())
            line = " " * len(head)
        line += piece if line in (head, " " * len(head)) else " " + piece
    return lines + [line]


def keyword_parameters(options):
    return ["{}: bool = {}".format(name, default) for name, default in options]


def function_stub(function, types, self=False, indent=""):
    """A stub's def of one function of FUNCTIONS (or NAMEPARTS), its positional
    parameters of `types`; `self` makes it a method."""
    parameters = (["self"] if self else []) + ["{}: {}".format(name, types[name]) for name in function.positional]
    if function.options:
        parameters += ["*"] + keyword_parameters(function.options)
    return stub_def(function.name, parameters, function.answer.value, indent)


def column_parameters(question, column_type, types):
    """The parameters of a column function: the column, the positional ones after it
    (of `types`), the flags, threads, url, psl."""
    parameters = ["{}: {}".format(question.column, column_type)]
    parameters += ["{}: {}".format(name, types[name]) for name in question.positional]
    parameters += ["*"] + keyword_parameters(question.options) + ["threads: int = 1"]
    parameters += ["url: bool = False"] if question.takes_url else []
    return parameters + (["psl: Any = None"] if question.takes_list else [])


def answer_call(question, defaults, path):
    """The call that answers `question` in columns.py: _answer with the arguments in
    its order, an option the question does not take at its `defaults`."""
    options = dict(question.options)
    for name in options:
        if name not in ANSWER_FLAGS:
            raise InputError(path, None, "question {}: _answer takes no option {}".format(question.name, name))
    if question.positional not in ((), ("depth",)):
        raise InputError(path, None, "question {}: _answer takes no positional parameters {}".format(
            question.name, ", ".join(question.positional)))
    arguments = ['"{}"'.format(question.name), question.column, "depth" if question.positional else "0"]
    arguments += [name if name in options else repr(defaults[name]) for name in ANSWER_FLAGS]
    arguments += ["threads"] + (["url"] if question.takes_url else [])
    arguments += ["psl"] if question.takes_list else []
    call = "_answer({})".format(", ".join(arguments))
    return "_host_objects({})".format(call) if question.answer.name == "HOST" else call


def docstring(text, indent):
    """A docstring of `text` (its lines as written), closing on the last line of a
    single paragraph and on a line of its own after more than one."""
    lines = text.split("\n")
    body = "\n".join(indent + line if line else "" for line in lines)[len(indent):]
    if "" in lines:
        return '{}"""{}\n{}"""'.format(indent, body, indent)
    return '{}"""{}"""'.format(indent, body)


def names_list(names):
    return ['"{}",'.format(name) for name in names]


def indented(lines):
    """A part of lines that do not depend on their indentation."""
    return lambda indent: [indent + line if line else "" for line in lines]


def lookup_stub(description):
    """The whole text of _lookup.pyi."""
    lines = [LOOKUP_HEAD.rstrip("\n"), "", "__all__ = ["]
    lines += ["    " + line for line in names_list([f.name for f in description.FUNCTIONS] + ["LIST_CHECKSUM"])]
    lines += ["]", "", LOOKUP_CHECKSUM.rstrip("\n"), ""]
    for function in description.FUNCTIONS:
        lines += function_stub(function, description.PARAMETER_TYPES)
    return "\n".join(lines) + "\n"


def column_function(question, defaults, path):
    """The lines of `question`'s function in columns.py."""
    lines = source_def(question.name, column_parameters(question, "Any", {"depth": "Any"}), "Any")
    lines.append(docstring(question.doc, "    "))
    lines.append("    return " + answer_call(question, defaults, path))
    return lines


def data_frame_method(question, path):
    """The lines of `question`'s method in dataframes.py (`_Methods`), which hands the
    column, the positional arguments and the options to the column function."""
    kind = DATA_FRAME_KINDS.get(question.answer.name)
    if kind is None:
        raise InputError(path, None, "question {}: dataframes.py has no kind of answer for {}".format(
            question.name, question.answer.name))
    positional = ["{}: int".format(name) for name in question.positional]
    arguments = "({},)".format(", ".join(question.positional)) if question.positional else "()"
    return ["def {}({}) -> Any:".format(question.name, ", ".join(["self"] + positional + ["**options: Any"])),
            '    """pslookup.columns.{} over the column."""'.format(question.name),
            '    return self._answer(columns.{}, "{}", {}, options)'.format(question.name, kind, arguments)]


def column_overloads(question, types):
    """The lines of `question`'s overloads in columns.pyi."""
    lines = []
    for column_type, answer_type in COLUMN_FORMS:
        overload = stub_def(question.name, column_parameters(question, column_type, types),
                            answer_type.format(row=question.answer.row))
        if len(overload) > 1 and lines and lines[-1] != "":
            lines.append("")
        lines += ["@overload"] + overload
        if len(overload) > 1:
            lines.append("")
    return lines


def parts(description, path):
    """The parts of each file that has parts, by file name and part name: each a
    function from the indentation of its marker lines to its lines."""
    functions, questions = description.FUNCTIONS, description.COLUMN_QUESTIONS
    types, defaults = description.PARAMETER_TYPES, dict(description.TEXT_OPTIONS)
    column_functions, overloads, methods = [], [], []
    for question in questions:
        column_functions += ["", ""] + column_function(question, defaults, path)
        methods += [""] + data_frame_method(question, path)
        overloads += ([""] if overloads and overloads[-1] != "" else []) + column_overloads(question, types)
    while overloads and overloads[-1] == "":
        overloads.pop()
    return {
        "__init__.pyi": {
            "imports": indented(["from pslookup._lookup import {0} as {0}".format(name)
                                 for name in sorted(["LIST_CHECKSUM"] + [f.name for f in functions])]),
            "__all__": indented(names_list([f.name for f in functions] + ["LIST_CHECKSUM"])),
        },
        "_parts.pyi": {"nameparts": indented(function_stub(description.NAMEPARTS, types))},
        "_rule_lists.pyi": {
            "methods": lambda indent: [line for function in (*functions, description.NAMEPARTS)
                                       for line in function_stub(function, types, self=True, indent=indent)],
        },
        "columns.py": {"__all__": indented(names_list([q.name for q in questions])),
                       "functions": indented(column_functions[2:])},
        "columns.pyi": {"__all__": indented(names_list([q.name for q in questions])),
                        "functions": indented(overloads)},
        "dataframes.py": {"methods": indented(methods[1:])},
    }


def fill(path, text, written):
    """`text` with each of its parts replaced by what `written` (by part name) makes."""
    lines = text.split("\n")
    out, seen, at = [], set(), 0
    while at < len(lines):
        line = lines[at]
        out.append(line)
        at += 1
        if not line.lstrip().startswith(BEGIN):
            if line.strip() == END:
                raise InputError(path, at, "an end marker without a begin marker")
            continue
        indent = line[:len(line) - len(line.lstrip())]
        name = line.strip()[len(BEGIN):]
        if name not in written:
            raise InputError(path, at, "no part is named '{}' (parts: {})".format(name, ", ".join(written)))
        if name in seen:
            raise InputError(path, at, "a second part named '{}'".format(name))
        seen.add(name)
        begin = at
        while at < len(lines) and lines[at].strip() != END:
            if lines[at].lstrip().startswith(BEGIN):
                raise InputError(path, at + 1, "a begin marker inside part '{}'".format(name))
            at += 1
        if at == len(lines):
            raise InputError(path, begin, "part '{}' has no end marker".format(name))
        out += written[name](indent)
        out.append(lines[at])
        at += 1
    missing = [name for name in written if name not in seen]
    if missing:
        raise InputError(path, None, "no marker lines for the part(s) {}".format(", ".join(missing)))
    return "\n".join(out)


def written_files(package):
    """Every file this program writes in `package`, by path, with the text it should hold."""
    description_path = package / "_functions.py"
    description = load_description(description_path)
    texts = {package / "_lookup.pyi": lookup_stub(description)}
    for name, written in parts(description, description_path).items():
        path = package / name
        texts[path] = fill(path, path.read_text(encoding="utf-8"), written)
    return texts


def main(argv=None):
    parser = argparse.ArgumentParser(description="Write the stubs and column functions from _functions.py.")
    action = parser.add_mutually_exclusive_group(required=True)
    action.add_argument("--write", action="store_true", help="write every file that differs")
    action.add_argument("--check", action="store_true", help="exit with 1 when a file differs, writing nothing")
    parser.add_argument("--package", type=Path, default=PACKAGE, help="the package folder (python/pslookup)")
    arguments = parser.parse_args(argv)
    try:
        texts = written_files(arguments.package)
    except (InputError, OSError) as error:
        report(PROGRAM, str(error))
        return 2
    stale = {path: text for path, text in texts.items()
             if not path.exists() or path.read_text(encoding="utf-8") != text}
    if arguments.check:
        for path in stale:
            print("{}: not what {} writes from _functions.py; run it with --write".format(path, PROGRAM),
                  file=sys.stderr)
        return 1 if stale else 0
    write_files({str(path): text.encode("utf-8") for path, text in stale.items()})
    for path in stale:
        print("wrote {}".format(path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
