"""Times privatesuffix over a whole column, in every form pslookup.columns takes,
beside the per-call loop and the data-frame libraries' own per-row maps.

Usage: columns_bench.py --corpus FILE [--names N] [--memory-names M] [--list FILE] -o OUT.json
       columns_bench.py --corpus FILE --list FILE --only-lists [--names N]
       columns_bench.py --report OUT.json ... --core CORE.json [--markdown FILE]

The column is the first N names of the corpus (repeated when it is shorter),
1,000,000 by default.  Each row is the best of several rounds of one call over
the whole column: CPU time per name (which a shared machine disturbs least) and
wall-clock time per name, and names per second of CPU time; for the rows with
threads only the wall-clock time tells the speed-up.  The conversion into the
form (pa.array, pl.Series, bytes) is made before the clock starts.  Rows whose
library has no wheel for this interpreter are left out.  The memory row
answers M names (10,000,000 by default) read from the corpus as bytes, one
megabyte a call, in a fresh process, and reports its peak resident memory.

With --list, each column form is also timed with a list read at run time from
that file (psl=PublicSuffixList(FILE)) beside the compiled-in module;
--only-lists times those pairs alone and prints their ratios, writing nothing.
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
    """The best CPU time and the best wall-clock time of `rounds` calls, after one to
    warm up."""
    call()
    cpu, wall = [], []
    for _ in range(rounds):
        gc.collect()
        start, start_cpu = time.perf_counter(), time.process_time()
        call()
        cpu.append(time.process_time() - start_cpu)
        wall.append(time.perf_counter() - start)
    return min(cpu), min(wall)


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
    found += whole_answer_rows(names, pa)
    return found


def list_pairs(names, list_path):
    """(form, compiled-in callable, run-time list callable) for privatesuffix over the
    names in each column form this interpreter has, the list read from `list_path`."""
    run_time_list = pslookup.PublicSuffixList(list_path)
    lines = "".join(name + "\n" for name in names).encode("utf-8")
    pairs = [
        ("list of str", lambda: columns.privatesuffix(names),
         lambda: columns.privatesuffix(names, psl=run_time_list)),
        ("bytes lines", lambda: columns.privatesuffix(lines),
         lambda: columns.privatesuffix(lines, psl=run_time_list)),
    ]
    try:
        import pyarrow as pa
    except ImportError:
        return pairs
    column = pa.array(names, pa.string())
    pairs.append(("pyarrow string array", lambda: pa.array(columns.privatesuffix(column)),
                  lambda: pa.array(columns.privatesuffix(column, psl=run_time_list))))
    return pairs


def whole_answer_rows(names, pa):
    """(path, callable) for nameparts over the names, and urlhost over the names made
    into URLs of the kind logs hold (make_corpus.url_of): each beside its per-call loop."""
    import random

    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import make_corpus

    rng = random.Random(5)
    urls = [make_corpus.url_of(name, rng) for name in names]
    found = [
        ("per-call loop: list(map(pslookup.nameparts, names))",
         lambda: list(map(pslookup.nameparts, names))),
        ("columns nameparts, list of str", lambda: columns.nameparts(names)),
        ("per-call loop: list(map(pslookup.urlhost, urls))",
         lambda: list(map(pslookup.urlhost, urls))),
        ("columns urlhost, list of str", lambda: columns.urlhost(urls)),
    ]
    if pa is not None:
        column = pa.array(names, pa.string())
        url_column = pa.array(urls, pa.string())
        host_column = pa.array(columns.urlhost(url_column)).field("host")
        found += [
            ("columns nameparts, pyarrow string array (struct column)",
             lambda: pa.array(columns.nameparts(column))),
            ("columns nameparts, pyarrow string array, 2 threads",
             lambda: pa.array(columns.nameparts(column, threads=2))),
            ("columns urlhost, pyarrow string array of URLs (struct column)",
             lambda: pa.array(columns.urlhost(url_column))),
            ("columns urlhost, pyarrow string array of URLs, 2 threads",
             lambda: pa.array(columns.urlhost(url_column, threads=2))),
            ("columns privatesuffix, pyarrow string array of the URLs' hosts",
             lambda: pa.array(columns.privatesuffix(host_column))),
            ("columns privatesuffix of URLs (url=True), pyarrow string array",
             lambda: pa.array(columns.privatesuffix(url_column, url=True))),
        ]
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


BEGIN = "<!-- columns figures begin -->"
END = "<!-- columns figures end -->"


def report(paths, core_path, markdown):
    """The table of every run, with the core's privatesuffix per name beside it."""
    core = json.loads(Path(core_path).read_text())
    core_ns = [b for b in core["benchmarks"] if b["name"].startswith("op_privatesuffix")
               and b.get("aggregate_name", "median") == "median"][0]["time_per_name"] * 1e9
    lines = ["Core `op_privatesuffix`: %.0f ns per name (CPU)." % core_ns, "",
             "| interpreter | path | ns per name, CPU | ns per name, wall | names per second (CPU) "
             "| CPU ÷ core |", "|---|---|---:|---:|---:|---:|"]
    memory_lines = []
    for path in paths:
        run = json.loads(Path(path).read_text())
        for row in run["rows"]:
            lines.append("| %s | %s | %.0f | %.0f | %.2f M | %.2f |" % (
                run["interpreter"], row["path"], row["cpu_ns_per_name"], row["ns_per_name"],
                1e3 / row["cpu_ns_per_name"], row["cpu_ns_per_name"] / core_ns))
        memory_lines.append("%s, bytes lines over %d names, 1 MB a call: peak RSS %.0f MB." % (
            run["interpreter"], run["memory"]["names"], run["memory"]["peak_rss_mb"]))
    text = "\n".join(lines + [""] + memory_lines) + "\n"
    print(text)
    if markdown:
        document = Path(markdown).read_text(encoding="utf-8")
        start, end = document.index(BEGIN) + len(BEGIN), document.index(END)
        Path(markdown).write_text(document[:start] + "\n" + text + document[end:], encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--report", nargs="+")
    parser.add_argument("--core")
    parser.add_argument("--markdown")
    parser.add_argument("--corpus")
    parser.add_argument("--names", type=int, default=1_000_000)
    parser.add_argument("--memory-names", type=int, default=10_000_000)
    parser.add_argument("-o", "--output")
    parser.add_argument("--list", help="also time each form with a list read at run time from this file")
    parser.add_argument("--only-lists", action="store_true",
                        help="only the pairs of compiled-in and run-time list rows (needs --list)")
    arguments = parser.parse_args()
    if arguments.report:
        report(arguments.report, arguments.core, arguments.markdown)
        return

    corpus = Path(arguments.corpus).read_text(encoding="utf-8").splitlines()
    names = (corpus * (arguments.names // len(corpus) + 1))[:arguments.names]
    pairs = list_pairs(names, arguments.list) if arguments.list else []
    if arguments.only_lists:
        if not pairs:
            parser.error("--only-lists needs --list")
        print("%-25s %14s %14s %7s" % ("privatesuffix over", "module ns/name", "list ns/name", "ratio"))
        for form, compiled, listed in pairs:
            module_cpu, _ = best(compiled)
            list_cpu, _ = best(listed)
            print("%-25s %14.1f %14.1f %7.3f" % (form, module_cpu / len(names) * 1e9, list_cpu / len(names) * 1e9,
                                                 list_cpu / module_cpu), flush=True)
        return
    all_rows = rows(names) + [("columns, %s, run-time list" % form, listed) for form, _, listed in pairs]
    results = []
    for label, call in all_rows:
        cpu, wall = best(call)
        results.append({"path": label, "cpu_ns_per_name": cpu / len(names) * 1e9,
                        "ns_per_name": wall / len(names) * 1e9})
        print("%-55s %8.1f ns per name CPU, %8.1f wall" % (
            label, results[-1]["cpu_ns_per_name"], results[-1]["ns_per_name"]), flush=True)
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
