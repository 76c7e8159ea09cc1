#!/usr/bin/env python3
"""Write the Unicode text properties that the table source program checks rule labels
and writes comments with, as this interpreter's unicodedata module has them.

Usage:
    text_properties.py OUT.txt

The build compiles src/table_source into a program that builds the rule tables from
the list (src/lib/rule_table_builder.cpp) and writes them as C++ source.  Two of its
decisions need Unicode data that the core's case tables (from data/unicode-17.0.0, a
casing subset) do not hold: whether a label is in normalisation form C, which a list
must be written in, and which characters a // comment of the source must escape.
This program writes them from the interpreter that runs the build, the same data
that pslookup.PublicSuffixList checks lists with at run time.  One record a line,
code points in hexadecimal:

    # Unicode 15.0.0 (unicodedata of Python 3.12.3)
    D 00C5 0041 030A        canonical decomposition (one level)
    K 0301 230              canonical combining class, where it is not 0
    P 00C5 0041 030A        primary composite: composition makes it from the pair
    E 0000 001F             a range whose characters a comment escapes (general
                            category C* or Z*, the space excepted; unassigned
                            code points too)

Hangul syllables are left out: the program decomposes and composes them by
arithmetic.  Standard library only; runs under Python 3.9 and later, PyPy included.
"""

import os
import platform
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from generator_io import report, write_files  # noqa: E402

CODE_POINT_LIMIT = 0x110000
HANGUL = range(0xAC00, 0xAC00 + 11172)


def _escaped(code_point):
    return code_point != 0x20 and unicodedata.category(chr(code_point))[0] in "CZ"


def properties_text():
    """The records, as text."""
    lines = ["# Unicode {} (unicodedata of {} {})".format(
        unicodedata.unidata_version, platform.python_implementation(), platform.python_version())]
    for code_point in range(CODE_POINT_LIMIT):
        if code_point in HANGUL:
            continue
        character = chr(code_point)
        combining = unicodedata.combining(character)
        if combining:
            lines.append("K {:04X} {}".format(code_point, combining))
        mapping = unicodedata.decomposition(character)
        if not mapping or mapping.startswith("<"):
            continue
        lines.append("D {:04X} {}".format(code_point, mapping))
        parts = mapping.split()
        if len(parts) == 2 and unicodedata.normalize("NFC", character) == character:
            lines.append("P {:04X} {}".format(code_point, mapping))
    start = None
    for code_point in range(CODE_POINT_LIMIT + 1):
        escaped = code_point < CODE_POINT_LIMIT and _escaped(code_point)
        if escaped and start is None:
            start = code_point
        elif not escaped and start is not None:
            lines.append("E {:04X} {:04X}".format(start, code_point - 1))
            start = None
    return "\n".join(lines) + "\n"


def main(argv=None):
    """Runs the command line; returns the exit status."""
    arguments = sys.argv[1:] if argv is None else argv
    if len(arguments) != 1:
        report("text_properties.py", "usage: text_properties.py OUT.txt")
        return 2
    try:
        write_files({arguments[0]: properties_text().encode("ascii")})
    except OSError as error:
        report("text_properties.py", "cannot write {}: {}".format(arguments[0], error.strerror or error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
