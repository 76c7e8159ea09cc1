"""Times pslookup's six functions per call from Python, next to the call floor and
the peers that install for this interpreter, over the benchmark corpus.  On PyPy,
where the package's functions answer through cffi, the rows "module" time
pslookup._lookup's own functions, which go through the C API emulation.

Usage: python_bench.py --corpus FILE --list FILE --floor DIR -o OUT.json
                       [--map-names N] [--map-rounds R] [--only-map]
       python_bench.py --corpus FILE --list FILE --only-lists

--only-lists runs the rows of a list read at run time alone (no floor, peers or
map rows needed): each call of the compiled-in module beside the same method of a
PublicSuffixList read from the same file, their ratio, and the median time to
build that list, and writes nothing; its times are CPU times (which other work on
a shared machine touches less than wall-clock time).

Each row runs one callable over every corpus name in a plain for loop of its
own (a separate code object, so PyPy's JIT traces each loop by itself), after
warm-up passes; the figure is the best of several rounds, divided by the number
of names.  The loop's own cost is in every row, floor included; the row "empty
loop" shows it.  Import-plus-first-answer times are taken in fresh processes.

The map rows take the private suffix the way a new user would over a file of
names: N names (the corpus repeated) read from a file with splitlines(), so each
is a fresh str, then `list(map(f, names))`; the file is read again before each
pass, outside the timing; the figure is the process's CPU time (which other work
on a shared machine touches less than wall-clock time), best of R passes after
one warm-up pass.
"""

import argparse
import gc
import json
import os
import platform
import statistics
import subprocess
import sys
import time
from pathlib import Path

IS_PYPY = platform.python_implementation() == "PyPy"
WARMUP_PASSES = 6 if IS_PYPY else 2
ROUNDS = 9

LOOP_TEMPLATE = """
def loop(names, f, clock):
    start = clock()
    for name in names:
        {call}
    return clock() - start
"""


def make_loop(call):
    namespace = {}
    exec(compile(LOOP_TEMPLATE.format(call=call), "<loop %s>" % call, "exec"), namespace)
    return namespace["loop"]


def time_per_call(call, function, names, clock=time.perf_counter_ns):
    """Best-of-rounds nanoseconds per name for `call` (source text using f and name),
    by `clock`."""
    loop = make_loop(call)
    gc.collect()  # every row starts from the same collected heap
    for _ in range(WARMUP_PASSES):
        loop(names, function, clock)
    best = min(loop(names, function, clock) for _ in range(ROUNDS))
    return best / len(names)


# (row label, function name, call text); `f` is the function, `name` the domain.
OUR_CALLS = [
    ("publicsuffix", "publicsuffix", "f(name)"),
    ("privatesuffix", "privatesuffix", "f(name)"),
    ("is_public", "is_public", "f(name)"),
    ("is_private", "is_private", "f(name)"),
    ("privateparts", "privateparts", "f(name)"),
    ("subdomain", "subdomain", "f(name, 1)"),
    ("privatesuffix, keep_case=True", "privatesuffix", "f(name, keep_case=True)"),
]

# Building a PublicSuffixList from the benchmark's list file: this many builds,
# whose median is the figure.
LIST_BUILDS = 21

# The same calls with a freshly made str per call, as lines read from a file give
# them: `name` is the UTF-8 bytes of the corpus line and each call decodes it.
# The row "decode only" is that loop without a call.
FRESH_CALLS = [
    ("publicsuffix", "publicsuffix", "f(name.decode())"),
    ("privatesuffix", "privatesuffix", "f(name.decode())"),
    ("is_public", "is_public", "f(name.decode())"),
    ("privateparts", "privateparts", "f(name.decode())"),
]

# One step of a call at a time, on the floor (bench/floor/floor.cpp): making the
# result str each way, reading the argument each way, and a call that does
# neither; each with the same str objects every pass and with fresh ones.
FLOOR_STEPS = [
    ("str_by_utf8 (PyUnicode_FromStringAndSize)", "str_by_utf8"),
    ("str_by_new (PyUnicode_New, filled in place)", "str_by_new"),
    ("read_utf8 (PyUnicode_AsUTF8AndSize)", "read_utf8"),
    ("read_ascii_data (PyUnicode_DATA of an ASCII str)", "read_ascii_data"),
    ("just_true (reads nothing)", "just_true"),
]


def peers_here(list_path):
    """Each peer that imports here, made to read `list_path`: tldextract as (extractor, the name of
    its registrable-domain attribute), publicsuffix2 and pydomainextractor as their lookup objects."""
    peers = {}
    try:
        import tldextract
    except ImportError:
        pass
    else:
        extract = make_tldextract(tldextract, list_path)
        top = "top_domain_under_public_suffix"
        peers["tldextract"] = extract, top if hasattr(extract("a.example.com"), top) else "registered_domain"
    try:
        import publicsuffix2
    except ImportError:
        pass
    else:
        peers["publicsuffix2"] = publicsuffix2.PublicSuffixList(psl_file=list_path)
    try:
        import pydomainextractor
    except ImportError:
        pass
    else:
        peers["pydomainextractor"] = pydomainextractor.DomainExtractor(
            Path(list_path).read_text(encoding="utf-8"))
    return peers


def peer_rows(peers, names):
    """(label, function, call, names) for each peer of `peers`."""
    rows = []
    if "tldextract" in peers:
        extract, registrable = peers["tldextract"]
        rows.append(("tldextract: suffix", extract, "f(name).suffix", names))
        rows.append(("tldextract: %s" % registrable, extract, "f(name).%s" % registrable, names))
    if "publicsuffix2" in peers:
        psl = peers["publicsuffix2"]
        rows.append(("publicsuffix2: get_tld", psl.get_tld, "f(name)", names))
        rows.append(("publicsuffix2: get_sld", psl.get_sld, "f(name)", names))
    if "pydomainextractor" in peers:
        # It takes lower-case names only and rejects invalid ones with ValueError.
        lowered = [name.lower() for name in names]
        rows.append(("pydomainextractor: extract (lower-cased input)", peers["pydomainextractor"].extract,
                     "try:\n            f(name)\n        except ValueError:\n            pass",
                     lowered))
    return rows


def map_rows(peers):
    """(label, one-argument function giving the private suffix) for pslookup and each peer of `peers`."""
    import pslookup
    rows = [("pslookup.privatesuffix", pslookup.privatesuffix)]
    if "tldextract" in peers:
        extract, registrable = peers["tldextract"]
        rows.append(("tldextract: extract(name).%s" % registrable,
                     eval("lambda name: extract(name).%s" % registrable, {"extract": extract})))
    if "publicsuffix2" in peers:
        rows.append(("publicsuffix2: get_sld", peers["publicsuffix2"].get_sld))
    if "pydomainextractor" in peers:
        extract_parts = peers["pydomainextractor"].extract

        def extract_lowered(name):
            try:
                return extract_parts(name.lower())
            except ValueError:
                return None
        rows.append(("pydomainextractor: extract(name.lower()), ValueError caught", extract_lowered))
    return rows


def time_map(function, path, rounds):
    """Best-of-rounds CPU nanoseconds per name of list(map(function, names)), names read afresh from `path`."""
    best = None
    for index in range(1 + rounds):
        with open(path, encoding="utf-8") as lines:
            names = lines.read().splitlines()
        gc.collect()
        start = time.process_time_ns()
        list(map(function, names))
        elapsed = time.process_time_ns() - start
        if index:
            best = elapsed if best is None else min(best, elapsed)
        count = len(names)
        del names
    return best / count


def map_result(corpus_names, peers, count, rounds, directory):
    path = Path(directory) / ("map-names-%d.txt" % os.getpid())
    path.write_text("".join(corpus_names[i % len(corpus_names)] + "\n" for i in range(count)), encoding="utf-8")
    rows = []
    for label, function in map_rows(peers):
        rows.append({"label": label, "ns": time_map(function, path, rounds)})
        print("  map %-58s %8.1f ns" % (label, rows[-1]["ns"]), flush=True)
    path.unlink()
    return {"names": count, "rounds": rounds, "rows": rows}


def make_tldextract(tldextract, list_path):
    return tldextract.TLDExtract(cache_dir=None, suffix_list_urls=(Path(list_path).resolve().as_uri(),),
                                 fallback_to_snapshot=False, include_psl_private_domains=True)


# Import plus first answer, each measured in a fresh process from before the
# import to after the answer; {list} is the list file's path.
STARTUP_SNIPPETS = {
    "pslookup": "import pslookup\npslookup.privatesuffix('www.example.com')",
    "floor": "import _floor\n_floor.privatesuffix('www.example.com')",
    "tldextract": ("import tldextract, pathlib\n"
                   "tldextract.TLDExtract(cache_dir=None, suffix_list_urls=(pathlib.Path({list!r}).resolve().as_uri(),),"
                   " fallback_to_snapshot=False, include_psl_private_domains=True)('www.example.com')"),
    "publicsuffix2": ("import publicsuffix2\n"
                      "publicsuffix2.PublicSuffixList(psl_file={list!r}).get_sld('www.example.com')"),
    "pydomainextractor": ("import pydomainextractor\n"
                          "pydomainextractor.DomainExtractor(open({list!r}, encoding='utf-8').read())"
                          ".extract('www.example.com')"),
}
STARTUP_RUNS = 7


def startup_times(list_path, floor_dir):
    results = {}
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(filter(None, [floor_dir, environment.get("PYTHONPATH")]))
    for label, snippet in STARTUP_SNIPPETS.items():
        script = ("import time\nstart = time.perf_counter()\n" + snippet.format(list=list_path) +
                  "\nprint(time.perf_counter() - start)")
        samples = []
        for _ in range(STARTUP_RUNS):
            done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                                  env=environment)
            if done.returncode != 0:
                samples = None
                break
            samples.append(float(done.stdout.strip().splitlines()[-1]) * 1e3)
        if samples:
            results[label] = statistics.median(samples)
    return results


def median_list_build_ms(list_path, clock=time.perf_counter_ns):
    """The median time in milliseconds, by `clock`, of LIST_BUILDS builds of a
    PublicSuffixList from the file `list_path`."""
    import pslookup
    builds = []
    for _ in range(LIST_BUILDS):
        start = clock()
        pslookup.PublicSuffixList(list_path)
        builds.append(clock() - start)
    return statistics.median(builds) / 1e6


def list_rows(names, list_path):
    """Prints each call of the compiled-in module beside the same method of a list read
    at run time from `list_path`, with their ratio, and the list's median build time."""
    import pslookup
    run_time_list = pslookup.PublicSuffixList(list_path)
    print("  %-32s %12s %12s %7s" % ("call", "module ns", "list ns", "ratio"))
    for label, function, call in OUR_CALLS:
        module = time_per_call(call, getattr(pslookup, function), names, time.process_time_ns)
        listed = time_per_call(call, getattr(run_time_list, function), names, time.process_time_ns)
        print("  %-32s %12.1f %12.1f %7.3f" % (label, module, listed, listed / module), flush=True)
    print("  PublicSuffixList(list file), median of %d builds %7.2f ms CPU" % (
        LIST_BUILDS, median_list_build_ms(list_path, time.process_time_ns)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--list", required=True)
    parser.add_argument("--floor", help="directory holding the built _floor module")
    parser.add_argument("-o", "--output")
    parser.add_argument("--map-names", type=int, default=1000000, help="names in the map rows' file")
    parser.add_argument("--map-rounds", type=int, default=3)
    parser.add_argument("--only-map", action="store_true", help="only the map rows (a quick check)")
    parser.add_argument("--only-lists", action="store_true",
                        help="only the rows of a list read at run time, against the compiled-in module")
    arguments = parser.parse_args()
    if not arguments.only_lists and not arguments.output:
        parser.error("-o is needed but with --only-lists")

    names = Path(arguments.corpus).read_text(encoding="utf-8").split("\n")[:-1]
    if arguments.only_lists:
        list_rows(names, arguments.list)
        return
    peers = peers_here(arguments.list)
    mapped = map_result(names, peers, arguments.map_names, arguments.map_rounds,
                        Path(arguments.output).parent)
    if arguments.only_map:
        Path(arguments.output).write_text(json.dumps({"map": mapped}, indent=1), encoding="utf-8")
        return
    sys.path.insert(0, arguments.floor)
    import _floor
    import pslookup
    from pslookup import _lookup

    rows = [{"label": "empty loop", "group": "loop",
             "ns": time_per_call("pass", None, names)}]
    for label, function, call in OUR_CALLS:
        rows.append({"label": label, "group": "pslookup",
                     "ns": time_per_call(call, getattr(pslookup, function), names)})
        rows.append({"label": label, "group": "floor",
                     "ns": time_per_call(call, getattr(_floor, function), names)})
        if IS_PYPY:
            # The package answers through cffi here; the module's own functions go
            # through the C API emulation.
            rows.append({"label": label, "group": "module",
                         "ns": time_per_call(call, getattr(_lookup, function), names)})
    encoded = [name.encode("utf-8") for name in names]
    rows.append({"label": "decode only", "group": "fresh-loop",
                 "ns": time_per_call("name.decode()", None, encoded)})
    for label, function, call in FRESH_CALLS:
        rows.append({"label": label, "group": "fresh-pslookup",
                     "ns": time_per_call(call, getattr(pslookup, function), encoded)})
        rows.append({"label": label, "group": "fresh-floor",
                     "ns": time_per_call(call, getattr(_floor, function), encoded)})
    for label, function in FLOOR_STEPS:
        rows.append({"label": label, "group": "floor-step",
                     "ns": time_per_call("f(name)", getattr(_floor, function), names)})
        rows.append({"label": label, "group": "fresh-floor-step",
                     "ns": time_per_call("f(name.decode())", getattr(_floor, function), encoded)})
    # The same calls as methods of a list read at run time from the same file.
    run_time_list = pslookup.PublicSuffixList(arguments.list)
    for label, function, call in OUR_CALLS:
        rows.append({"label": label, "group": "run-time-list",
                     "ns": time_per_call(call, getattr(run_time_list, function), names)})
    list_build_ms = median_list_build_ms(arguments.list)
    print("  PublicSuffixList(list file), median of %d builds %7.2f ms" % (LIST_BUILDS, list_build_ms))
    for label, function, call, peer_names in peer_rows(peers, names):
        rows.append({"label": label, "group": "peer",
                     "ns": time_per_call(call, function, peer_names)})
    for row in rows:
        print("  %-48s %-8s %8.1f ns" % (row["label"], row["group"], row["ns"]), flush=True)

    startup = startup_times(arguments.list, arguments.floor)
    for label, milliseconds in startup.items():
        print("  import + first answer %-18s %7.2f ms" % (label, milliseconds))
    result = {
        "interpreter": "PyPy" if IS_PYPY else "CPython",
        "version": sys.version.split()[0] + (" (PyPy %d.%d.%d)" % sys.pypy_version_info[:3] if IS_PYPY else ""),
        "names": len(names),
        "rows": rows,
        "map": mapped,
        "startup_ms": startup,
        "list_build_ms": list_build_ms,
        "extension_bytes": os.path.getsize(_lookup.__file__),
        "extension_file": os.path.basename(_lookup.__file__),
    }
    Path(arguments.output).write_text(json.dumps(result, indent=1), encoding="utf-8")


if __name__ == "__main__":
    main()
