"""Resident memory levels off over many calls that return a long non-ASCII
answer.  On PyPy a str made with PyUnicode_FromStringAndSize from such a text
grew resident memory by about 300 bytes per call without bound; the answers are
now made with PyUnicode_New and filled in place, which levels off.  Each run is
a fresh process: memory after N calls and after 4N calls."""

import subprocess
import sys

import pytest

SCRIPT = r"""
import sys
from pslookup import _lookup

def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096

name = "\u0130" * 70 + ".example.com"
function = {call}
calls = {calls}
for _ in range(calls):
    function()
first = resident()
for _ in range(3 * calls):
    function()
print(first, resident())
"""

CALLS = 100_000
# The growth that fails the test: far below the ~300 bytes per call of a str that
# never levels off, far above the noise of a heap that has.
LIMIT_BYTES_PER_CALL = 60


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
@pytest.mark.parametrize("call", [
    "lambda: _lookup.subdomain(name, 1)",
    "lambda: _lookup.subdomain(name, 1, keep_case=True)",
])
def test_long_non_ascii_answers_level_off(call):
    done = subprocess.run([sys.executable, "-c", SCRIPT.format(call=call, calls=CALLS)],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    first, last = map(int, done.stdout.split())
    assert (last - first) / (3 * CALLS) < LIMIT_BYTES_PER_CALL, (first, last)
