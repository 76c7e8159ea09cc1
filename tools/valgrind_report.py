#!/usr/bin/env python3
"""Reads a valgrind memcheck log of the Python tests and fails on what the module is to blame for.

Usage: python3 tools/valgrind_report.py LOG

The interpreter and the libraries the tests load make memcheck report things that have nothing
to do with the module: uninitialised values in CPython's garbage collector, reads in the dynamic
loader, a few blocks definitely lost by CPython's import machinery and by NumPy's start-up.  Those
are counted but do not fail the check.  It fails, with the reports shown, when any error report
or any definitely lost block has a frame of the extension module (pslookup's _lookup) in its
stack (the allocation stack, for a leak), when the log has no leak summary, and when the log
holds a line that is neither part of a report nor one of memcheck's known messages (a crash, a
kind of report this script does not know): such a line is shown with its line number, and the
check fails until someone has read it and taught the script what it is.
"""

import re
import sys

# The first line of a report: an error, or a leak record.  The report runs to the next blank
# '==PID==' line.
REPORT_START = re.compile(
    r"==\d+== (Invalid |Conditional jump |Use of uninitialised |Syscall param |Mismatched |"
    r"Source and destination overlap |Argument '.*' of function .* has a fishy value|"
    r"Jump to the invalid address |Illegal memory pool address|"
    r"[\d,]+ (\([^)]*\) )?bytes in [\d,]+ blocks are )")
# Lines of memcheck's own outside the reports: the preamble, the summaries and their hints.
KNOWN_LINE = re.compile(
    r"==\d+== ?($|Memcheck, a memory error detector$|Copyright \(C\) |Using Valgrind-|"
    r"Command: |Parent PID: |HEAP SUMMARY:$|    in use at exit: |  total heap usage: |"
    r"LEAK SUMMARY:$|   definitely lost: |   indirectly lost: |     possibly lost: |"
    r"   still reachable: |        suppressed: |"
    r"Reachable blocks \(those to which a pointer was found\) are not shown\.$|"
    r"To see them, rerun with: |All heap blocks were freed -- no leaks are possible$|"
    r"For lists of detected and suppressed errors, rerun with: -s$|"
    r"For counts of detected and suppressed errors, rerun with: -v$|"
    r"Use --track-origins=yes to see where uninitialised values come from$|"
    r"ERROR SUMMARY: |Warning: set address range perms: large range |"
    r"More than [\d,]+ (total )?errors detected)")
BLANK = re.compile(r"==\d+== ?$")
MODULE_FRAME = re.compile(r"_lookup\.|pslookup::")


def read_log(lines):
    """The reports of the log, each the list of its lines, and the unrecognised lines, each
    as (line number, line)."""
    reports, unrecognised = [], []
    current = None
    for number, line in enumerate(lines, 1):
        text = line.rstrip("\n")
        if current is not None:
            if BLANK.match(text):
                reports.append(current)
                current = None
            else:
                current.append(line)
        elif REPORT_START.match(text):
            current = [line]
        elif not KNOWN_LINE.match(text):
            unrecognised.append((number, line))
    if current is not None:
        reports.append(current)  # the log ends inside a report
    return reports, unrecognised


def main(path):
    with open(path, encoding="utf-8", errors="replace") as log:
        lines = log.readlines()
    every, unrecognised = read_log(lines)
    blamed = [report for report in every if any(MODULE_FRAME.search(line) for line in report)]
    leaks = [report for report in every if "definitely lost" in report[0]]
    summary = [line for line in lines if "definitely lost:" in line]
    for report in blamed:
        sys.stdout.write("".join(report) + "\n")
    print("valgrind: {} reports with a frame in the module; elsewhere {} error reports and {} "
          "definitely lost records ({})".format(
              len(blamed), len(every) - len(leaks) - sum(1 for r in blamed if r not in leaks),
              len(leaks) - sum(1 for r in blamed if r in leaks),
              summary[-1].split("== ", 1)[-1].strip() if summary else "no leak summary"))
    for number, line in unrecognised:
        print("valgrind: line {} is no report and no known message: {}".format(
            number, line.rstrip("\n")))
    if not summary:
        print("valgrind: no leak summary in the log; did the run finish?")
        return 1
    return 1 if blamed or unrecognised else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
