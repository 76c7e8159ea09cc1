#!/usr/bin/env python3
"""Extracts the Unicode case data of the slow reference lookup into tests/reference/case_data.txt.

Usage (from the repository root):

    python3 tests/reference/extract_case_data.py data/unicode-17.0.0 [-o tests/reference/case_data.txt]

The reference lower-cases names on its own, from the same Unicode Character Database files that
the module's case tables are generated from (UnicodeData.txt, SpecialCasing.txt,
DerivedCoreProperties.txt), and never from the module's tables or the interpreter's
`unicodedata`, whose Unicode versions differ between interpreters.  The extract is committed so
that the tests do not need the database at run time.

Output, one record per line, hexadecimal code points, '#' starts a comment line:

    version 17.0.0
    lower CP LOWER...     CP lowers to the characters LOWER (the unconditional mapping of
                          SpecialCasing.txt, otherwise the simple mapping of UnicodeData.txt);
                          only code points whose lower case is not themselves are listed
    cased FIRST LAST      FIRST..LAST are Cased
    ignorable FIRST LAST  FIRST..LAST are Case_Ignorable

For example "lower 0130 0069 0307" and "ignorable 0027 0027".  Final_Sigma is a rule of the
reference, not a record: U+03A3 is listed with its ordinary lower case U+03C3.
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUTPUT = os.path.join(HERE, "case_data.txt")


def records(path):
    """Yields (line number, fields) of each non-comment line of a UCD file."""
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            content = line.split("#", 1)[0].strip()
            if content:
                yield number, [field.strip() for field in content.split(";")]


def version_of(path):
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            found = re.search(r"(\d+\.\d+\.\d+)", line)
            if line.startswith("#") and found:
                return found.group(1)
    raise SystemExit("%s: no Unicode version in the header" % path)


def code_points(text):
    return [int(part, 16) for part in text.split()]


def extract(ucd_directory):
    """Returns the lines of the extract for the database in `ucd_directory`."""
    names = ("UnicodeData.txt", "SpecialCasing.txt", "DerivedCoreProperties.txt")
    paths = [os.path.join(ucd_directory, name) for name in names]
    versions = {version_of(path) for path in paths}
    if len(versions) != 1:
        raise SystemExit("the database files name different versions: %s" % sorted(versions))
    unicode_data, special_casing, properties = paths

    lower = {}
    for _, fields in records(unicode_data):
        if fields[13]:
            lower[int(fields[0], 16)] = [int(fields[13], 16)]
    for number, fields in records(special_casing):
        # code; lower; title; upper; (condition_list;)
        if len(fields) == 6 and fields[4]:
            continue  # conditional (language or context): Final_Sigma is applied by the reference
        lower[int(fields[0], 16)] = code_points(fields[1])

    ranges = {"Cased": [], "Case_Ignorable": []}
    for _, fields in records(properties):
        if fields[1] in ranges:
            first, _, last = fields[0].partition("..")
            ranges[fields[1]].append((int(first, 16), int(last or first, 16)))

    lines = [
        "# Extracted by tests/reference/extract_case_data.py from the Unicode %s Character Database"
        % versions.pop(),
        "# (UnicodeData.txt, SpecialCasing.txt, DerivedCoreProperties.txt).  Do not edit; regenerate",
        "# with: python3 tests/reference/extract_case_data.py data/unicode-17.0.0",
        "version %s" % version_of(unicode_data),
    ]
    for code_point in sorted(lower):
        if lower[code_point] != [code_point]:
            lines.append("lower %04X %s" % (code_point, " ".join("%04X" % c for c in lower[code_point])))
    for keyword, name in (("cased", "Cased"), ("ignorable", "Case_Ignorable")):
        for first, last in merge(ranges[name]):
            lines.append("%s %04X %04X" % (keyword, first, last))
    return lines


def merge(ranges):
    """Sorted ranges with adjacent and overlapping ones joined."""
    merged = []
    for first, last in sorted(ranges):
        if merged and first <= merged[-1][1] + 1:
            merged[-1] = (merged[-1][0], max(merged[-1][1], last))
        else:
            merged.append((first, last))
    return merged


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("ucd_directory")
    parser.add_argument("-o", "--output", default=DEFAULT_OUTPUT)
    options = parser.parse_args(arguments)
    lines = extract(options.ucd_directory)
    with open(options.output, "w", encoding="utf-8", newline="\n") as output:
        output.write("\n".join(lines) + "\n")
    print("wrote %s: %d lines" % (options.output, len(lines)))


if __name__ == "__main__":
    main(sys.argv[1:])
