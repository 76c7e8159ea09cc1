"""tools/valgrind_report.py on small memcheck logs in the form valgrind 3.19 writes them."""

import importlib.util
from pathlib import Path

import pytest

TOOL = Path(__file__).resolve().parents[2] / "tools" / "valgrind_report.py"


@pytest.fixture(scope="module")
def report():
    spec = importlib.util.spec_from_file_location("valgrind_report", TOOL)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


PREAMBLE = """\
==7== Memcheck, a memory error detector
==7== Copyright (C) 2002-2022, and GNU GPL'd, by Julian Seward et al.
==7== Using Valgrind-3.19.0 and LibVEX; rerun with -h for copyright info
==7== Command: .venv/cpython/bin/python -m pytest -p no:cacheprovider -q tests/python
==7== Parent PID: 6
==7== 
"""
INTERPRETER_ERROR = """\
==7== Conditional jump or move depends on uninitialised value(s)
==7==    at 0x49E04DA: maybe_small_long (longobject.c:71)
==7==    by 0x4B0C200: Py_BytesMain (main.c:734)
==7== 
"""
MODULE_ERROR = """\
==7== Invalid read of size 8
==7==    at 0x4850F1C: pslookup::prepare_domain(std::basic_string_view<char>) (prepare.cpp:40)
==7==    by 0x4851000: ??? (in /x/pslookup/_lookup.cpython-311-x86_64-linux-gnu.so)
==7==  Address 0x5a48519 is 1 bytes after a block of size 8 alloc'd
==7==    at 0x48407B4: malloc (vg_replace_malloc.c:381)
==7== 
"""
INTERPRETER_LEAK = """\
==7== 24 bytes in 1 blocks are definitely lost in loss record 137 of 4,781
==7==    at 0x48407B4: malloc (vg_replace_malloc.c:381)
==7==    by 0x4AD0100: import_find_and_load (import.c:1748)
==7== 
"""
MODULE_LEAK = """\
==7== 920 (280 direct, 640 indirect) bytes in 5 blocks are definitely lost in loss record 4,098 of 4,781
==7==    at 0x48407B4: malloc (vg_replace_malloc.c:381)
==7==    by 0x4851100: pslookup::PreparedDomain::PreparedDomain() (prepare.cpp:12)
==7== 
"""
SUMMARY = """\
==7== Warning: set address range perms: large range [0x59c86040, 0x79c86070) (undefined)
==7== HEAP SUMMARY:
==7==     in use at exit: 3,614,651 bytes in 26,558 blocks
==7==   total heap usage: 236,155 allocs, 209,597 frees, 38,113,262 bytes allocated
==7== 
==7== LEAK SUMMARY:
==7==    definitely lost: 944 bytes in 6 blocks
==7==    indirectly lost: 640 bytes in 34 blocks
==7==      possibly lost: 3,226,861 bytes in 24,645 blocks
==7==    still reachable: 384,670 bytes in 1,860 blocks
==7==         suppressed: 0 bytes in 0 blocks
==7== Reachable blocks (those to which a pointer was found) are not shown.
==7== To see them, rerun with: --leak-check=full --show-leak-kinds=all
==7== 
==7== Use --track-origins=yes to see where uninitialised values come from
==7== For lists of detected and suppressed errors, rerun with: -s
==7== ERROR SUMMARY: 4824 errors from 4209 contexts (suppressed: 0 from 0)
"""
CRASH = """\
==7== Process terminating with default action of signal 11 (SIGSEGV)
==7==  Access not within mapped region at address 0x0
==7==    at 0x4850F1C: ??? (in /usr/lib/libfoo.so)
==7== 
"""
CLEAN = PREAMBLE + INTERPRETER_ERROR + INTERPRETER_LEAK + SUMMARY

# Each row: the log, the exit status, a line the report must print.
LOGS = [
    (CLEAN, 0, "valgrind: 0 reports with a frame in the module; elsewhere 1 error reports "
               "and 1 definitely lost records (definitely lost: 944 bytes in 6 blocks)"),
    (PREAMBLE + MODULE_ERROR + INTERPRETER_LEAK + SUMMARY, 1, "==7== Invalid read of size 8"),
    (PREAMBLE + MODULE_LEAK + SUMMARY, 1,
     "==7== 920 (280 direct, 640 indirect) bytes in 5 blocks are definitely lost in loss "
     "record 4,098 of 4,781"),
    (PREAMBLE + INTERPRETER_ERROR, 1, "valgrind: no leak summary in the log; did the run finish?"),
    # Lines that are neither in a report nor known messages fail the check.
    (PREAMBLE + CRASH + SUMMARY, 1, "valgrind: line 7 is no report and no known message: "
                                    "==7== Process terminating with default action of signal "
                                    "11 (SIGSEGV)"),
    (CLEAN.replace("==7== Parent PID: 6\n", "==7== Parent PID: 6\n--7-- WARNING: unhandled "
                   "amd64-linux syscall: 435\n"), 1,
     "valgrind: line 6 is no report and no known message: --7-- WARNING: unhandled "
     "amd64-linux syscall: 435"),
]


@pytest.mark.parametrize("log,status,line", LOGS, ids=[
    "interpreter only", "module error", "module leak", "no summary", "crash",
    "unknown line"])
def test_the_report_fails_on_the_module_and_on_what_it_cannot_read(
        report, tmp_path, capsys, log, status, line):
    path = tmp_path / "valgrind.log"
    path.write_text(log, encoding="utf-8")
    assert report.main(str(path)) == status
    assert line in capsys.readouterr().out.splitlines()


def test_every_line_of_a_clean_log_is_read(report):
    reports, unrecognised = report.read_log(CLEAN.splitlines(keepends=True))
    assert [lines[0] for lines in reports] == [INTERPRETER_ERROR.splitlines(True)[0],
                                              INTERPRETER_LEAK.splitlines(True)[0]]
    assert unrecognised == []
