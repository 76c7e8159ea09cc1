"""Tests of the Unicode case table generator, generator/case_tables.py, on small hand-made
UCD files."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "generator"))

import case_tables  # noqa: E402


def unicode_data_line(code_point, name, lower=""):
    return ";".join(["%04X" % code_point, name, "Lu"] + [""] * 10 + [lower, ""])


UNICODE_DATA = [unicode_data_line(code_point, "LATIN CAPITAL LETTER " + chr(code_point),
                                  "%04X" % (code_point + 32)) for code_point in range(0x41, 0x5B)] + [
    unicode_data_line(0x0130, "LATIN CAPITAL LETTER I WITH DOT ABOVE", "0069"),
    unicode_data_line(0x0391, "GREEK CAPITAL LETTER ALPHA", "03B1"),
    unicode_data_line(0x03A3, "GREEK CAPITAL LETTER SIGMA", "03C3"),
    unicode_data_line(0x2126, "OHM SIGN", "03C9"),
    unicode_data_line(0x3400, "<CJK Ideograph Extension A, First>"),
    unicode_data_line(0x4DBF, "<CJK Ideograph Extension A, Last>"),
]

SPECIAL_CASING = [
    "# SpecialCasing-17.0.0.txt",
    "00DF; 00DF; 0053 0073; 0053 0053; # LATIN SMALL LETTER SHARP S",
    "0130; 0069 0307; 0130; 0130; # LATIN CAPITAL LETTER I WITH DOT ABOVE",
    "0049; 0131; 0049; 0049; tr Not_Before_Dot; # conditional: ignored",
    "0130; 0069; 0130; 0130; tr; # conditional: ignored",
    "03A3; 03C2; 03A3; 03A3; Final_Sigma; # GREEK CAPITAL LETTER SIGMA",
    "2126; 2127; 2126; 2126; # made up: an unconditional mapping wins over UnicodeData",
]

DERIVED_CORE_PROPERTIES = [
    "# DerivedCoreProperties-17.0.0.txt",
    "0041..005A    ; Cased # L&  [26] LATIN CAPITAL LETTER A..LATIN CAPITAL LETTER Z",
    "0061..007A    ; Cased",
    "0061..007A    ; Lowercase",
    "0130 ; Cased",
    "0345 ; Cased",
    "0391 ; Cased",
    "03A3 ; Cased",
    "0027 ; Case_Ignorable",
    "002E ; Case_Ignorable",
    "0345 ; Case_Ignorable",
    "094D ; InCB; Linker",
    "E0100..E01EF ; Case_Ignorable",
]


def write_ucd(folder, unicode_data=UNICODE_DATA, special_casing=SPECIAL_CASING,
              derived=DERIVED_CORE_PROPERTIES):
    """Writes the three files into `folder`; returns its path as a string."""
    for name, lines in (("UnicodeData.txt", unicode_data), ("SpecialCasing.txt", special_casing),
                        ("DerivedCoreProperties.txt", derived)):
        (folder / name).write_text("\n".join(lines) + "\n", encoding="utf-8")
    return str(folder)


def emitted_table(text):
    """Reads the tables of an emitted unicode_case.inc back into a CompactTable."""
    def array(name):
        body = re.search(r"\b%s\[\d+\] = \{(.*?)\};" % name, text, re.S).group(1)
        return body

    def constant(name):
        return int(re.search(r"\b%s = (0x[0-9A-F]+|\d+);" % name, text).group(1), 0)

    records = [(int(delta), int(flags, 16))
               for delta, flags in re.findall(r"\{(-?\d+), (0x[0-9A-F]+)\}", array("CASE_RECORDS"))]
    block_index = [int(value) for value in re.findall(r"\d+", array("CASE_BLOCK_INDEX"))]
    record_index = [int(value) for value in re.findall(r"\d+", array("CASE_RECORD_INDEX"))]
    assert constant("CASE_CASED") == case_tables.CASED
    assert constant("CASE_IGNORABLE") == case_tables.CASE_IGNORABLE
    assert constant("CASE_FINAL_SIGMA") == case_tables.FINAL_SIGMA
    assert constant("CASE_APPENDS_LOWER") == case_tables.APPENDS_LOWER
    return case_tables.CompactTable(records, constant("CASE_BLOCK_SHIFT"),
                                    constant("CASE_CODE_POINT_LIMIT"), block_index, record_index)


# Lower case: unconditional SpecialCasing.txt, else UnicodeData.txt field 13, else itself;
# lines with a condition (tr, Final_Sigma) do not count.
@pytest.mark.parametrize("code_point, lower, flags", [
    (0x0041, (0x0061,), case_tables.CASED),
    (0x0061, (0x0061,), case_tables.CASED),
    (0x0049, (0x0069,), case_tables.CASED),            # no Turkish dotless i
    (0x0130, (0x0069, 0x0307), case_tables.CASED),     # the one two-character lower case
    (0x03A3, (0x03C3,), case_tables.CASED),            # σ here; ς comes from the context
    (0x2126, (0x2127,), 0),                            # SpecialCasing.txt wins
    (0x00DF, (0x00DF,), 0),
    (0x002E, (0x002E,), case_tables.CASE_IGNORABLE),
    (0x0345, (0x0345,), case_tables.CASED | case_tables.CASE_IGNORABLE),
    (0x3400, (0x3400,), 0),                            # range ends carry no mapping
    (0xE01EF, (0xE01EF,), case_tables.CASE_IGNORABLE),
    (0x10FFFF, (0x10FFFF,), 0),
])
def test_reads_mappings_and_properties(tmp_path, code_point, lower, flags):
    data = case_tables.read_case_data(write_ucd(tmp_path))
    assert data.version == "17.0.0"
    assert data.lower_of(code_point) == lower
    assert data.flags_of(code_point) == flags


def test_emitted_tables_give_back_every_code_point(tmp_path):
    output = tmp_path / "unicode_case.inc"
    assert case_tables.main([write_ucd(tmp_path), "-o", str(output)]) == 0
    text = output.read_text(encoding="utf-8")
    assert text.startswith("// Generated by generator/case_tables.py from the Unicode 17.0.0 ")
    assert "//   python3 generator/case_tables.py " in text
    table = emitted_table(text)
    data = case_tables.read_case_data(str(tmp_path))
    case_tables.verify(data, table)  # every code point, read from the emitted text
    assert table.lookup(0x03A3) == (0x03C3 - 0x03A3, case_tables.CASED | case_tables.FINAL_SIGMA)
    assert table.lookup(0x0130) == (0x0069 - 0x0130, case_tables.CASED | case_tables.APPENDS_LOWER)
    assert table.limit == ((0xE01EF >> table.shift) + 1) << table.shift


def test_verification_finds_a_wrong_entry(tmp_path):
    data = case_tables.read_case_data(write_ucd(tmp_path))
    table = case_tables.build_table(data)
    case_tables.verify(data, table)
    block = table.block_index[0x42 >> table.shift]
    table.record_index[(block << table.shift) | (0x42 & ((1 << table.shift) - 1))] = 0
    with pytest.raises(ValueError, match="U\\+0042"):
        case_tables.verify(data, table)


def run(folder, **files):
    """Runs the generator on `files` (the fixtures by default) written into `folder`; returns
    its exit status and the listing of the output's folder."""
    output = folder / "out" / "unicode_case.inc"
    output.parent.mkdir()
    status = case_tables.main([write_ucd(folder, **files), "-o", str(output)])
    return status, os.listdir(str(output.parent))


def replaced(lines, old, new):
    assert old in lines
    return [new if line == old else line for line in lines]


# Each case: the file changed, the line replaced, its replacement, the reason expected.
@pytest.mark.parametrize("file_name, old, new, reason", [
    ("special_casing", SPECIAL_CASING[1], "00DF; 0073 0073; 00DF; 00DF;",
     r"SpecialCasing.txt:2: U\+00DF lowers to U\+0073 U\+0073; the only lower case of more"),
    ("special_casing", SPECIAL_CASING[2], "0130; 0069 0308; 0130; 0130;",
     r"SpecialCasing.txt:3: U\+0130 lowers to U\+0069 U\+0308;"),
    ("special_casing", SPECIAL_CASING[5], "03A3; 03C2; 03A3; 03A3; Final_Sigma",
     "SpecialCasing.txt:6: expected 4 or 5 fields"),
    ("special_casing", SPECIAL_CASING[3], "0049; 0131; 0049; 0049; Final_Sigma;",
     r"SpecialCasing.txt:4: only U\+03A3 -> U\+03C2 may have the Final_Sigma condition"),
    ("special_casing", SPECIAL_CASING[0], "# SpecialCasing-16.0.0.txt", "different Unicode versions"),
    ("unicode_data", UNICODE_DATA[0], UNICODE_DATA[0].replace("0041;", "00G1;"),
     "UnicodeData.txt:1: bad code point '00G1'"),
    ("unicode_data", UNICODE_DATA[1], UNICODE_DATA[1] + ";", "UnicodeData.txt:2: expected 15 fields, found 16"),
    ("unicode_data", UNICODE_DATA[2], unicode_data_line(0x2024, "ONE DOT LEADER"),
     r"UnicodeData.txt:4: code point U\+0044 out of order"),
    ("unicode_data", UNICODE_DATA[-1], unicode_data_line(0x4DBF, "<CJK Ideograph Extension A, Last>", "4DC0"),
     "range or control with a case mapping"),
    ("unicode_data", UNICODE_DATA[4], unicode_data_line(0x0045, "LATIN CAPITAL LETTER E", "0066"),
     r"ASCII U\+0045 does not lower as A-Z -> a-z"),
    ("unicode_data", UNICODE_DATA[-3], unicode_data_line(0x2024, "ONE DOT LEADER", "002E"),
     r"U\+2024 lowers to a dot"),
    ("unicode_data", UNICODE_DATA[-4], unicode_data_line(0x03A3, "GREEK CAPITAL LETTER SIGMA", "03C2"),
     r"U\+03A3 does not lower to U\+03C3"),
    ("derived", DERIVED_CORE_PROPERTIES[-1], "E0100..E00EF ; Case_Ignorable",
     "DerivedCoreProperties.txt:13: range ends before it starts"),
])
def test_refuses_bad_input_and_writes_nothing(tmp_path, capsys, file_name, old, new, reason):
    files = {"unicode_data": UNICODE_DATA, "special_casing": SPECIAL_CASING,
             "derived": DERIVED_CORE_PROPERTIES}
    files[file_name] = replaced(files[file_name], old, new)
    assert run(tmp_path, **files) == (1, [])
    assert re.search(reason, capsys.readouterr().err)


def test_refuses_files_without_a_version(tmp_path, capsys):
    status = run(tmp_path, special_casing=SPECIAL_CASING[1:], derived=DERIVED_CORE_PROPERTIES[1:])
    assert status == (1, [])
    assert "DerivedCoreProperties.txt:1: no Unicode version in the header" in capsys.readouterr().err


def test_failed_write_keeps_the_old_output_and_no_temporary(tmp_path, monkeypatch):
    output = tmp_path / "out" / "unicode_case.inc"
    output.parent.mkdir()
    output.write_text("old\n", encoding="utf-8")

    def failing_replace(source, target):
        raise OSError("disk full")

    monkeypatch.setattr(case_tables.os, "replace", failing_replace)
    assert case_tables.main([write_ucd(tmp_path), "-o", str(output)]) == 1
    assert output.read_text(encoding="utf-8") == "old\n"
    assert os.listdir(str(output.parent)) == ["unicode_case.inc"]


def test_committed_case_table_is_current(tmp_path):
    # From the Unicode files the repository keeps, which the generator reads by default.
    output = tmp_path / "unicode_case.inc"
    subprocess.run([sys.executable, str(ROOT / "generator" / "case_tables.py"), "-o", str(output)],
                   check=True, capture_output=True)
    committed = ROOT / "generated" / "unicode_case.inc"

    def without_command(text):  # the regenerate command names the output path
        return [line for line in text.splitlines()
                if not line.startswith("//   python3 generator/case_tables.py")]

    assert without_command(output.read_text()) == without_command(committed.read_text())
