"""Turns one benchmark run into tables and a plot.

Usage: report.py --markdown BENCHMARKS.md --readme README.md
       report.py --core core-1.json ... [--go go-1.json ...] [--counts counts.txt]
                 --python pypy.json cpython.json
                 [--memory pypy-memory.json cpython-memory.json] [--cli cli.json] --plot OUT.png
                 [--markdown BENCHMARKS.md [--readme README.md]]

The core and Go files come in runs that alternated the programs (core-i.json
and go-i.json are run i); each ratio is taken within one run, and the tables
give the median over the runs, with the lowest and highest.  counts.txt is
tools/instruction_count.sh's output.  Each interpreter's functions are also set
against the floor plus the core's median time per name for the same function.

Prints the tables (Markdown) and, with --markdown, puts them into that file
between the lines "<!-- figures:begin -->" and "<!-- figures:end -->".  With
--readme, it then writes the figures the README states between
"<!-- bench-figures:begin ... -->" and "<!-- bench-figures:end -->" there, made by
readme_block() from that section's tables alone, so that each figure has its row
and the test suite can make the block again from BENCHMARKS.md and compare.
Without --core, only that block is written, from the section as it stands.
The plot compares ns per call across the six functions, the floor and the peers
on both interpreters.
"""

import argparse
import json
import platform
import re
import statistics
import textwrap
from pathlib import Path

BEGIN, END = "<!-- figures:begin -->", "<!-- figures:end -->"
README_BEGIN = ("<!-- bench-figures:begin: written by bench/report.py from BENCHMARKS.md's figures;"
                " edit the code, not this block -->")
README_END = "<!-- bench-figures:end -->"
FUNCTIONS = ["publicsuffix", "privatesuffix", "is_public", "is_private", "privateparts",
             "subdomain", "privatesuffix, keep_case=True"]


def core_ns(core):
    """ns per name of each benchmark of one core run (the median of its repetitions, if any)."""
    runs = {b["run_name"]: b for b in core["benchmarks"] if b.get("aggregate_name", "median") == "median"}
    return {name: run["time_per_name"] * 1e9 for name, run in runs.items()}, runs


def spread(values, form):
    """The median of `values` in `form`, and the lowest and highest when there are several."""
    text = form % statistics.median(values)
    if len(values) > 1:
        text += " (" + form % min(values) + "–" + form % max(values) + ")"
    return text


def core_table(cores, gos=()):
    """The core rows over runs `cores` (and the Go runs `gos` made alternately with them)."""
    per_run = [core_ns(core) for core in cores]
    go_runs = [go["ns_per_name"] for go in gos]
    names = list(per_run[0][1])
    lines = ["| C++ core, per name | ns | allocations per name (max) | libpsl registrable domain ÷ this"
             " | Go EffectiveTLDPlusOne ÷ this |",
             "|---|---:|---:|---:|---:|"]

    def ratios(numerator, name, go_name=None):
        values = []
        for index, (ns, _) in enumerate(per_run):
            if numerator == "go":
                if index >= len(go_runs):
                    continue
                top = go_runs[index]["go_effective_tld_plus_one"]
            else:
                top = ns["libpsl_registrable_domain"]
            bottom = go_runs[index][go_name] if go_name else ns[name]
            values.append(top / bottom)
        return spread(values, "%.1f×") if values else "–"

    median_ns = {}
    for name in names:
        values = [ns[name] for ns, _ in per_run]
        median_ns[name] = statistics.median(values)
        run = per_run[0][1][name]
        lines.append("| %s | %s | %.2f (%d) | %s | %s |" % (
            name, spread(values, "%.1f"), run["allocations_per_name"], run["allocations_max"],
            ratios("libpsl", name), ratios("go", name)))
    for go_name in sorted(go_runs[0]) if go_runs else ():
        values = [go[go_name] for go in go_runs]
        lines.append("| %s | %s | – | %s | %s |" % (
            go_name, spread(values, "%.1f"), ratios("libpsl", None, go_name), ratios("go", None, go_name)))
    context = cores[0]["context"]
    notes = ["", "%d runs that alternate the programs (core and libpsl, then Go); each ratio is taken within"
             " one run, and each cell gives the median over the runs (lowest–highest)." % len(cores),
             "Compiled tables: %s bytes. Names with the same private suffix from both"
             " libraries (lower-cased corpus): %s. libpsl %s." % (
                 context["table_bytes"], context["libpsl_same_private_suffix"],
                 context["libpsl_version"])]
    if gos:
        notes.append("Go %s with golang.org/x/net/publicsuffix from Debian (its own compiled-in list copy),"
                     " over the same corpus lower-cased; its time is the median of three passes in each run."
                     % gos[0]["go_version"])
    return lines + notes, median_ns


def counts_table(text):
    """tools/instruction_count.sh's lines as a table."""
    lines = ["| callgrind, per name | instructions | mispredicted branches |", "|---|---:|---:|"]
    for line in text.splitlines():
        fields = line.split()
        if len(fields) >= 4 and fields[2] == "instructions":
            lines.append("| %s | %s | %s |" % (fields[0], fields[1], fields[3]))
    return lines


# The peer rows that do the same work as publicsuffix and as privatesuffix.
SAME_WORK = {
    "publicsuffix": ("tldextract: suffix", "publicsuffix2: get_tld"),
    "privatesuffix": ("tldextract: top_domain_under_public_suffix",
                      "tldextract: registered_domain", "publicsuffix2: get_sld"),
}


# The most that pslookup may take per call against the floor plus the core.
BINDING_SHARE = 1.15


def binding_table(title, ours, floor, core_ns):
    """Each function against the floor plus the core's time per name (`core_ns`, medians over the
    core runs): what the binding adds to the two."""
    lines = ["| %s, per call against floor + core | pslookup ns | floor ns | core ns | ÷ (floor + core)"
             " | ≤ %.2f× |" % (title, BINDING_SHARE), "|---|---:|---:|---:|---:|---|"]
    for label in FUNCTIONS:
        core = core_ns.get("op_" + label)
        if core is None:
            continue
        ratio = ours[label] / (floor[label] + core)
        lines.append("| %s | %.1f | %.1f | %.1f | %.2f× | %s |" % (
            label, ours[label], floor[label], core, ratio, "yes" if ratio <= BINDING_SHARE else "no"))
    return lines


def python_table(result, core_ns=None):
    rows = result["rows"]
    ours = {r["label"]: r["ns"] for r in rows if r["group"] == "pslookup"}
    floor = {r["label"]: r["ns"] for r in rows if r["group"] == "floor"}
    peers = [r for r in rows if r["group"] == "peer"]
    peer_ns = {r["label"]: r["ns"] for r in peers}
    loop = next(r["ns"] for r in rows if r["group"] == "loop")
    title = "%s %s" % (result["interpreter"], result["version"])
    lines = ["| %s, per call | pslookup ns | floor ns | ÷ floor | fastest pure-Python peer"
             " doing the same work ÷ pslookup |" % title,
             "|---|---:|---:|---:|---:|"]
    for label in FUNCTIONS:
        same = [peer_ns[p] for p in SAME_WORK.get(label, ()) if p in peer_ns]
        lines.append("| %s | %.1f | %.1f | %.2f× | %s |" % (
            label, ours[label], floor[label], ours[label] / floor[label],
            "%.2f× (%.0f ns)" % (min(same) / ours[label], min(same)) if same else "no peer"))
    if core_ns:
        lines += [""] + binding_table(title, ours, floor, core_ns)
    module = {r["label"]: r["ns"] for r in rows if r["group"] == "module"}
    if module:
        lines += ["", "| %s, per call | pslookup (cffi) ns | pslookup._lookup (C API) ns | ÷ |" % title,
                  "|---|---:|---:|---:|"]
        lines += ["| %s | %.1f | %.1f | %.2f× |" % (label, ours[label], ns, ns / ours[label])
                  for label, ns in module.items()]
    lines += ["", "| %s peers, per call | ns |" % result["interpreter"], "|---|---:|"]
    lines += ["| %s | %.1f |" % (r["label"], r["ns"]) for r in peers]
    lines.append("| (empty loop, in every row above) | %.1f |" % loop)
    lines += map_table(result)
    lines += ["", "| %s import + first answer | ms |" % result["interpreter"], "|---|---:|"]
    lines += ["| %s | %.2f |" % (label, ms) for label, ms in result["startup_ms"].items()]
    lines += ["", "Extension file %s: %d bytes." % (result["extension_file"], result["extension_bytes"])]
    run_time = {r["label"]: r["ns"] for r in rows if r["group"] == "run-time-list"}
    if run_time:
        lines += ["", "| %s, a list read at run time (PublicSuffixList, same file), per call | method ns |"
                  " function ns | ÷ function |" % title, "|---|---:|---:|---:|"]
        lines += ["| %s | %.1f | %.1f | %.2f× |" % (label, run_time[label], ours[label], run_time[label] / ours[label])
                  for label in run_time]
        lines.append("| building it from the list file (median) | %.2f ms | | |" % result["list_build_ms"])
    fresh = {(r["group"], r["label"]): r["ns"] for r in rows if r["group"].startswith("fresh")}
    if fresh:
        decode = fresh[("fresh-loop", "decode only")]
        lines += ["", "| %s, a fresh str per call (`f(line.decode())`) | pslookup ns | floor ns |" % title,
                  "|---|---:|---:|"]
        lines += ["| %s | %.1f | %.1f |" % (label, value, fresh[("fresh-floor", label)])
                  for (group, label), value in fresh.items() if group == "fresh-pslookup"]
        lines.append("| (the loop with `line.decode()` and no call, in every row above) | %.1f | %.1f |" % (decode, decode))
        steps = [r for r in rows if r["group"] == "floor-step"]
        lines += ["", "| %s, one step on the floor | same str ns | fresh str ns |" % title, "|---|---:|---:|"]
        lines += ["| %s | %.1f | %.1f |" % (r["label"], r["ns"], fresh[("fresh-floor-step", r["label"])])
                  for r in steps]
    return lines


def map_table(result):
    """The private suffix the way a new user takes it over a file of names."""
    mapped = result.get("map")
    if not mapped:
        return []
    ours = next(r["ns"] for r in mapped["rows"] if r["label"] == "pslookup.privatesuffix")
    lines = ["", "| %s, `list(map(f, names))` over %s names read from a file, the private suffix"
             " | CPU ns per name | ÷ pslookup |" % (result["interpreter"], format(mapped["names"], ",")),
             "|---|---:|---:|"]
    lines += ["| %s | %.1f | %.2f× |" % (r["label"], r["ns"], r["ns"] / ours) for r in mapped["rows"]]
    return lines


def cli_table(cli):
    """bench/cli_bench.py's rows: CPU per line and peak resident memory of each interpreter's command."""
    lines = ["| command-line tool, %s lines | CPU µs per line | peak RSS MB |" % format(cli["lines"], ","),
             "|---|---:|---:|"]
    lines += ["| %s, %s | %.2f | %.1f |" % (
        "PyPy" if "pypy" in r["command"].lower() else "CPython", r["label"], r["us_per_line"], r["peak_mb"])
        for r in cli["rows"]]
    return lines


def memory_tables(memory):
    title = memory["interpreter"]
    lines = ["| %s, %d million calls without gc.collect() | peak RSS MB |" % (title, memory["calls"] // 10**6),
             "|---|---:|"]
    lines += ["| %s | %.1f |" % (r["label"], r["peak_mb"]) for r in memory["peak"]]
    lines += ["", "| %s, one long answer, N = %d calls | RSS after N MB | after 4N MB | with gc.collect() every"
              " %d calls: after N MB | after 4N MB | growth per call (bytes) |" % (
                  title, memory["growth_calls"], memory["collection_batch"]), "|---|---:|---:|---:|---:|---:|"]
    lines += ["| %s | %.1f | %.1f | %.1f | %.1f | %.1f |" % (
        r["label"], r["after_n_mb"], r["after_4n_mb"], r["collected_after_n_mb"], r["collected_after_4n_mb"],
        r["bytes_per_call"]) for r in memory["growth"]]
    return lines


def tables_of(text):
    """The Markdown tables in `text`: (header cells, {first cell: the other cells}) each."""
    tables, header = [], None
    for line in text.splitlines():
        if not line.startswith("|"):
            header = None
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if header is None:
            header = cells
            tables.append((header, {}))
        elif not cells[0].startswith("---"):
            tables[-1][1][cells[0]] = cells[1:]
    return tables


def table(tables, pattern):
    """The rows of the first table whose first header cell matches `pattern`, and that cell."""
    for header, rows in tables:
        if re.fullmatch(pattern, header[0]):
            return rows, header[0]
    return None, None


def number(cell):
    """The leading figure of a cell such as "206.8", "7.4×" or "8.40× (3114 ns)"."""
    return float(re.match(r"[\d.]+", cell.replace(",", "")).group())


def readme_block(figures):
    """The README's figures, each with the way it was measured, from the figures section `figures`."""
    tables = tables_of(figures)
    run = re.match(r"Run of (\S+) on (\S+), (\d+) × (\S+) MHz", figures)
    corpus = re.search(r"of (\d+)\. libpsl", figures)
    lines = ["From the `make bench` run of %s in BENCHMARKS.md (%s, %s cores at %s MHz, shared);"
             " read the ratios, taken within that run, rather than the times." % run.groups(), ""]

    core, _ = table(tables, r"C\+\+ core, per name")
    if core:
        private, lowered = core["op_privatesuffix"], core["op_privatesuffix_lowered"]
        lines.append(
            "- The C++ core over the benchmark corpus (%s mixed names, each once per pass; CPU time):"
            " `privatesuffix` takes %s ns per name; libpsl's registrable-domain lookup %s as long and Go's"
            " `EffectiveTLDPlusOne` %s (%s against the core on the lower-cased names Go reads)." % (
                format(int(corpus.group(1)), ","), private[0].split()[0], private[2].split()[0],
                private[3].split()[0], lowered[3].split()[0]))

    def ratio(peers, label, ours):
        return "%.1f×" % (number(peers[label][0]) / ours) if label in peers else None

    for interpreter in ("CPython", "PyPy"):
        ours, title = table(tables, r"(%s [^,]*), per call" % interpreter)
        if not ours:
            continue
        version = re.fullmatch(r"(.*), per call", title).group(1)
        peers, _ = table(tables, r"%s peers, per call" % interpreter)
        ns = {label: number(cells[0]) for label, cells in ours.items()}
        text_ns = [ns[label] for label in ("publicsuffix", "privatesuffix", "subdomain")]
        compared = []
        for peer, work in (("publicsuffix2", ("publicsuffix2: get_tld", "publicsuffix2: get_sld")),
                           ("tldextract", ("tldextract: suffix", "tldextract: top_domain_under_public_suffix"))):
            pair = [ratio(peers, work[0], ns["publicsuffix"]), ratio(peers, work[1], ns["privatesuffix"])]
            if all(pair):
                compared.append("%s %s (`publicsuffix`'s work) and %s (`privatesuffix`'s)" % (peer, *pair))
        rust = ratio(peers, "pydomainextractor: extract (lower-cased input)", ns["privatesuffix"])
        if rust:
            compared.append("pydomainextractor, given lower-cased names, %s" % rust)
        lines.append(
            "- %s, per call in a `for` loop over the corpus that passes the same `str` objects every"
            " pass: the text functions take %.0f–%.0f ns, the predicates %.0f–%.0f ns, `privateparts` %s ns;"
            " the same work takes %s as long." % (
                version, min(text_ns), max(text_ns), min(ns["is_public"], ns["is_private"]),
                max(ns["is_public"], ns["is_private"]), format(round(ns["privateparts"]), ","),
                ", ".join(compared)))
        fresh, _ = table(tables, r"%s [^,]*, a fresh str per call .*" % interpreter)
        if fresh:
            lines.append(
                "  With a fresh `str` per call, as lines read from a file give them (`f(line.decode())`),"
                " `privatesuffix` takes %s ns (the decode included) against %.0f ns with the same"
                " objects." % (format(round(number(fresh["privatesuffix"][0])), ","), ns["privatesuffix"]))
        mapped, title = table(tables, r"%s, `list\(map\(f, names\)\)` over ([\d,]+) names .*" % interpreter)
        if mapped:
            count = re.search(r"over ([\d,]+) names", title).group(1)
            others = ["%s %.1f×" % (label.split(":")[0], number(cells[1])) for label, cells in mapped.items()
                      if not label.startswith("pslookup")]
            lines.append(
                "  As a new user would take it, `list(map(privatesuffix, names))` over %s names read from a"
                " file (CPU time) costs %.0f ns per name; the same work takes %s as long." % (
                    count, number(mapped["pslookup.privatesuffix"][0]), ", ".join(others)))

    startup = {interpreter: table(tables, r"%s import \+ first answer" % interpreter)[0]
               for interpreter in ("CPython", "PyPy")}
    if all(startup.values()):
        peers = [number(cells[0]) for rows in startup.values() for label, cells in rows.items()
                 if label not in ("pslookup", "floor")]
        lines.append(
            "- Import plus first answer (fresh processes, median): %.1f ms on CPython and %.1f ms on PyPy"
            " (mostly PyPy starting its C API layer), against %.0f–%.0f ms for the peers, which read the"
            " list at start-up." % (number(startup["CPython"]["pslookup"][0]),
                                     number(startup["PyPy"]["pslookup"][0]), min(peers), max(peers)))

    for interpreter in ("PyPy", "CPython"):
        peak, title = table(tables, r"%s, (\d+) million calls without gc.collect\(\)" % interpreter)
        if not peak:
            continue
        calls = re.search(r"(\d+) million", title).group(1)
        ours = {label.split(".")[1]: number(cells[0]) for label, cells in peak.items()
                if label.startswith("pslookup.")}
        lines.append(
            "- %s, %s million calls in turn over the corpus names without `gc.collect()`, peak resident"
            " memory: %s." % (interpreter, calls, ", ".join(
                "`%s` %s MB" % (label, format(round(value), ",")) for label, value in ours.items())))
        growth, title = table(tables, r"%s, one long answer, N = (\d+) calls" % interpreter)
        if growth and interpreter == "PyPy":
            n = int(re.search(r"N = (\d+)", title).group(1))
            long_answer = growth["pslookup.subdomain(name, 1)"]
            ascii_answer = growth["pslookup.subdomain(ascii_name, 1)"]
            collected = [number(cells[row]) for label, cells in growth.items() if label.startswith("pslookup")
                         for row in (2, 3)]
            lines.append(
                "  One 152-byte answer repeated: the non-ASCII one at %.0f MB after %s calls and %.0f MB"
                " after %s, the ASCII one %.0f and %.0f MB; with `gc.collect()` after every 10,000 calls"
                " %.0f–%.0f MB, where a string made by `PyUnicode_FromStringAndSize` would keep %.0f bytes"
                " per call." % (
                    number(long_answer[0]), format(n, ","), number(long_answer[1]), format(4 * n, ","),
                    number(ascii_answer[0]), number(ascii_answer[1]), min(collected), max(collected),
                    number(growth["floor str_by_utf8(answer)"][4])))

    cli, title = table(tables, r"command-line tool, ([\d,]+) lines")
    if cli:
        count = re.search(r"([\d,]+) lines", title).group(1)
        rows = {}
        for label, cells in cli.items():
            interpreter, row = label.split(", ", 1)
            rows.setdefault(row, []).append("%s %s µs and %.0f MB" % (interpreter, cells[0], number(cells[1])))
        lines.append("- The command-line tool over %s lines (`bench/cli_bench.py`; CPU time per line, and the"
                     " process's peak resident memory): %s. `make demo` runs it on PyPy." % (count, "; ".join(
                         "%s: %s" % (row, ", ".join(figures)) for row, figures in rows.items())))

    missing = [what for what, pattern in (
        ("`list(map(privatesuffix, names))` over a file of names against the peers",
         r".*, `list\(map\(f, names\)\)` over .*"),
        ("the command-line tool's CPU time and peak memory", r"command-line tool, .*"))
        if not table(tables, pattern)[0]]
    if missing:
        lines.append("- Not in this run: %s; the next `make bench` measures them." % " and ".join(missing))
    sizes = re.search(r"Compiled tables: (\d+)", figures)
    extension = re.findall(r"Extension file \S+(pypy|cpython)\S+: (\d+) bytes", figures)
    if sizes and extension:
        lines.append("- The compiled tables take %s bytes; the extension file %s." % (
            format(int(sizes.group(1)), ","), ", ".join(
                "%s bytes for %s" % (format(int(size), ","), "PyPy" if kind == "pypy" else "CPython")
                for kind, size in extension)))
    return "".join(textwrap.fill(line, 84, subsequent_indent="  " if line.startswith(("-", " ")) else "",
                                 break_on_hyphens=False) + "\n" for line in lines)


def replace_between(path, begin, end, text):
    """Puts `text` between the lines `begin` and `end` of the file at `path`."""
    document = Path(path).read_text(encoding="utf-8")
    pattern = re.compile(re.escape(begin) + ".*?" + re.escape(end), re.S)
    if not pattern.search(document):
        raise SystemExit("report: %s has no %s ... %s section" % (path, begin, end))
    Path(path).write_text(pattern.sub(lambda _: begin + "\n" + text + end, document), encoding="utf-8")


def between(document, begin, end):
    """The text between the lines `begin` and `end` of `document`."""
    return document.split(begin + "\n", 1)[1].split(end, 1)[0]


def plot(results, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(1, len(results), figsize=(7 * len(results), 7), sharex=False)
    if len(results) == 1:
        axes = [axes]
    for axis, result in zip(axes, results):
        labels, values, colours = [], [], []
        for label in FUNCTIONS:
            for group, colour in (("pslookup", "tab:blue"), ("floor", "tab:gray")):
                row = next(r for r in result["rows"] if r["label"] == label and r["group"] == group)
                labels.append("%s (%s)" % (label, "floor" if group == "floor" else "pslookup"))
                values.append(row["ns"])
                colours.append(colour)
        for row in result["rows"]:
            if row["group"] == "peer":
                labels.append(row["label"].replace(" (lower-cased input)", ""))
                values.append(row["ns"])
                colours.append("tab:orange")
        positions = range(len(labels))
        axis.barh(positions, values, color=colours)
        axis.set_yticks(list(positions))
        axis.set_yticklabels(labels, fontsize=8)
        axis.invert_yaxis()
        axis.set_xscale("log")
        axis.set_xlabel("ns per call (log scale; lower is better)")
        axis.set_title("%s %s" % (result["interpreter"], result["version"]))
        for position, value in zip(positions, values):
            axis.text(value, position, " %.0f" % value, va="center", fontsize=7)
        axis.grid(axis="x", which="both", alpha=0.3)
    figure.suptitle("pslookup per call vs the call floor (grey) and peers (orange), benchmark corpus")
    figure.tight_layout()
    figure.savefig(path, dpi=90)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--core", nargs="+")
    parser.add_argument("--go", nargs="*", default=[])
    parser.add_argument("--counts")
    parser.add_argument("--python", nargs="+")
    parser.add_argument("--memory", nargs="*", default=[])
    parser.add_argument("--plot")
    parser.add_argument("--cli")
    parser.add_argument("--markdown")
    parser.add_argument("--readme")
    arguments = parser.parse_args()
    if not arguments.core:
        if not (arguments.markdown and arguments.readme):
            parser.error("--core, --python and --plot, or --markdown and --readme alone")
        figures = between(Path(arguments.markdown).read_text(encoding="utf-8"), BEGIN, END)
        replace_between(arguments.readme, README_BEGIN, README_END, readme_block(figures))
        return
    if not (arguments.python and arguments.plot):
        parser.error("--python and --plot go with --core")

    cores = [json.loads(Path(p).read_text()) for p in arguments.core]
    results = [json.loads(Path(p).read_text()) for p in arguments.python]
    gos = [json.loads(Path(p).read_text()) for p in arguments.go]
    lines, median_ns = core_table(cores, gos)
    if arguments.counts:
        lines += [""] + counts_table(Path(arguments.counts).read_text())
    for result in results:
        lines += [""] + python_table(result, median_ns)
    for path in arguments.memory:
        lines += [""] + memory_tables(json.loads(Path(path).read_text()))
    if arguments.cli:
        lines += [""] + cli_table(json.loads(Path(arguments.cli).read_text()))
    machine = cores[0]["context"]
    lines = ["Run of %s on %s, %d × %s MHz, Linux %s." % (
        machine["date"].split("T")[0], platform.machine(), machine["num_cpus"],
        machine["mhz_per_cpu"], platform.release()), ""] + lines
    text = "\n".join(lines) + "\n"
    print(text)
    plot(results, arguments.plot)
    if arguments.markdown:
        replace_between(arguments.markdown, BEGIN, END, text)
        if arguments.readme:
            replace_between(arguments.readme, README_BEGIN, README_END, readme_block(text))


if __name__ == "__main__":
    main()
