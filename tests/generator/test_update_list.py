"""Tests of tools/update_list.py, offline, on small list files and a data folder of their own."""

import fcntl
import json
import os
import signal
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
TOOL = ROOT / "tools" / "update_list.py"

README = """public_suffix_list.dat is the list copy that the build compiles in by default.

Date: 2020-01-01
Source: the first copy

How to refresh it.
"""

CURRENT = """// ===BEGIN ICANN DOMAINS===
com
*.ck
!www.ck
// ===END ICANN DOMAINS===
// ===BEGIN PRIVATE DOMAINS===
blogspot.com
old.com
// ===END PRIVATE DOMAINS===
"""

# Against CURRENT: adds "net" and "*.app.com", removes "old.com", moves "blogspot.com"
# from the PRIVATE to the ICANN section.
NEW = """// VERSION: 2026-08-14_08-00-00_UTC
// COMMIT: a77cfe06
// ===BEGIN ICANN DOMAINS===
com
net
*.ck
!www.ck
blogspot.com
// ===END ICANN DOMAINS===
// ===BEGIN PRIVATE DOMAINS===
*.app.com
// ===END PRIVATE DOMAINS===
"""


@pytest.fixture
def data(tmp_path):
    """A data folder holding CURRENT and its README."""
    folder = tmp_path / "data"
    folder.mkdir()
    (folder / "public_suffix_list.dat").write_text(CURRENT, encoding="utf-8")
    (folder / "README").write_text(README, encoding="utf-8")
    return folder


def update(data, *arguments):
    """Runs the tool on the data folder `data`; returns the completed process."""
    return subprocess.run([sys.executable, str(TOOL), *map(str, arguments), "--data", str(data)],
                          capture_output=True, text=True, timeout=120)


def unchanged(data):
    return ((data / "public_suffix_list.dat").read_text(encoding="utf-8"), (data / "README").read_text(
        encoding="utf-8"), sorted(path.name for path in data.iterdir())) == (
        CURRENT, README, ["README", "public_suffix_list.dat"])


def test_a_good_list_replaces_the_copy_and_its_date_and_source(tmp_path, data):
    new = tmp_path / "new.dat"
    new.write_bytes(NEW.encode("utf-8"))
    completed = update(data, new)
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.splitlines()[:-1] == [
        "rules: 5 before, 6 after: 3 added, 2 removed",
        "added:",
        "  + *.app.com (PRIVATE)",
        "  + blogspot.com (ICANN)",
        "  + net (ICANN)",
        "removed:",
        "  - blogspot.com (PRIVATE)",
        "  - old.com (PRIVATE)",
    ]
    assert (data / "public_suffix_list.dat").read_bytes() == new.read_bytes()
    assert (data / "README").read_text(encoding="utf-8") == README.replace(
        "Date: 2020-01-01", "Date: 2026-08-14").replace(
        "Source: the first copy", "Source: {}, commit a77cfe06".format(new))
    assert sorted(path.name for path in data.iterdir()) == ["README", "public_suffix_list.dat"]


def test_only_the_first_few_rules_of_a_long_difference_are_shown(tmp_path, data):
    new = tmp_path / "new.dat"
    new.write_text(CURRENT.replace("com\n", "com\n" + "".join("n{:02}.com\n".format(n) for n in range(25)), 1))
    completed = update(data, new, "--date", "2026-01-02", "--source", "a mirror")
    assert completed.returncode == 0, completed.stderr
    lines = completed.stdout.splitlines()
    assert lines[:3] == ["rules: 5 before, 30 after: 25 added, 0 removed", "first 10 added:", "  + n00.com (ICANN)"]
    assert lines[11] == "  + n09.com (ICANN)" and lines[12].startswith("wrote ")
    readme = (data / "README").read_text(encoding="utf-8")
    assert "\nDate: 2026-01-02\nSource: a mirror\n" in readme


# (case, list text, extra arguments, part of the error)
REFUSED = [
    ("a rule the build refuses", NEW.replace("net\n", "Net\n"), [], "new.dat:5: label 'Net' is not lower case"),
    ("no rules", "// nothing\n", [], "new.dat: no rule in the file"),
    ("lines ending in CR alone", NEW.replace("\n", "\r"), [], "new.dat:1: carriage return inside the line"),
    ("no date", NEW.replace("// VERSION: 2026-08-14_08-00-00_UTC\n", ""), [],
     "has no '// VERSION:' line; give its date with --date YYYY-MM-DD"),
    ("a date that is not one", NEW.replace("// VERSION: 2026-08-14_08-00-00_UTC\n", ""), ["--date", "14.8.2026"],
     "--date '14.8.2026' is not a date of the form YYYY-MM-DD"),
]


@pytest.mark.parametrize("text, extra, reason", [case[1:] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_a_refused_list_changes_nothing(tmp_path, data, text, extra, reason):
    new = tmp_path / "new.dat"
    new.write_bytes(text.encode("utf-8"))
    completed = update(data, new, *extra)
    assert completed.returncode == 1 and completed.stdout == ""
    assert completed.stderr.startswith("update_list.py: error: ") and reason in completed.stderr
    assert unchanged(data)


def test_an_address_that_cannot_be_reached_changes_nothing(data):
    # Nothing listens on port 1 of this machine: as offline as a machine without network.
    completed = update(data, "https://127.0.0.1:1/public_suffix_list.dat")
    assert completed.returncode == 1
    assert completed.stderr.startswith(
        "update_list.py: error: cannot fetch https://127.0.0.1:1/public_suffix_list.dat: ")
    assert "give its path instead" in completed.stderr
    assert unchanged(data)


def test_a_readme_without_the_date_line_changes_nothing(tmp_path, data):
    (data / "README").write_text(README.replace("Date: 2020-01-01\n", ""), encoding="utf-8")
    new = tmp_path / "new.dat"
    new.write_bytes(NEW.encode("utf-8"))
    completed = update(data, new)
    assert completed.returncode == 1 and "README: no 'Date:' line to update" in completed.stderr
    assert (data / "public_suffix_list.dat").read_text(encoding="utf-8") == CURRENT


def test_a_second_run_stops_while_another_holds_the_lock(tmp_path, data):
    new = tmp_path / "new.dat"
    new.write_bytes(NEW.encode("utf-8"))
    others_work = tmp_path / ".data.update"  # the other run's new copy, not yet in place
    others_work.mkdir()
    with open(tmp_path / ".data.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        completed = update(data, new)
    assert completed.returncode == 1 and "another run is updating" in completed.stderr
    assert unchanged(data) and others_work.is_dir()
    # Once the other run has ended, an update goes through.
    assert update(data, new).returncode == 0
    assert (data / "public_suffix_list.dat").read_text(encoding="utf-8") == NEW


# The tool run in forked children of one interpreter: the n-th child is stopped by
# a signal just before its n-th change to the file system, for n = 1, 2, ... until
# a child gets to the end.  After each stopped child the data folder and the folder
# around it are read, a run to the end starts from what it left, and the data
# folder is made CURRENT again for the next.
STOPPED_RUNS = r"""
import builtins, json, os, sys
sys.path.insert(0, {tools!r})
import update_list
update_list.table_source.program(), update_list.table_source.properties()  # made once, before the children

data, new, stop_signal = {data!r}, {new!r}, {signal}
stop_at = None
changes = 0

def counted(function, changes_files=lambda *args, **kwargs: True):
    def call(*args, **kwargs):
        global changes
        if stop_at is not None and changes_files(*args, **kwargs):
            changes += 1
            if changes == stop_at:
                os.kill(os.getpid(), stop_signal)
        return function(*args, **kwargs)
    return call

for name in ("mkdir", "link", "symlink", "unlink", "remove", "rmdir", "rename", "replace", "fsync", "chmod",
             "utime", "truncate"):
    setattr(os, name, counted(getattr(os, name)))
builtins.open = counted(builtins.open, lambda file, mode="r", *args, **kwargs: set(mode) & set("wxa+"))

def run(stop):
    global stop_at
    child = os.fork()
    if child == 0:
        stop_at = stop
        quiet = os.open(os.devnull, os.O_WRONLY)
        os.dup2(quiet, 1)
        os.dup2(quiet, 2)
        try:
            status = update_list.main([new, "--data", data])
        except SystemExit as exit:
            status = exit.code
        os._exit(status)
    status = os.waitpid(child, 0)[1]
    return -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)

def state():
    with open(os.path.join(data, "public_suffix_list.dat"), encoding="utf-8") as stream:
        listed = stream.read()
    with open(os.path.join(data, "README"), encoding="utf-8") as stream:
        readme = stream.read()
    return [listed, readme, sorted(os.listdir(os.path.dirname(data))), sorted(os.listdir(data))]

runs = []
for stop in range(1, 1000):
    stopped = run(stop)
    if stopped == 0:
        break
    after_stop = state()
    runs.append([stopped, after_stop, run(None), state()])
    for name, text in (("public_suffix_list.dat", {current!r}), ("README", {readme!r})):
        with open(os.path.join(data, name), "w", encoding="utf-8") as stream:
            stream.write(text)
print(json.dumps(runs))
"""


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork")
@pytest.mark.parametrize("stop_signal", [signal.SIGKILL, signal.SIGTERM], ids=["SIGKILL", "SIGTERM"])
def test_a_run_stopped_at_any_moment_changes_both_files_or_neither(tmp_path, data, stop_signal):
    new = tmp_path / "new.dat"
    new.write_bytes(NEW.encode("utf-8"))
    script = STOPPED_RUNS.format(tools=str(TOOL.parent), data=str(data), new=str(new), signal=int(stop_signal),
                                 current=CURRENT, readme=README)
    completed = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert completed.returncode == 0, completed.stderr
    runs = json.loads(completed.stdout)
    new_readme = README.replace("Date: 2020-01-01", "Date: 2026-08-14").replace(
        "Source: the first copy", "Source: {}, commit a77cfe06".format(new))
    clean = [[".data.lock", "data", "new.dat"], ["README", "public_suffix_list.dat"]]
    stopped_states = set()
    for stopped, after_stop, status, after_run in runs:
        assert stopped == (-signal.SIGKILL if stop_signal == signal.SIGKILL else 128 + signal.SIGTERM)
        listed, readme, *folders = after_stop
        assert (listed, readme) in ((CURRENT, README), (NEW, new_readme))
        stopped_states.add(listed)
        if stop_signal == signal.SIGTERM:
            assert folders == clean  # cleaned up on the way out
        # The next run removes what a killed one left, and does the update.
        assert [status, *after_run] == [0, NEW, new_readme, *clean]
    # Stopped both before and after the switch.
    assert stopped_states == {CURRENT, NEW}
