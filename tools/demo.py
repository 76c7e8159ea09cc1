"""Runs the pslookup command, installed beside this interpreter, on a few names."""

import shlex
import subprocess
import sys
from pathlib import Path

COMMAND = Path(sys.executable).with_name("pslookup")

NAMES = ["www.example.co.uk", "Sub.Example.CO.UK.", "a.b.de.com", "city.kawasaki.jp",
         "x.y.kawasaki.jp", "printer.localhost", "b\u00fccher.example.com", "co.uk"]

# Log-style input for --url: URLs, HOST:PORT forms and an address.
URLS = ["https://user@shop.example.co.uk:8443/cart?id=1", "alice.blogspot.com:8080",
        "http://[2001:db8::1]/", "192.168.0.1"]

# Each run: the options, and whether the names go in as arguments or on standard input.
RUNS = [
    (["--version"], None),
    ([], "arguments"),
    (["--publicsuffix"], "arguments"),
    (["--publicsuffix", "--icann-only", "--no-accept-unknown"], "arguments"),
    (["--privateparts", "--keep-case"], "arguments"),
    (["--is-private"], "arguments"),
    (["--depth", "1", "--json"], "stdin"),
    (["--url", "--json"], "urls"),
]


def main():
    print("# {} {}".format(sys.implementation.name, sys.version.split()[0]))
    for options, names_from in RUNS:
        quoted = " ".join(shlex.quote(name) for name in NAMES)
        arguments = list(options)
        stdin = None
        shown = " ".join(["pslookup"] + options)
        if names_from == "arguments":
            arguments += NAMES
            shown += " " + quoted
        elif names_from == "urls":
            arguments += URLS
            shown += " " + " ".join(shlex.quote(url) for url in URLS)
        elif names_from == "stdin":
            stdin = "\n".join(NAMES) + "\n"
            shown = "printf '%s\\n' {} | {}".format(quoted, shown)
        print("\n$ " + shown, flush=True)
        subprocess.run([str(COMMAND), *arguments], input=stdin, text=True, check=True)


if __name__ == "__main__":
    main()
