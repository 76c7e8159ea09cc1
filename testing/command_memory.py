"""The peak resident memory of one run of the pslookup command, for the tests and
bench/cli_bench.py.

A child's ru_maxrss (from wait4 or getrusage) also counts the memory of the
process it was forked from, which exec does not start again: a command started
from a test runner or a benchmark's driver larger than itself reports that
process's size.  The high-water mark of a process's own memory (VmHWM in
/proc/self/status) starts again at exec, so the command runs through a short
script that writes it on standard error when the command ends.
"""

import re

SCRIPT = r"""
import sys
from pslookup._cli import main
sys.argv[0] = "pslookup"
try:
    code = main()
finally:
    with open("/proc/self/status") as status:
        peak = next(line.split()[1] for line in status if line.startswith("VmHWM:"))
    sys.stderr.write("\npeak-kB {}\n".format(peak))
sys.exit(code)
"""

_PEAK = re.compile(rb"\npeak-kB (\d+)\n\Z")


def command(python, options):
    """The command line that runs `python -m pslookup OPTIONS` and reports its peak."""
    return [*python, "-c", SCRIPT, *options]


def peak_mb(stderr):
    """(peak resident memory in MB, the command's own standard error) from the
    standard error of a run of command()."""
    found = _PEAK.search(stderr)
    if found is None:
        raise ValueError("no peak memory in the command's standard error: {!r}".format(stderr[-200:]))
    return int(found.group(1)) / 1024, stderr[:found.start()]
