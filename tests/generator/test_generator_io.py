"""Tests of generator/generator_io.py: the error text and the all-or-nothing file writer."""

import os
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "generator"))

import generator_io  # noqa: E402


def test_error_names_the_file_and_the_line_when_there_is_one():
    assert str(generator_io.InputError("a.dat", 7, "bad rule")) == "a.dat:7: bad rule"
    assert str(generator_io.InputError("a.dat", None, "no rule")) == "a.dat: no rule"


def test_writes_every_file_with_the_mode_of_a_new_file(tmp_path):
    old = tmp_path / "old.txt"
    old.write_bytes(b"old\n")
    new = tmp_path / "sub" / "new.txt"
    generator_io.write_files({old: b"first\n", new: b"second\n"})
    assert (old.read_bytes(), new.read_bytes()) == (b"first\n", b"second\n")
    umask = os.umask(0)
    os.umask(umask)
    assert new.stat().st_mode & 0o777 == 0o666 & ~umask
    assert sorted(path.name for path in tmp_path.rglob("*")) == ["new.txt", "old.txt", "sub"]


@pytest.mark.parametrize("failing_call", [1, 2])
def test_a_failure_leaves_every_file_as_it_was(tmp_path, monkeypatch, failing_call):
    first, second, third = (tmp_path / name for name in ("first", "second", "third"))
    first.write_bytes(b"first\n")
    second.write_bytes(b"second\n")
    calls = []
    replace = os.replace

    def failing_replace(source, target):
        calls.append(target)
        if len(calls) == failing_call:
            raise OSError("disk full")
        replace(source, target)

    monkeypatch.setattr(generator_io.os, "replace", failing_replace)
    with pytest.raises(OSError, match="disk full"):
        generator_io.write_files({first: b"new\n", second: b"new\n", third: b"new\n"})
    assert (first.read_bytes(), second.read_bytes()) == (b"first\n", b"second\n")
    assert sorted(path.name for path in tmp_path.iterdir()) == ["first", "second"]
