"""Times the pslookup command on 1,000,000-line inputs: microseconds per line.

Usage: cli_bench.py --list FILE [--command CMD ...] [--lines N] [--rounds R] [--rows WORD ...]
                    [-o OUT.json]

Each CMD (default: this interpreter with -m pslookup) gets a column; comparing
two builds or two interpreters in one run keeps them under the same machine load.

Two inputs, written once into build/bench/cli (seeded, so every run sees the
same files):

  names  the benchmark corpus (bench/make_corpus.py), one name per line
  log    the same names as log lines hold them: 45 % plain, 15 % https URLs with a
         path and a query, 10 % host:port, 5 % user@host:port/, 8 % IPv4 and 2 %
         IPv6 addresses (some with a port or in brackets), 5 % with padding,
         5 % ending in CR LF, 5 % with a trailing dot

Each row runs the command in a fresh process with the input file as standard
input and /dev/null as standard output, and takes the CPU time (user and system)
of that process, not the wall-clock time, so that other work on a shared machine
counts less, and the peak of its own resident memory (testing/command_memory.py).  The figure is (best time over the file - best time over an empty
input) / lines, so the start-up of the interpreter and the import are left out.
Best of R rounds each.
"""

import argparse
import json
import os
import random
import shlex
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "testing"))
import command_memory  # noqa: E402
import make_corpus  # noqa: E402

# (row label, input, command options)
ROWS = [
    ("names, default question", "names", []),
    ("names, --is-private", "names", ["--is-private"]),
    ("names, --json", "names", ["--json"]),
    ("log, default question", "log", []),
    ("names, --url", "names", ["--url"]),
    ("log, --url", "log", ["--url"]),
    ("log, --url --json", "log", ["--url", "--json"]),
]


def log_line(name, rng):
    """`name` written as one of the forms that logs hold."""
    form = rng.random()
    if form < 0.45:
        return name
    if form < 0.60:
        return "https://{}/path/{}?q=1".format(name, rng.randrange(1000))
    if form < 0.70:
        return "{}:{}".format(name, rng.choice([80, 443, 8080]))
    if form < 0.75:
        return "user@{}:443/".format(name)
    if form < 0.83:
        address = ".".join(str(rng.randrange(256)) for _ in range(4))
        return address if rng.random() < 0.7 else address + ":80"
    if form < 0.85:
        address = "2001:db8::{:x}".format(rng.randrange(65536))
        return address if rng.random() < 0.5 else "[{}]:443".format(address)
    if form < 0.90:
        return "  {}\t".format(name)
    if form < 0.95:
        return name + "\r"
    return name.rstrip(".") + "."


def write_inputs(list_path, lines, directory):
    corpus = make_corpus.Corpus(make_corpus.read_rules(list_path), random.Random(5))
    names = [corpus.name() for _ in range(lines)]
    rng = random.Random(7)
    directory.mkdir(parents=True, exist_ok=True)
    files = {"names": directory / "names.txt", "log": directory / "log.txt",
             "empty": directory / "empty.txt"}
    files["names"].write_text("".join(name + "\n" for name in names), encoding="utf-8")
    files["log"].write_text("".join(log_line(name, rng) + "\n" for name in names),
                            encoding="utf-8", newline="")
    files["empty"].write_text("", encoding="utf-8")
    return files


def best_time(command, options, path, rounds):
    """The least CPU time of the command over `path`, in seconds, and its least peak RSS in MB.

    A command `PYTHON -m pslookup` runs through command_memory's script, which
    reports the peak of the command's own memory; the peak of any other command
    is its ru_maxrss, which counts this process's size too."""
    measured = command[-2:] == ["-m", "pslookup"]
    arguments = command_memory.command(command[:-2], options) if measured else [*command, *options]
    best, peak = float("inf"), float("inf")
    for _ in range(rounds):
        with open(path, "rb") as stdin:
            process = subprocess.Popen(arguments, stdin=stdin, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE if measured else subprocess.DEVNULL)
            error = process.stderr.read() if measured else b""
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            if process.returncode:
                raise subprocess.CalledProcessError(process.returncode, process.args, stderr=error)
            best = min(best, usage.ru_utime + usage.ru_stime)
            peak = min(peak, command_memory.peak_mb(error)[0] if measured else usage.ru_maxrss / 1024)
    return best, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", required=True)
    parser.add_argument("--command", action="append",
                        help="a command line to time, e.g. '.venv/pypy/bin/python -m pslookup'")
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--rows", nargs="*", help="only the rows whose label holds one of these")
    parser.add_argument("-o", "--output", help="write the rows as JSON here")
    arguments = parser.parse_args()
    commands = arguments.command or [sys.executable + " -m pslookup"]
    files = write_inputs(arguments.list, arguments.lines, Path("build/bench/cli"))
    results = []
    print("| row | " + " | ".join(commands) + " |")
    print("|---|" + "---:|" * len(commands))
    for label, source, options in ROWS:
        if arguments.rows and not any(word in label for word in arguments.rows):
            continue
        figures = []
        for command in commands:
            empty, _ = best_time(shlex.split(command), options, files["empty"], arguments.rounds)
            full, peak = best_time(shlex.split(command), options, files[source], arguments.rounds)
            us = (full - empty) / arguments.lines * 1e6
            results.append({"label": label, "command": command, "us_per_line": us, "peak_mb": peak})
            figures.append("{:.2f} us, {:.0f} MB".format(us, peak))
        print("| {} | {} |".format(label, " | ".join(figures)), flush=True)
    if arguments.output:
        Path(arguments.output).write_text(json.dumps(
            {"lines": arguments.lines, "rounds": arguments.rounds, "rows": results}, indent=1), encoding="utf-8")


if __name__ == "__main__":
    main()
