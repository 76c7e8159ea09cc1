"""Times privatesuffix over a whole column, in every form pslookup.columns takes,
beside the per-call loop and the data-frame libraries' own per-row maps.

Usage: columns_bench.py --corpus FILE [--names N] [--memory-names M] -o OUT.json

The column is the first N names of the corpus (repeated when it is shorter),
1,000,000 by default.  Each row is the best of several rounds of one call over
the whole column, in nanoseconds per name and names per second; the conversion
into the form (pa.array, pl.Series, bytes) is made before the clock starts.  Rows
whose library has no wheel for this interpreter are left out.  The memory row
answers M names (10,000,000 by default) read from the corpus as bytes, one
megabyte a call, in a fresh process, and reports its peak resident memory.
"""

import argparse
import gc
import json
import platform
import subprocess
import sys
import time
from pathlib import Path

import pslookup
from pslookup import columns

IS_PYPY = platform.python_implementation() == "PyPy"
ROUNDS = 5


def best(call, rounds=ROUNDS):
    """The best time of `rounds` calls, after one to warm up."""
    call()
    times = []
    for _ in range(rounds):
        gc.collect()
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def rows(names):
    """(path, callable) for each path this interpreter can take."""
    lines = "".join(name + "\n" for name in names).encode("utf-8")
    found = [
        ("per-call loop: list(map(pslookup.privatesuffix, names))",
         lambda: list(map(pslookup.privatesuffix, names))),
        ("columns, list of str", lambda: columns.privatesuffix(names)),
        ("columns, list of str, 2 threads", lambda: columns.privatesuffix(names, threads=2)),
        ("columns, bytes lines", lambda: columns.privatesuffix(lines)),
        ("columns, bytes lines, 2 threads", lambda: columns.privatesuffix(lines, threads=2)),
    ]
    try:
        import pyarrow as pa
    except ImportError:
        pa = None
    if pa is not None:
        column = pa.array(names, pa.string())
        found += [
            ("columns, pyarrow string array", lambda: pa.array(columns.privatesuffix(column))),
            ("columns, pyarrow string array, 2 threads",
             lambda: pa.array(columns.privatesuffix(column, threads=2))),
            ("pyarrow: to_pylist, per-call map, pa.array",
             lambda: pa.array(list(map(pslookup.privatesuffix, column.to_pylist())))),
        ]
    try:
        import polars as pl
    except ImportError:
        pl = None
    if pl is not None:
        series = pl.Series("host", names)
        found += [
            ("columns, polars Series", lambda: pl.Series(columns.privatesuffix(series))),
            ("polars map_elements", lambda: series.map_elements(
                pslookup.privatesuffix, return_dtype=pl.String)),
        ]
    try:
        import pandas as pd
    except ImportError:
        pd = None
    if pd is not None:
        objects = pd.Series(names)
        found.append(("pandas Series.map", lambda: objects.map(pslookup.privatesuffix)))
        if pa is not None:
            arrow_series = pd.Series(names, dtype=pd.ArrowDtype(pa.string()))
            found.append(("columns, pandas ArrowDtype series",
                          lambda: pd.Series(pa.chunked_array(columns.privatesuffix(arrow_series)),
                                            dtype=pd.ArrowDtype(pa.string()))))
    return found


# The peak comes from /proc (VmHWM), which starts afresh at exec: getrusage's
# ru_maxrss would keep the peak of the parent that forked the child.
MEMORY_CHILD = """
import sys
from pslookup import columns
corpus, total = sys.argv[1], int(sys.argv[2])
answered = 0
while answered < total:
    with open(corpus, "rb") as source:
        while answered < total:
            block = source.read(1 << 20)
            if not block:
                break
            block += source.readline()
            columns.privatesuffix(block)
            answered += block.count(b"\\n")
with open("/proc/self/status") as status:
    print([line.split()[1] for line in status if line.startswith("VmHWM:")][0])
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--names", type=int, default=1_000_000)
    parser.add_argument("--memory-names", type=int, default=10_000_000)
    parser.add_argument("-o", "--output", required=True)
    arguments = parser.parse_args()

    corpus = Path(arguments.corpus).read_text(encoding="utf-8").splitlines()
    names = (corpus * (arguments.names // len(corpus) + 1))[:arguments.names]
    results = []
    for label, call in rows(names):
        seconds = best(call)
        results.append({"path": label, "ns_per_name": seconds / len(names) * 1e9,
                        "names_per_second": len(names) / seconds})
        print("%-55s %8.1f ns per name" % (label, results[-1]["ns_per_name"]), flush=True)
    peak = subprocess.run([sys.executable, "-c", MEMORY_CHILD, arguments.corpus,
                           str(arguments.memory_names)], check=True, capture_output=True,
                          text=True).stdout
    memory = {"names": arguments.memory_names, "peak_rss_mb": int(peak) / 1024}
    print("bytes lines over %d names: peak RSS %.0f MB" % (memory["names"], memory["peak_rss_mb"]))
    Path(arguments.output).write_text(json.dumps({
        "interpreter": "%s %s" % (platform.python_implementation(), platform.python_version()),
        "names": len(names), "rows": results, "memory": memory}, indent=1))


if __name__ == "__main__":
    main()
