"""README.md's figures block against the tables of BENCHMARKS.md that bench/report.py makes it from."""

import importlib.util
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SPEC = importlib.util.spec_from_file_location("bench_report", ROOT / "bench" / "report.py")
report = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(report)


def stored_figures():
    return report.between((ROOT / "BENCHMARKS.md").read_text(encoding="utf-8"), report.BEGIN, report.END)


def test_readme_block_is_what_the_report_makes_from_benchmarks_md():
    block = report.between((ROOT / "README.md").read_text(encoding="utf-8"),
                           report.README_BEGIN, report.README_END)
    assert block == report.readme_block(stored_figures()), (
        "README.md's figures block is stale or was edited by hand; make it again with"
        " python3 bench/report.py --markdown BENCHMARKS.md --readme README.md")


def without_tables(markdown, *headers):
    """`markdown` without the tables whose first line contains one of `headers`."""
    kept, dropping = [], False
    for line in markdown.splitlines():
        if line.startswith("|"):
            if not dropping and any(header in line for header in headers) and (not kept or not kept[-1].startswith("|")):
                dropping = True
            if dropping:
                continue
        else:
            dropping = False
        kept.append(line)
    return "\n".join(kept)


def test_map_and_command_line_tables_reach_the_block():
    # Tables made by the report's own code from results shaped as the benchmarks write them,
    # in place of those of the stored run (which has them once `make bench` has run in full).
    mapped = {"interpreter": "PyPy", "map": {"names": 1000000, "rows": [
        {"label": "pslookup.privatesuffix", "ns": 500.0},
        {"label": "publicsuffix2: get_sld", "ns": 450.0},
        {"label": "tldextract: extract(name).top_domain_under_public_suffix", "ns": 1650.0}]}}
    cli = {"lines": 100000, "rows": [
        {"label": "names, default question", "command": ".venv/bench-pypy/bin/python -m pslookup",
         "us_per_line": 2.27, "peak_mb": 335.6},
        {"label": "names, default question", "command": ".venv/bench-cpython/bin/python -m pslookup",
         "us_per_line": 0.64, "peak_mb": 15.2}]}
    stored = without_tables(stored_figures(), "`list(map(f, names))`", "| command-line tool,")
    assert "`list(map(f, names))`" not in stored and "| command-line tool," not in stored
    figures = "\n".join([stored, *report.map_table(mapped), "", *report.cli_table(cli), ""])
    block = " ".join(report.readme_block(figures).split())
    assert ("`list(map(privatesuffix, names))` over 1,000,000 names read from a file (CPU time) costs"
            " 500 ns per name; the same work takes publicsuffix2 0.9×, tldextract 3.3× as long") in block
    assert ("names, default question: PyPy 2.27 µs and 336 MB, CPython 0.64 µs and 15 MB") in block
    assert "Not in this run" not in block
