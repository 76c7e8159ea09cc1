#!/usr/bin/env python3
"""Generates generated/unicode_case.inc, the Unicode case data of domain preparation.

Usage (from the repository root):

    python3 generator/case_tables.py [UCD_DIR] [-o generated/unicode_case.inc]

Input: UnicodeData.txt, SpecialCasing.txt and DerivedCoreProperties.txt from UCD_DIR (by default
data/unicode-17.0.0, the subsets that the repository keeps), in the formats the Unicode Character
Database publishes them in (a subset of the lines works the same).
The Unicode version is read from the files' header comments; the files must agree on it.

For every code point the generator works out
  lower           its full lower-case mapping under default case conversion: the unconditional
                  mapping of SpecialCasing.txt where there is one (lines with a condition field are
                  ignored), otherwise the simple lowercase mapping of UnicodeData.txt (field 13),
                  otherwise the code point itself;
  Cased           and Case_Ignorable, the derived properties of DerivedCoreProperties.txt.
It refuses input that the C++ side could not represent: a multi-character lower case other than
U+0130 -> U+0069 U+0307, a Final_Sigma rule other than U+03A3 -> U+03C2 (with U+03C3 elsewhere),
ASCII mappings other than A-Z -> a-z, or a character that lowers to or from a dot.

Output: C++ declarations, included by src/lib/unicode_case.hpp inside its namespace after
<cstdint> (the file includes nothing itself).  In order:

  UNICODE_CASE_VERSION       the Unicode version, e.g. "17.0.0".
  CASE_CASED                 flag bit: the code point is Cased.
  CASE_IGNORABLE             flag bit: the code point is Case_Ignorable.
  CASE_FINAL_SIGMA           flag bit: the lower case is CASE_FINAL_SIGMA_LOWER where the
                             Final_Sigma condition holds, and code point + lower_delta elsewhere
                             (set for U+03A3 alone).
  CASE_APPENDS_LOWER         flag bit: the lower case is code point + lower_delta followed by
                             CASE_APPENDED_LOWER (set for U+0130 alone).
  CASE_FINAL_SIGMA_LOWER     U+03C2, CASE_APPENDED_LOWER: U+0307.
  CaseRecord                 struct { std::int32_t lower_delta; std::uint8_t flags; }: the lower
                             case (first character) is code point + lower_delta.
  CASE_BLOCK_SHIFT           S: the code points are cut into blocks of 2**S; CASE_BLOCK_MASK is
                             2**S - 1.  S is chosen to make the tables smallest.
  CASE_CODE_POINT_LIMIT      every code point from here on has record 0; a multiple of 2**S.
  CASE_RECORDS[]             the distinct records; record 0 is {0, 0}: maps to itself, no flag.
  CASE_BLOCK_INDEX[]         one entry per block below CASE_CODE_POINT_LIMIT: the block's number
                             in CASE_RECORD_INDEX (equal blocks are stored once).
  CASE_RECORD_INDEX[]        2**S entries per stored block: the record number of each code point.

  record(cp) = CASE_RECORDS[0]                                          if cp >= LIMIT
             = CASE_RECORDS[CASE_RECORD_INDEX[(CASE_BLOCK_INDEX[cp >> S] << S) | (cp & MASK)]]

Worked example, with S = 7, if only U+0041..U+005A had data (lower +32, Cased) and U+002E
(Case_Ignorable):  CASE_RECORDS = {{0, 0x00}, {0, 0x02}, {32, 0x01}};  CASE_CODE_POINT_LIMIT =
128;  CASE_BLOCK_INDEX = {0};  CASE_RECORD_INDEX holds block 0: 46 zeros, 1 (for U+002E),
18 zeros, 26 twos (U+0041..U+005A), 37 zeros.  U+0042: block 0, entry 0x42 is 2, record
{32, CASED}, so it lowers to U+0062 and is Cased.  U+0100 is past the limit: record 0.

Every code point 0..0x10FFFF is looked up through the emitted tables and compared with the plain
mapping before anything is written; the output is written to a temporary file and renamed, so an
error leaves no output behind.
"""

import argparse
import os
import re
import sys

from generator_io import InputError, report, write_files

MAX_CODE_POINT = 0x10FFFF
CODE_POINT_END = MAX_CODE_POINT + 1

CASED = 0x01
CASE_IGNORABLE = 0x02
FINAL_SIGMA = 0x04
APPENDS_LOWER = 0x08

CAPITAL_SIGMA = 0x03A3
SMALL_SIGMA = 0x03C3
FINAL_SMALL_SIGMA = 0x03C2
CAPITAL_I_WITH_DOT = 0x0130
LOWER_OF_CAPITAL_I_WITH_DOT = (0x0069, 0x0307)
DOT = 0x002E

# Smallest and largest block shift tried when packing the tables.
SHIFTS = range(4, 11)

VERSION_PATTERNS = (
    re.compile(r"\b[A-Za-z]+-(\d+\.\d+\.\d+)\.txt\b"),  # "# DerivedCoreProperties-17.0.0.txt"
    re.compile(r"\bUnicode (\d+\.\d+\.\d+)\b"),
)

# The Unicode case data of the build.
REPOSITORY_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_UCD = os.path.join(REPOSITORY_ROOT, "data", "unicode-17.0.0")


def parse_code_point(text, path, line_number):
    """Returns the code point written as hexadecimal `text`, refusing anything else."""
    if not re.fullmatch(r"[0-9A-Fa-f]{4,6}", text):
        raise InputError(path, line_number, "bad code point %r" % text)
    value = int(text, 16)
    if value > MAX_CODE_POINT:
        raise InputError(path, line_number, "code point %s beyond U+10FFFF" % text)
    return value


def parse_code_points(text, path, line_number):
    return tuple(parse_code_point(part, path, line_number) for part in text.split())


def data_lines(path):
    """Yields (line number, fields) for each line of `path` that holds data, comments removed."""
    with open(path, encoding="utf-8") as lines:
        for line_number, line in enumerate(lines, 1):
            content = line.split("#", 1)[0].strip()
            if content:
                yield line_number, [field.strip() for field in content.split(";")]


def header_version(path):
    """Returns the Unicode version named in the leading comment lines of `path`, or None."""
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if not line.startswith("#"):
                break
            for pattern in VERSION_PATTERNS:
                found = pattern.search(line)
                if found:
                    return found.group(1)
    return None


def read_unicode_data(path):
    """Returns {code point: simple lowercase mapping} from UnicodeData.txt field 13."""
    simple_lower = {}
    previous = -1
    open_range = None
    for line_number, fields in data_lines(path):
        if len(fields) != 15:
            raise InputError(path, line_number, "expected 15 fields, found %d" % len(fields))
        code_point = parse_code_point(fields[0], path, line_number)
        if code_point <= previous:
            raise InputError(path, line_number, "code point U+%04X out of order" % code_point)
        previous = code_point
        name = fields[1]
        if name.endswith(", First>"):
            open_range = name[: -len(", First>")]
        elif name.endswith(", Last>"):
            if open_range != name[: -len(", Last>")]:
                raise InputError(path, line_number, "range end without its start")
            open_range = None
        elif open_range is not None:
            raise InputError(path, line_number, "range start without its end")
        if fields[13]:
            if name.startswith("<") and name.endswith(">"):
                raise InputError(path, line_number, "range or control with a case mapping")
            simple_lower[code_point] = parse_code_point(fields[13], path, line_number)
    if open_range is not None:
        raise InputError(path, None, "range start without its end")
    return simple_lower


def read_special_casing(path):
    """Returns the unconditional lower-case mappings of SpecialCasing.txt, {code point: tuple},
    and the conditional Final_Sigma lower-case mappings, {code point: (tuple, line number)}."""
    unconditional = {}
    final_sigma = {}
    for line_number, fields in data_lines(path):
        # code; lower; title; upper; (condition_list;) - the line ends in a semicolon.
        if len(fields) not in (5, 6) or fields[-1]:
            raise InputError(path, line_number, "expected 4 or 5 fields, each ended by ';'")
        code_point = parse_code_point(fields[0], path, line_number)
        lower = parse_code_points(fields[1], path, line_number)
        conditions = fields[4].split() if len(fields) == 6 else []
        if conditions:
            if "Final_Sigma" in conditions:
                final_sigma[code_point] = (lower, line_number)
            continue
        if not lower:
            raise InputError(path, line_number, "unconditional mapping to nothing")
        if code_point in unconditional:
            raise InputError(path, line_number, "second mapping for U+%04X" % code_point)
        if len(lower) > 1 and (code_point, lower) != (CAPITAL_I_WITH_DOT, LOWER_OF_CAPITAL_I_WITH_DOT):
            raise InputError(path, line_number,
                             "U+%04X lowers to %s; the only lower case of more than one character "
                             "allowed is U+0130 -> U+0069 U+0307"
                             % (code_point, " ".join("U+%04X" % part for part in lower)))
        unconditional[code_point] = lower
    return unconditional, final_sigma


def read_properties(path, names):
    """Returns {property name: set of code points} for the properties `names` of a
    DerivedCoreProperties.txt-style file."""
    found = {name: set() for name in names}
    for line_number, fields in data_lines(path):
        if len(fields) < 2:
            raise InputError(path, line_number, "expected 'code points ; property'")
        if fields[1] not in found:
            continue
        bounds = fields[0].split("..")
        if len(bounds) > 2:
            raise InputError(path, line_number, "bad range %r" % fields[0])
        first = parse_code_point(bounds[0], path, line_number)
        last = parse_code_point(bounds[-1], path, line_number)
        if last < first:
            raise InputError(path, line_number, "range ends before it starts")
        found[fields[1]].update(range(first, last + 1))
    for name, code_points in found.items():
        if not code_points:
            raise InputError(path, None, "no code point has %s" % name)
    return found


class CaseData:
    """The plain per-code-point data: lower-case mappings that differ from the code point
    itself, and the Cased and Case_Ignorable sets."""

    def __init__(self, version, lower, cased, case_ignorable):
        self.version = version
        self.lower = lower
        self.cased = cased
        self.case_ignorable = case_ignorable

    def lower_of(self, code_point):
        return self.lower.get(code_point, (code_point,))

    def flags_of(self, code_point):
        flags = 0
        if code_point in self.cased:
            flags |= CASED
        if code_point in self.case_ignorable:
            flags |= CASE_IGNORABLE
        return flags


def read_case_data(ucd_dir):
    """Reads and checks the three files in `ucd_dir`; returns a CaseData."""
    unicode_data = os.path.join(ucd_dir, "UnicodeData.txt")
    special_casing = os.path.join(ucd_dir, "SpecialCasing.txt")
    derived = os.path.join(ucd_dir, "DerivedCoreProperties.txt")

    versions = {}
    for path in (unicode_data, special_casing, derived):
        version = header_version(path)
        if version is not None:
            versions[path] = version
    if not versions:
        raise InputError(derived, 1, "no Unicode version in the header")
    if len(set(versions.values())) > 1:
        raise InputError(derived, 1, "the files are of different Unicode versions: %s" % ", ".join(
            "%s %s" % (os.path.basename(path), version) for path, version in sorted(versions.items())))
    version = next(iter(versions.values()))

    simple_lower = read_unicode_data(unicode_data)
    unconditional, final_sigma = read_special_casing(special_casing)
    properties = read_properties(derived, ("Cased", "Case_Ignorable"))

    lower = {code_point: (mapped,) for code_point, mapped in simple_lower.items()}
    lower.update(unconditional)
    lower = {code_point: mapped for code_point, mapped in lower.items() if mapped != (code_point,)}

    if lower.get(CAPITAL_I_WITH_DOT) != LOWER_OF_CAPITAL_I_WITH_DOT:
        raise InputError(special_casing, None, "U+0130 does not lower to U+0069 U+0307")
    for code_point, (mapped, line_number) in final_sigma.items():
        if code_point != CAPITAL_SIGMA or mapped != (FINAL_SMALL_SIGMA,):
            raise InputError(special_casing, line_number,
                             "only U+03A3 -> U+03C2 may have the Final_Sigma condition")
    if CAPITAL_SIGMA not in final_sigma:
        raise InputError(special_casing, None, "no Final_Sigma mapping for U+03A3")
    if lower.get(CAPITAL_SIGMA) != (SMALL_SIGMA,):
        raise InputError(unicode_data, None, "U+03A3 does not lower to U+03C3")
    for code_point in range(0x80):
        expected = (code_point + 0x20,) if 0x41 <= code_point <= 0x5A else (code_point,)
        if lower.get(code_point, (code_point,)) != expected:
            raise InputError(unicode_data, None, "ASCII U+%04X does not lower as A-Z -> a-z" % code_point)
    for code_point, mapped in lower.items():
        if DOT in mapped:
            raise InputError(unicode_data, None, "U+%04X lowers to a dot" % code_point)

    return CaseData(version, lower, properties["Cased"], properties["Case_Ignorable"])


def record_of(data, code_point):
    """The (lower_delta, flags) record that describes `code_point`."""
    mapped = data.lower_of(code_point)
    flags = data.flags_of(code_point)
    if code_point == CAPITAL_SIGMA:
        flags |= FINAL_SIGMA
    if len(mapped) > 1:
        flags |= APPENDS_LOWER  # read_case_data let only U+0130 -> U+0069 U+0307 through
    return (mapped[0] - code_point, flags)


class CompactTable:
    """The two-stage form: records, block shift, code point limit, block index, record index."""

    def __init__(self, records, shift, limit, block_index, record_index):
        self.records = records
        self.shift = shift
        self.limit = limit
        self.block_index = block_index
        self.record_index = record_index

    def lookup(self, code_point):
        """The record of `code_point`, read the way the C++ accessor reads it."""
        if code_point >= self.limit:
            return self.records[0]
        block = self.block_index[code_point >> self.shift]
        mask = (1 << self.shift) - 1
        return self.records[self.record_index[(block << self.shift) | (code_point & mask)]]

    def sizes(self):
        """Byte sizes of the three arrays as emitted."""
        return (len(self.records) * 8,
                len(self.block_index) * element_size(len(self.record_index) >> self.shift),
                len(self.record_index) * element_size(len(self.records)))


def element_size(distinct):
    """Bytes per entry of an index that must tell `distinct` values apart."""
    if distinct <= 1 << 8:
        return 1
    if distinct <= 1 << 16:
        return 2
    raise ValueError("%d distinct values do not fit a 16-bit index" % distinct)


def build_table(data):
    """Packs `data` into the smallest CompactTable over the block shifts tried."""
    records = [(0, 0)]
    record_number = {(0, 0): 0}
    per_code_point = [0] * CODE_POINT_END
    interesting = set(data.lower) | data.cased | data.case_ignorable | {CAPITAL_SIGMA}
    for code_point in sorted(interesting):
        record = record_of(data, code_point)
        if record not in record_number:
            record_number[record] = len(records)
            records.append(record)
        per_code_point[code_point] = record_number[record]
    last_with_data = max(code_point for code_point in interesting if per_code_point[code_point])

    best = None
    for shift in SHIFTS:
        block_size = 1 << shift
        limit = ((last_with_data >> shift) + 1) << shift
        block_index = []
        record_index = []
        block_number = {}
        for start in range(0, limit, block_size):
            block = tuple(per_code_point[start:start + block_size])
            if block not in block_number:
                block_number[block] = len(block_number)
                record_index.extend(block)
            block_index.append(block_number[block])
        table = CompactTable(records, shift, limit, block_index, record_index)
        if best is None or sum(table.sizes()) < sum(best.sizes()):
            best = table
    return best


def verify(data, table):
    """Checks every code point 0..0x10FFFF of `table` against the plain data; raises ValueError."""
    for code_point in range(CODE_POINT_END):
        delta, flags = table.lookup(code_point)
        lower = (code_point + delta,)
        if flags & APPENDS_LOWER:
            lower += LOWER_OF_CAPITAL_I_WITH_DOT[1:]
        expected_special = (FINAL_SIGMA if code_point == CAPITAL_SIGMA else 0) | (
            APPENDS_LOWER if code_point == CAPITAL_I_WITH_DOT else 0)
        if (lower != data.lower_of(code_point)
                or flags & (CASED | CASE_IGNORABLE) != data.flags_of(code_point)
                or flags & (FINAL_SIGMA | APPENDS_LOWER) != expected_special):
            raise ValueError("compact table disagrees with the plain data at U+%04X" % code_point)


def utf8_length(code_points):
    return len("".join(chr(code_point) for code_point in code_points).encode("utf-8", "surrogatepass"))


def length_changes(data):
    """The code points whose lower case is longer in UTF-8, and the number that are shorter."""
    grow = []
    shrink = 0
    for code_point, mapped in sorted(data.lower.items()):
        change = utf8_length(mapped) - utf8_length((code_point,))
        if change > 0:
            grow.append(code_point)
        elif change < 0:
            shrink += 1
    return grow, shrink


def c_array(type_name, name, values, per_line):
    lines = ["inline constexpr %s %s[%d] = {" % (type_name, name, len(values))]
    for start in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(value) for value in values[start:start + per_line]) + ",")
    lines.append("};")
    return lines


def index_type(distinct):
    return {1: "std::uint8_t", 2: "std::uint16_t"}[element_size(distinct)]


def render(data, table, command):
    """The text of unicode_case.inc."""
    records_size, block_index_size, record_index_size = table.sizes()
    lines = [
        "// Generated by generator/case_tables.py from the Unicode %s Character Database"
        % data.version,
        "// (UnicodeData.txt, SpecialCasing.txt, DerivedCoreProperties.txt).  Do not edit.",
        "// Regenerate from the repository root with:",
        "//   " + command,
        "// Format: see the top comment of generator/case_tables.py.",
        "",
        'inline constexpr char UNICODE_CASE_VERSION[] = "%s";' % data.version,
        "",
        "inline constexpr std::uint8_t CASE_CASED = 0x%02X;" % CASED,
        "inline constexpr std::uint8_t CASE_IGNORABLE = 0x%02X;" % CASE_IGNORABLE,
        "inline constexpr std::uint8_t CASE_FINAL_SIGMA = 0x%02X;" % FINAL_SIGMA,
        "inline constexpr std::uint8_t CASE_APPENDS_LOWER = 0x%02X;" % APPENDS_LOWER,
        "inline constexpr char32_t CASE_FINAL_SIGMA_LOWER = 0x%04X;" % FINAL_SMALL_SIGMA,
        "inline constexpr char32_t CASE_APPENDED_LOWER = 0x%04X;" % LOWER_OF_CAPITAL_I_WITH_DOT[1],
        "",
        "struct CaseRecord {",
        "    std::int32_t lower_delta;  // lower case (first character) minus code point",
        "    std::uint8_t flags;        // CASE_* bits",
        "};",
        "",
        "inline constexpr unsigned CASE_BLOCK_SHIFT = %d;" % table.shift,
        "inline constexpr char32_t CASE_BLOCK_MASK = 0x%X;" % ((1 << table.shift) - 1),
        "inline constexpr char32_t CASE_CODE_POINT_LIMIT = 0x%X;" % table.limit,
        "",
        "// %d records, %d bytes." % (len(table.records), records_size),
        "inline constexpr CaseRecord CASE_RECORDS[%d] = {" % len(table.records),
    ]
    for delta, flags in table.records:
        lines.append("    {%d, 0x%02X}," % (delta, flags))
    lines.append("};")
    lines.append("")
    lines.append("// %d blocks of %d code points, %d bytes."
                 % (len(table.block_index), 1 << table.shift, block_index_size))
    lines += c_array(index_type(len(table.record_index) >> table.shift), "CASE_BLOCK_INDEX",
                     table.block_index, 24)
    lines.append("")
    lines.append("// %d distinct blocks, %d bytes."
                 % (len(table.record_index) >> table.shift, record_index_size))
    lines += c_array(index_type(len(table.records)), "CASE_RECORD_INDEX", table.record_index, 24)
    return "\n".join(lines) + "\n"


def repository_relative(path):
    return os.path.relpath(os.path.abspath(path), REPOSITORY_ROOT)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Generate the Unicode case tables of pslookup.")
    parser.add_argument("ucd_dir", nargs="?", default=DEFAULT_UCD,
                        help="folder with UnicodeData.txt, SpecialCasing.txt, DerivedCoreProperties.txt "
                             "(default: data/unicode-17.0.0)")
    parser.add_argument("-o", "--output", default=os.path.join(REPOSITORY_ROOT, "generated",
                                                                "unicode_case.inc"))
    arguments = parser.parse_args(argv)

    try:
        data = read_case_data(arguments.ucd_dir)
        table = build_table(data)
        verify(data, table)
    except (InputError, OSError, UnicodeDecodeError, ValueError) as error:
        report("case_tables.py", error)
        return 1

    command = "python3 generator/case_tables.py %s -o %s" % (
        repository_relative(arguments.ucd_dir), repository_relative(arguments.output))
    grow, shrink = length_changes(data)
    records_size, block_index_size, record_index_size = table.sizes()
    print("Unicode %s: %d lower-case mappings, %d Cased, %d Case_Ignorable"
          % (data.version, len(data.lower), len(data.cased), len(data.case_ignorable)))
    print("records %d of %d (%s record index)" % (
        len(table.records), 1 << 8 * element_size(len(table.records)),
        index_type(len(table.records))))
    print("blocks %d of %d (%s block index), block shift %d, code point limit U+%04X" % (
        len(table.record_index) >> table.shift,
        1 << 8 * element_size(len(table.record_index) >> table.shift),
        index_type(len(table.record_index) >> table.shift), table.shift, table.limit))
    print("bytes: records %d + block index %d + record index %d = %d" % (
        records_size, block_index_size, record_index_size,
        records_size + block_index_size + record_index_size))
    print("UTF-8 length grows for %s; shrinks for %d code points" % (
        " ".join("U+%04X" % code_point for code_point in grow), shrink))

    try:
        write_files({arguments.output: render(data, table, command).encode("utf-8")})
    except OSError as error:
        report("case_tables.py", "cannot write %s: %s" % (arguments.output, error.strerror or error))
        return 1
    print("wrote %s" % arguments.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
