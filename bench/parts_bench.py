"""Times nameparts against privatesuffix, and urlhost against urllib.parse, per call,
over the benchmark corpus, in one run of one interpreter.

Usage: parts_bench.py --list FILE [--count N] [--instructions] [-o OUT.json]

Rows, each over the corpus names (bench/make_corpus.py, seed 5) or over the same
names made into URLs (make_corpus.url_of, seed 7), timed as python_bench.py times
its rows (best of several rounds, the loop's own cost included):

  privatesuffix           the one-answer call, the reference of the first ratio
  nameparts               every part and the section, from one walk
  three calls             publicsuffix, privatesuffix and privateparts of each name
                          (what nameparts replaces; the functions taken from a tuple)
  urlsplit().hostname     urllib's host, the reference of the second ratio
  urlhost                 our host (and whether it is an address)
  ada_url.parse_url()     the hostname from ada's own Python package (cffi), where it
                          has a wheel: the same parser without our native call

It also counts the URLs on which urllib gives another host (both lower-cased):
those with U-labels, which urlhost gives as A-labels.

With --instructions the figures are instructions per call instead, counted by
valgrind's callgrind (the difference between a run of three passes over the
inputs and a run of one, halved): figures that repeat on a loaded machine where
times do not.  Use a smaller --count then (2000 takes a few minutes).
"""

import argparse
import gc
import json
import os
import platform
import random
import subprocess
import sys
from pathlib import Path
from urllib.parse import urlsplit

sys.path.insert(0, str(Path(__file__).parent))
import make_corpus  # noqa: E402
from python_bench import make_loop, time_per_call  # noqa: E402

import pslookup  # noqa: E402


def corpus(list_path, count):
    generator = make_corpus.Corpus(make_corpus.read_rules(list_path), random.Random(5))
    names = [generator.name() for _ in range(count)]
    rng = random.Random(7)
    urls = [make_corpus.url_of(name, rng) for name in names]
    return names, urls


def urllib_host(url):
    """urllib's host of a URL, reading a text without a scheme as what follows //."""
    return urlsplit(url if "://" in url or url.startswith("//") else "//" + url).hostname


try:
    import ada_url
except ImportError:  # no wheel for this interpreter
    ada_url = None


def ada_host(url):
    """The hostname that ada's own Python package reads, a text without a scheme
    read as what follows http://; None where it finds none."""
    try:
        return ada_url.parse_url(url if "://" in url else "http://" + url.lstrip("/"),
                                 attributes=("hostname",))["hostname"]
    except ValueError:
        return None


def rows_of(names, urls):
    """(label, function, call text, inputs) of each row."""
    three = (pslookup.publicsuffix, pslookup.privatesuffix, pslookup.privateparts)
    rows = [
        ("privatesuffix", pslookup.privatesuffix, "f(name)", names),
        ("nameparts", pslookup.nameparts, "f(name)", names),
        ("three calls", three, "f[0](name); f[1](name); f[2](name)", names),
        ("urlsplit().hostname", urllib_host, "f(name)", urls),
        ("urlhost", pslookup.urlhost, "f(name)", urls),
    ]
    if ada_url is not None:
        rows.append(("ada_url.parse_url()", ada_host, "f(name)", urls))
    return rows


def instructions_per_call(arguments, label):
    """Instructions per input of row `label`, from two callgrind runs."""
    def total(passes):
        completed = subprocess.run(  # with one string hash, so that runs repeat
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/stdout", sys.executable,
             __file__, "--list", arguments.list, "--count", str(arguments.count),
             "--run", label, "--passes", str(passes)],
            capture_output=True, text=True, check=True, env=dict(os.environ, PYTHONHASHSEED="0"))
        for line in completed.stdout.splitlines():
            if line.startswith("totals:"):
                return int(line.split()[1])
        raise RuntimeError("no totals from callgrind:\n" + completed.stderr)
    return (total(3) - total(1)) / 2 / arguments.count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", required=True)
    parser.add_argument("--count", type=int, default=20000)
    parser.add_argument("--instructions", action="store_true")
    parser.add_argument("--rows", nargs="+", metavar="LABEL", help="only these rows")
    parser.add_argument("--run", help=argparse.SUPPRESS)  # one row, untimed, for callgrind
    parser.add_argument("--passes", type=int, default=1, help=argparse.SUPPRESS)
    parser.add_argument("-o", "--output")
    arguments = parser.parse_args()
    names, urls = corpus(arguments.list, arguments.count)
    rows = [row for row in rows_of(names, urls) if not arguments.rows or row[0] in arguments.rows]

    if arguments.run:
        (call, function, inputs), = [(call, function, inputs)
                                     for label, function, call, inputs in rows
                                     if label == arguments.run]
        loop = make_loop(call)
        # What the set-up made stays out of the collector's way, so that its passes
        # over older objects do not blur the count; the calls' own objects count.
        gc.collect()
        getattr(gc, "freeze", lambda: None)()  # CPython only
        for _ in range(arguments.passes):
            loop(inputs, function, int)
        return

    differing = 0
    for url in urls:
        theirs = urllib_host(url)
        ours = pslookup.urlhost(url)
        if theirs and (ours is None or ours.text.lower() != theirs.lower()):
            differing += 1

    unit = "instructions" if arguments.instructions else "ns"
    figures = {}
    for label, function, call, inputs in rows:
        if arguments.instructions:
            figures[label] = instructions_per_call(arguments, label)
        else:
            figures[label] = time_per_call(call, function, inputs)
        print("{:24} {:8.0f} {}".format(label, figures[label], unit), flush=True)
    if len(figures) < 5:
        return
    result = {
        "interpreter": "{} {}".format(platform.python_implementation(), platform.python_version()),
        "names": len(names),
        "unit": unit + " per call",
        "per_call": figures,
        "nameparts_over_privatesuffix": figures["nameparts"] / figures["privatesuffix"],
        "urlhost_over_urlsplit_hostname": figures["urlhost"] / figures["urlsplit().hostname"],
        "urlhost_over_ada_url": figures["urlhost"] / figures.get("ada_url.parse_url()", float("nan")),
        "urls_with_other_hosts": differing,
    }
    print("nameparts / privatesuffix      {:.2f}".format(result["nameparts_over_privatesuffix"]))
    print("urlhost / urlsplit().hostname  {:.2f}".format(result["urlhost_over_urlsplit_hostname"]))
    print("urlhost / ada_url.parse_url()  {:.2f}".format(result["urlhost_over_ada_url"]))
    print("URLs with another host than urllib's: {}".format(differing))
    if arguments.output:
        Path(arguments.output).write_text(json.dumps(result, indent=2) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
