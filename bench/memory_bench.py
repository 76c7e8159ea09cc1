"""Resident memory of many calls in a row, per way of making result strings, under
the running interpreter.

Usage: memory_bench.py --corpus FILE --floor DIR -o OUT.json [--calls N] [--growth-calls N]

Each row runs in a fresh process: `calls` calls (10 million by default) of one
function over the corpus names in turn, then the peak resident set size of the
process (VmHWM, which starts afresh at exec).  The rows: pslookup's
privatesuffix, privateparts and is_public, and the floor's str_by_utf8
(PyUnicode_FromStringAndSize), str_by_new (PyUnicode_New filled in place) and
just_true (no string at all).

A second table follows one long answer through N and 4N calls (250,000 and a
million by default), each row twice in a fresh process: without gc.collect(),
where PyPy's heap grows to a plateau of its own choosing, and with a full
collection after every 10,000 calls, where what stays is memory that never comes
back: the growth between the two readings of that run, per call, is about
nothing for memory that does.  The answers: 70 x U+0130 lowered, plus
.example.com (152 bytes of UTF-8), the same length in ASCII, and the parts of the
first.
"""

import argparse
import json
import platform
import subprocess
import sys
from pathlib import Path

IS_PYPY = platform.python_implementation() == "PyPy"

CHILD = r"""
import sys
sys.path.insert(0, {floor!r})
import _floor, pslookup
function = {function}
names = open({corpus!r}, encoding="utf-8").read().split("\n")[:-1]
calls = {calls}
passes, rest = divmod(calls, len(names))
for _ in range(passes):
    for name in names:
        function(name)
for name in names[:rest]:
    function(name)
# The peak of this process's own memory: ru_maxrss would keep the size of the
# process that forked it, which exec does not start again.
with open("/proc/self/status") as status:
    print(next(line.split()[1] for line in status if line.startswith("VmHWM:")))
"""

GROWTH_CHILD = r"""
import gc, sys
sys.path.insert(0, {floor!r})
import _floor, pslookup
function = {function}
text = {text!r}
def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096
def run(count):
    for _ in range(count // {batch}):
        for _ in range({batch}):
            function(text)
        if {collect}:
            gc.collect()
run({calls})
first = resident()
run(3 * {calls})
print(first, resident())
"""
COLLECTION_BATCH = 10_000

PEAK_ROWS = [
    ("pslookup.privatesuffix", "pslookup.privatesuffix"),
    ("pslookup.privateparts", "pslookup.privateparts"),
    ("pslookup.is_public", "pslookup.is_public"),
    ("floor str_by_utf8 (PyUnicode_FromStringAndSize)", "_floor.str_by_utf8"),
    ("floor str_by_new (PyUnicode_New, filled in place)", "_floor.str_by_new"),
    ("floor just_true (no string)", "_floor.just_true"),
]

LONG_NAME = "\u0130" * 70 + ".example.com"
LONG_ANSWER = "i\u0307" * 70 + ".example.com"  # subdomain(LONG_NAME, 1)
ASCII_NAME = "a" * 140 + ".example.com"  # its own subdomain at depth 1
GROWTH_ROWS = [
    ("pslookup.subdomain(name, 1)", "lambda name: pslookup.subdomain(name, 1)", LONG_NAME),
    ("pslookup.subdomain(ascii_name, 1)", "lambda name: pslookup.subdomain(name, 1)", ASCII_NAME),
    ("pslookup.privateparts(name)", "pslookup.privateparts", LONG_NAME),
    ("floor str_by_utf8(answer)", "_floor.str_by_utf8", LONG_ANSWER),
    ("floor str_by_new(answer)", "_floor.str_by_new", LONG_ANSWER),
]


def run_child(source):
    done = subprocess.run([sys.executable, "-c", source], capture_output=True, text=True, timeout=3600)
    if done.returncode != 0:
        raise SystemExit("memory_bench: child failed:\n" + done.stderr)
    return done.stdout.split()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--calls", type=int, default=10_000_000)
    parser.add_argument("--growth-calls", type=int, default=250_000)
    arguments = parser.parse_args()
    if arguments.growth_calls % COLLECTION_BATCH:
        parser.error("--growth-calls must be a multiple of {}".format(COLLECTION_BATCH))

    peak = []
    for label, function in PEAK_ROWS:
        (kilobytes,) = run_child(CHILD.format(floor=arguments.floor, corpus=arguments.corpus,
                                              function=function, calls=arguments.calls))
        peak.append({"label": label, "peak_mb": int(kilobytes) / 1024})
        print("  %-52s peak RSS %7.1f MB" % (label, peak[-1]["peak_mb"]), flush=True)
    growth = []
    for label, function, text in GROWTH_ROWS:
        first, last, collected_first, collected_last = (
            int(reading) for collect in (False, True) for reading in run_child(GROWTH_CHILD.format(
                floor=arguments.floor, function=function, text=text, calls=arguments.growth_calls,
                batch=COLLECTION_BATCH, collect=collect)))
        per_call = (collected_last - collected_first) / (3 * arguments.growth_calls)
        growth.append({"label": label, "after_n_mb": first / 2**20, "after_4n_mb": last / 2**20,
                       "collected_after_n_mb": collected_first / 2**20,
                       "collected_after_4n_mb": collected_last / 2**20, "bytes_per_call": per_call})
        print("  %-40s %7.1f MB -> %7.1f MB; collected %7.1f MB -> %7.1f MB, %6.1f bytes per call" % (
            label, first / 2**20, last / 2**20, collected_first / 2**20, collected_last / 2**20, per_call),
            flush=True)
    result = {"interpreter": "PyPy" if IS_PYPY else "CPython", "calls": arguments.calls,
              "growth_calls": arguments.growth_calls, "collection_batch": COLLECTION_BATCH, "peak": peak,
              "growth": growth}
    Path(arguments.output).write_text(json.dumps(result, indent=1), encoding="utf-8")


if __name__ == "__main__":
    main()
