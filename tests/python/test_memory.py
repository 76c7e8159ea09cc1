"""The memory of long non-ASCII answers comes back.

On PyPy a str made with PyUnicode_FromStringAndSize from such a text kept about
300 bytes per call for good, however often the collector ran; the answers are
now made with PyUnicode_New and filled in place.  Without explicit collections
PyPy lets its heap grow for hundreds of thousands of calls before it levels off,
at a height and after a number of calls that differ from machine to machine, so
resident memory is read here after a full collection that follows every batch
of calls: it then stays flat from the first batches on for memory that comes
back, and grows by every batch for memory that never does.  Each run is a fresh
process."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import IS_PYPY

ROOT = Path(__file__).resolve().parents[2]

SCRIPT = r"""
import gc
import sys
sys.path[:0] = {path!r}
import pslookup
from pslookup import _lookup
{imports}

def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096

name = "\u0130" * 70 + ".example.com"
answer = "i\u0307" * 70 + ".example.com"  # what subdomain(name, 1) answers
call = lambda: {call}

def run(batches):
    for _ in range(batches):
        for _ in range({batch}):
            call()
        gc.collect()

run({settling})
first = resident()
run({measured})
print(first, resident())
"""

BATCH = 10_000
SETTLING_BATCHES = 3
MEASURED_BATCHES = 15
# The growth that fails the test: far below the ~300 bytes per call of a str that
# never comes back, far above the noise of memory that does (0 to 3 bytes).
LIMIT_BYTES_PER_CALL = 60


def growth_per_call(call, path=()):
    """The growth of resident memory per call of `call`, in a fresh interpreter, over
    MEASURED_BATCHES batches after SETTLING_BATCHES, with a full collection after
    each; `path` goes before sys.path."""
    script = SCRIPT.format(path=list(map(str, path)), imports="import _floor" if path else "", call=call,
                           batch=BATCH, settling=SETTLING_BATCHES, measured=MEASURED_BATCHES)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    first, last = map(int, done.stdout.split())
    return (last - first) / (MEASURED_BATCHES * BATCH)


@pytest.fixture(scope="module")
def floor(tmp_path_factory):
    """A folder holding bench/floor built for this interpreter: its str_by_utf8 makes a
    str the old way, with PyUnicode_FromStringAndSize."""
    if shutil.which(os.environ.get("CXX", "g++")) is None:
        pytest.skip("no C++ compiler to build bench/floor with")
    directory = tmp_path_factory.mktemp("floor")
    subprocess.run([sys.executable, str(ROOT / "bench" / "floor" / "build.py"), str(directory)],
                   check=True, stdout=subprocess.DEVNULL, timeout=300)
    return directory


pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")


@pytest.mark.parametrize("call", [
    "_lookup.subdomain(name, 1)",
    "_lookup.subdomain(name, 1, keep_case=True)",
    "pslookup.subdomain(name, 1)",  # through cffi on PyPy
])
def test_long_non_ascii_answers_come_back(call):
    assert growth_per_call(call) < LIMIT_BYTES_PER_CALL


def test_the_check_fails_the_old_way_on_pypy(floor):
    # The same answer made with PyUnicode_FromStringAndSize: on PyPy its memory never
    # comes back, on CPython it does.
    growth = growth_per_call("_floor.str_by_utf8(answer)", [floor])
    if IS_PYPY:
        assert growth > LIMIT_BYTES_PER_CALL, "the old way no longer grows on this PyPy"
    else:
        assert growth < LIMIT_BYTES_PER_CALL
