"""Turns one benchmark run into tables and a plot.

Usage: report.py --core core.json [--go go.json] --python pypy.json cpython.json
                 [--memory pypy-memory.json cpython-memory.json] --plot OUT.png
                 [--markdown BENCHMARKS.md]

Prints the tables (Markdown) and, with --markdown, puts them into that file
between the lines "<!-- figures:begin -->" and "<!-- figures:end -->".  The plot
compares ns per call across the six functions, the floor and the peers on both
interpreters.
"""

import argparse
import json
import platform
import re
from pathlib import Path

BEGIN, END = "<!-- figures:begin -->", "<!-- figures:end -->"
FUNCTIONS = ["publicsuffix", "privatesuffix", "is_public", "is_private", "privateparts",
             "subdomain", "privatesuffix, keep_case=True"]


def core_table(core, go=None):
    # Medians of the repetitions (every run, when there were none).
    runs = {b["run_name"]: b for b in core["benchmarks"] if b.get("aggregate_name", "median") == "median"}
    ns = {name: run["time_per_name"] * 1e9 for name, run in runs.items()}
    libpsl = ns["libpsl_registrable_domain"]
    go_ns = go["ns_per_name"] if go else {}
    go_plus_one = go_ns.get("go_effective_tld_plus_one")
    lines = ["| C++ core, per name | ns | allocations per name (max) | libpsl registrable domain ÷ this"
             " | Go EffectiveTLDPlusOne ÷ this |",
             "|---|---:|---:|---:|---:|"]
    for name, run in runs.items():
        lines.append("| %s | %.1f | %.2f (%d) | %.1f× | %s |" % (
            name, ns[name], run["allocations_per_name"], run["allocations_max"], libpsl / ns[name],
            "%.1f×" % (go_plus_one / ns[name]) if go_plus_one else "–"))
    for name, value in sorted(go_ns.items()):
        lines.append("| %s | %.1f | – | %.1f× | %s |" % (
            name, value, libpsl / value, "%.1f×" % (go_plus_one / value) if go_plus_one else "–"))
    context = core["context"]
    notes = ["", "Compiled tables: %s bytes. Names with the same private suffix from both"
             " libraries (lower-cased corpus): %s. libpsl %s." % (
                 context["table_bytes"], context["libpsl_same_private_suffix"],
                 context["libpsl_version"])]
    if go:
        notes.append("Go %s with golang.org/x/net/publicsuffix from Debian (its own compiled-in list copy),"
                     " over the same corpus lower-cased; run right after the core in the same command." % go["go_version"])
    return lines + notes, ns


# The peer rows that do the same work as publicsuffix and as privatesuffix.
SAME_WORK = {
    "publicsuffix": ("tldextract: suffix", "publicsuffix2: get_tld"),
    "privatesuffix": ("tldextract: top_domain_under_public_suffix",
                      "tldextract: registered_domain", "publicsuffix2: get_sld"),
}


def python_table(result):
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
    lines += ["", "| %s peers, per call | ns |" % result["interpreter"], "|---|---:|"]
    lines += ["| %s | %.1f |" % (r["label"], r["ns"]) for r in peers]
    lines.append("| (empty loop, in every row above) | %.1f |" % loop)
    lines += ["", "| %s import + first answer | ms |" % result["interpreter"], "|---|---:|"]
    lines += ["| %s | %.2f |" % (label, ms) for label, ms in result["startup_ms"].items()]
    lines += ["", "Extension file %s: %d bytes." % (result["extension_file"], result["extension_bytes"])]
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
    parser.add_argument("--core", required=True)
    parser.add_argument("--go")
    parser.add_argument("--python", nargs="+", required=True)
    parser.add_argument("--memory", nargs="*", default=[])
    parser.add_argument("--plot", required=True)
    parser.add_argument("--markdown")
    arguments = parser.parse_args()

    core = json.loads(Path(arguments.core).read_text())
    results = [json.loads(Path(p).read_text()) for p in arguments.python]
    go = json.loads(Path(arguments.go).read_text()) if arguments.go else None
    lines, _ = core_table(core, go)
    for result in results:
        lines += [""] + python_table(result)
    for path in arguments.memory:
        lines += [""] + memory_tables(json.loads(Path(path).read_text()))
    machine = core["context"]
    lines = ["Run of %s on %s, %d × %s MHz, Linux %s." % (
        machine["date"].split("T")[0], platform.machine(), machine["num_cpus"],
        machine["mhz_per_cpu"], platform.release()), ""] + lines
    text = "\n".join(lines) + "\n"
    print(text)
    plot(results, arguments.plot)
    if arguments.markdown:
        document = Path(arguments.markdown).read_text(encoding="utf-8")
        pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
        if not pattern.search(document):
            raise SystemExit("report: %s has no %s ... %s section" % (arguments.markdown, BEGIN, END))
        document = pattern.sub(lambda _: BEGIN + "\n" + text + END, document)
        Path(arguments.markdown).write_text(document, encoding="utf-8")


if __name__ == "__main__":
    main()
