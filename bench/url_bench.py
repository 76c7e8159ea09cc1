"""Times reading URLs, per call and per column: pslookup against urllib.parse,
ada's own Python package and ClickHouse's URL functions (chdb), in one run.

Usage: url_bench.py --list FILE [--urls N] [--calls M] [-o OUT.json]
       url_bench.py --report OUT.json ... [--markdown FILE]

Alone, from the checkout, after `make bench` has made .venv/bench-cpython:

    .venv/bench-cpython/bin/python bench/url_bench.py --list data/public_suffix_list.dat

The URLs are the corpus names (bench/make_corpus.py, seed 5) made into URLs of
the kind logs hold (make_corpus.url_of, seed 7): a scheme, // or nothing, some
user information and ports, a path, query or fragment.

Per call, over the first M URLs (20,000 by default), timed as python_bench.py
times its rows (best of several rounds, the loop's own cost included):

  urlsplit(url).hostname   urllib's host; a text without a scheme read after //
  ada_url.parse_url()      the hostname from ada's Python package (cffi)
  pslookup.urlhost         our host and whether it is an address

Per column, over N URLs (1,000,000 by default), CPU time per URL, best of 5
calls after one to warm up, one thread each:

  privatesuffix of the hosts      columns.privatesuffix over a pyarrow column of
                                  the URLs' hosts: the reference of the first ratio
  urlhost                         columns.urlhost over the pyarrow column of URLs
  privatesuffix, url=True         the owner of each URL from the URL column
  Parquet -> owner, pslookup      pyarrow reads the Parquet file of the URLs, then
                                  columns.privatesuffix(url=True)
  Parquet -> domain(), chdb       ClickHouse's domain() over the same file
  Parquet -> owner, chdb          cutToFirstSignificantSubdomainCustom with the
                                  same list file, over the same file

chdb runs in this process (max_threads=1) with the list given to it in a
configuration file; its rows are left out where chdb has no wheel, as ada's are.
"""

import argparse
import gc
import json
import platform
import random
import sys
import tempfile
import time
from pathlib import Path
from urllib.parse import urlsplit

sys.path.insert(0, str(Path(__file__).parent))
import make_corpus  # noqa: E402
from python_bench import time_per_call  # noqa: E402

import pslookup  # noqa: E402
from pslookup import columns  # noqa: E402

try:
    import ada_url
except ImportError:  # no wheel for this interpreter
    ada_url = None
try:
    import pyarrow as pa
    import pyarrow.parquet as pq
except ImportError:
    pa = pq = None
try:
    import chdb
except ImportError:
    chdb = None

ROUNDS = 5
# The name that chdb's configuration gives the list.
CHDB_LIST = "public_suffix_list"


def make_urls(list_path, count):
    generator = make_corpus.Corpus(make_corpus.read_rules(list_path), random.Random(5))
    rng = random.Random(7)
    return [make_corpus.url_of(generator.name(), rng) for _ in range(count)]


def urllib_host(url):
    """urllib's host of a URL, reading a text without a scheme as what follows //."""
    return urlsplit(url if "://" in url or url.startswith("//") else "//" + url).hostname


def ada_host(url):
    """The hostname that ada's Python package reads, a text without a scheme read
    as what follows http://; None where it finds none."""
    try:
        return ada_url.parse_url(url if "://" in url else "http://" + url.lstrip("/"),
                                 attributes=("hostname",))["hostname"]
    except ValueError:
        return None


def per_call(urls):
    """Nanoseconds per call of each per-call row."""
    rows = [("urlsplit(url).hostname", urllib_host), ("pslookup.urlhost", pslookup.urlhost)]
    if ada_url is not None:
        rows.insert(1, ("ada_url.parse_url()", ada_host))
    figures = {}
    for label, function in rows:
        figures[label] = time_per_call("f(name)", function, urls)
        print("per call  {:40} {:8.0f} ns".format(label, figures[label]), flush=True)
    return figures


def cpu_per_row(call, rows):
    """The best CPU nanoseconds per row of `call`, and the wall-clock ones of that round."""
    call()
    best = (float("inf"), float("inf"))
    for _ in range(ROUNDS):
        gc.collect()
        start, start_cpu = time.perf_counter(), time.process_time()
        call()
        cpu, wall = time.process_time() - start_cpu, time.perf_counter() - start
        best = min(best, (cpu, wall))
    return best[0] / rows * 1e9, best[1] / rows * 1e9


def chdb_connection(list_path, directory):
    """A chdb connection that knows `list_path` as CHDB_LIST."""
    config = Path(directory) / "config.xml"
    list_path = Path(list_path).resolve()
    config.write_text(
        "<clickhouse>\n  <top_level_domains_path>{}/</top_level_domains_path>\n"
        "  <top_level_domains_lists><{name}>{}</{name}></top_level_domains_lists>\n</clickhouse>\n".format(
            list_path.parent, list_path.name, name=CHDB_LIST), encoding="utf-8")
    return chdb.connect(":memory:?config-file={}".format(config))


def per_column(urls, list_path, directory):
    """(label, CPU ns per URL, wall ns per URL) of each per-column row."""
    url_column = pa.array(urls, pa.string())
    host_column = pa.array(columns.urlhost(url_column)).field("host")
    parquet = Path(directory) / "urls.parquet"
    pq.write_table(pa.table({"url": url_column}), parquet)
    rows = [
        ("privatesuffix of the hosts", lambda: pa.array(columns.privatesuffix(host_column))),
        ("urlhost", lambda: pa.array(columns.urlhost(url_column))),
        ("privatesuffix, url=True", lambda: pa.array(columns.privatesuffix(url_column, url=True))),
        ("Parquet -> owner, pslookup", lambda: pa.array(columns.privatesuffix(
            pq.read_table(parquet, use_threads=False).column("url").combine_chunks(), url=True))),
    ]
    if chdb is not None:
        connection = chdb_connection(list_path, directory)
        source = "FROM file('{}', Parquet) SETTINGS max_threads = 1".format(parquet)
        for label, expression in [
                ("Parquet -> domain(), chdb", "domain(url)"),
                ("Parquet -> owner, chdb",
                 "cutToFirstSignificantSubdomainCustom(url, '{}')".format(CHDB_LIST))]:
            query = "SELECT {} AS answer {}".format(expression, source)
            rows.append((label, lambda query=query: connection.query(query, "Arrow")))
    found = []
    for label, call in rows:
        cpu, wall = cpu_per_row(call, len(urls))
        found.append({"path": label, "cpu_ns_per_url": cpu, "ns_per_url": wall})
        print("column    {:40} {:8.0f} ns CPU {:8.0f} ns wall".format(label, cpu, wall), flush=True)
    return found


def ratios(result):
    """The ratios that the targets name, from one run's figures."""
    calls = result["per_call"]
    column = {row["path"]: row["cpu_ns_per_url"] for row in result["per_column"]}
    found = {"urlhost / urlsplit().hostname, per call":
             calls["pslookup.urlhost"] / calls["urlsplit(url).hostname"]}
    if "ada_url.parse_url()" in calls:
        found["urlhost / ada_url.parse_url(), per call"] = (
            calls["pslookup.urlhost"] / calls["ada_url.parse_url()"])
    if column:
        found["columns.urlhost / columns.privatesuffix of the hosts"] = (
            column["urlhost"] / column["privatesuffix of the hosts"])
    if "Parquet -> owner, chdb" in column:
        found["Parquet -> owner: pslookup / chdb"] = (
            column["Parquet -> owner, pslookup"] / column["Parquet -> owner, chdb"])
    return found


BEGIN = "<!-- url figures begin -->"
END = "<!-- url figures end -->"


def report(paths, markdown):
    """The table of every run, and the ratios, into the section between BEGIN and END."""
    lines = ["| interpreter | row | ns per URL | ns per URL, wall |", "|---|---|---:|---:|"]
    ratio_lines = []
    for path in paths:
        run = json.loads(Path(path).read_text(encoding="utf-8"))
        for label, ns in run["per_call"].items():
            lines.append("| {} | per call: {} | {:.0f} | – |".format(run["interpreter"], label, ns))
        for row in run["per_column"]:
            lines.append("| {} | column: {} | {:.0f} | {:.0f} |".format(
                run["interpreter"], row["path"], row["cpu_ns_per_url"], row["ns_per_url"]))
        for label, value in ratios(run).items():
            ratio_lines.append("- {}, {}: {:.2f}".format(run["interpreter"], label, value))
    text = "\n".join(lines + [""] + ratio_lines) + "\n"
    print(text)
    if markdown:
        document = Path(markdown).read_text(encoding="utf-8")
        start, end = document.index(BEGIN) + len(BEGIN), document.index(END)
        Path(markdown).write_text(document[:start] + "\n" + text + document[end:], encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list")
    parser.add_argument("--urls", type=int, default=1_000_000)
    parser.add_argument("--calls", type=int, default=20_000)
    parser.add_argument("--report", nargs="+")
    parser.add_argument("--markdown")
    parser.add_argument("-o", "--output")
    arguments = parser.parse_args()
    if arguments.report:
        report(arguments.report, arguments.markdown)
        return
    if not arguments.list:
        parser.error("--list is needed to make the URLs")
    urls = make_urls(arguments.list, max(arguments.urls, arguments.calls))
    result = {
        "interpreter": "{} {}".format(platform.python_implementation(), platform.python_version()),
        "urls": arguments.urls, "calls": arguments.calls,
        "per_call": per_call(urls[:arguments.calls]), "per_column": [],
    }
    if pa is None:
        print("no pyarrow here: the column rows are left out")
    else:
        with tempfile.TemporaryDirectory() as directory:
            result["per_column"] = per_column(urls[:arguments.urls], arguments.list, directory)
    if chdb is None:
        print("no chdb here: its rows are left out")
    for label, value in ratios(result).items():
        print("{:55} {:.2f}".format(label, value))
    if arguments.output:
        Path(arguments.output).write_text(json.dumps(result, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
