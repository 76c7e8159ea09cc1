#!/usr/bin/env python3
"""Reads a valgrind memcheck log of the Python tests and fails on what the module is to blame for.

Usage: python3 tools/valgrind_report.py LOG

The interpreter and the libraries the tests load make memcheck report things that have nothing
to do with the module: uninitialised values in CPython's garbage collector, reads in the dynamic
loader, a few blocks definitely lost by CPython's import machinery and by NumPy's start-up.  Those
are counted but do not fail the check.  It fails, with the reports shown, when any error report
or any definitely lost block has a frame of the extension module (pslookup's _lookup) in its
stack (the allocation stack, for a leak), and when the log has no leak summary.
"""

import re
import sys

REPORT_START = re.compile(r"^==\d+== (Invalid|Conditional|Use of uninitialised|Syscall param|"
                          r"Mismatched|Source and destination|Argument|[\d,]+ (\([^)]*\) )?bytes in)")
MODULE_FRAME = re.compile(r"_lookup\.|pslookup::")


def reports(lines):
    """Yields each report: its lines from the heading to the blank '==PID==' line."""
    current = None
    for line in lines:
        if REPORT_START.match(line):
            current = [line]
        elif current is not None:
            if re.match(r"^==\d+== ?$", line.rstrip("\n")):
                yield current
                current = None
            else:
                current.append(line)


def main(path):
    with open(path, encoding="utf-8", errors="replace") as log:
        lines = log.readlines()
    every = list(reports(lines))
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
    if not summary:
        print("valgrind: no leak summary in the log; did the run finish?")
        return 1
    return 1 if blamed else 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
