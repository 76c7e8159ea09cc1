"""Tests of generator/build_info.py: where a build's list date and source come from."""

import hashlib
import os
import runpy
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "generator"))

import build_info  # noqa: E402

RULES = "// ===BEGIN ICANN DOMAINS===\ncom\n// ===END ICANN DOMAINS===\n"
HEADER = "// The list\n// VERSION: 2026-08-14_08-00-00_UTC\n// COMMIT: a77cfe06\n\n"
README = "list.dat is a copy of the list.\n\nDate: 2025-03-04\nSource: a mirror\n"

# (case, list text, README beside the list or None, --date or None, LIST_DATE, LIST_SOURCE)
SOURCES = [
    ("the header first", HEADER + RULES, README, "2024-01-02", "2026-08-14",
     "VERSION 2026-08-14_08-00-00_UTC, COMMIT a77cfe06 (list header)"),
    ("a header with a commit only", "// COMMIT: a77cfe06\n" + RULES, README, "2024-01-02", "2024-01-02",
     "COMMIT a77cfe06 (list header)"),
    ("then --date", RULES, README, "2024-01-02", "2024-01-02", "a mirror (lists/README)"),
    ("then the README", RULES, README, None, "2025-03-04", "a mirror (lists/README)"),
    ("a README about another file", RULES, README.replace("list.dat", "other.dat"), None, "unknown", "unknown"),
    ("header lines only among the opening comments", RULES + "// VERSION: 2026-08-14_08-00-00_UTC\n", None, None,
     "unknown", "unknown"),
    ("nothing: never the file's time", RULES, None, None, "unknown", "unknown"),
]


@pytest.mark.parametrize("text, readme, date, list_date, list_source", [case[1:] for case in SOURCES],
                         ids=[case[0] for case in SOURCES])
def test_date_and_source(tmp_path, text, readme, date, list_date, list_source):
    folder = tmp_path / "lists"
    folder.mkdir()
    list_file = folder / "list.dat"
    list_file.write_text(text, encoding="utf-8")
    os.utime(str(list_file), (86400 * 365, 86400 * 365))  # 1971-01-01
    if readme is not None:
        (folder / "README").write_text(readme, encoding="utf-8")
    output = tmp_path / "out" / "_build_info.py"
    assert build_info.main([str(list_file), str(output)] + (["--date", date] if date else [])) == 0
    written = runpy.run_path(str(output))
    assert {name: written[name] for name in ("LIST_FILE", "LIST_DATE", "LIST_SOURCE", "LIST_CHECKSUM")} == {
        "LIST_FILE": str(list_file), "LIST_DATE": list_date, "LIST_SOURCE": list_source,
        "LIST_CHECKSUM": hashlib.sha256(text.encode("utf-8")).hexdigest()}


def test_a_date_option_that_is_not_a_date_is_refused(tmp_path, capsys):
    list_file = tmp_path / "list.dat"
    list_file.write_text(RULES, encoding="utf-8")
    output = tmp_path / "_build_info.py"
    assert build_info.main([str(list_file), str(output), "--date", "2026-8-14"]) == 1
    assert capsys.readouterr().err == (
        "build_info.py: error: --date: '2026-8-14' is not a date of the form YYYY-MM-DD\n")
    assert not output.exists()


def test_the_list_is_named_as_the_build_names_it_never_by_a_path_it_made(tmp_path, monkeypatch):
    # A build from an unpacked sdist names the default list relative to the source
    # tree; a list given by a relative path keeps that path.
    (tmp_path / "data").mkdir()
    (tmp_path / "data" / "list.dat").write_text(RULES, encoding="utf-8")
    monkeypatch.chdir(tmp_path)
    for arguments, name in [(["--name", "data/list.dat"], "data/list.dat"),
                            ([], os.path.join("data", "list.dat"))]:
        output = tmp_path / "out" / "_build_info.py"
        assert build_info.main([str(tmp_path / "data" / "list.dat") if arguments else "data/list.dat",
                                str(output), *arguments]) == 0
        assert runpy.run_path(str(output))["LIST_FILE"] == name
