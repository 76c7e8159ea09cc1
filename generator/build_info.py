#!/usr/bin/env python3
"""Writes pslookup/_build_info.py: which list copy a build compiled in.

    build_info.py LIST OUT.py [--date YYYY-MM-DD]

The output is a tiny Python module with three constants:

    LIST_FILE      absolute path of the list file the build read
    LIST_DATE      the list copy's date, YYYY-MM-DD
    LIST_CHECKSUM  SHA-256 of the file's bytes, lower-case hex (the module's own)

The date is --date when given.  Otherwise, for a list copy that has a README
beside it naming the Debian package version it came from ("version 20230209..."),
the date of that version; otherwise the file's modification date (UTC).

Standard library only; runs under Python 3.9 and later, PyPy included.
"""

import argparse
import datetime
import hashlib
import os
import re
import sys


def list_date(path):
    readme = os.path.join(os.path.dirname(path), "README")
    try:
        with open(readme, encoding="utf-8") as handle:
            text = handle.read()
    except OSError:
        text = ""
    if os.path.basename(path) in text:
        match = re.search(r"version (\d{4})(\d{2})(\d{2})", text)
        if match:
            return "-".join(match.groups())
    stamp = os.stat(path).st_mtime
    return datetime.datetime.fromtimestamp(stamp, datetime.timezone.utc).strftime("%Y-%m-%d")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("list_file")
    parser.add_argument("output")
    parser.add_argument("--date")
    options = parser.parse_args(argv)
    path = os.path.abspath(options.list_file)
    with open(path, "rb") as handle:
        checksum = hashlib.sha256(handle.read()).hexdigest()
    date = options.date or list_date(path)
    text = (
        "# Generated at build time by generator/build_info.py; do not edit.\n"
        "LIST_FILE = {!r}\n"
        "LIST_DATE = {!r}\n"
        "LIST_CHECKSUM = {!r}\n"
    ).format(path, date, checksum)
    os.makedirs(os.path.dirname(os.path.abspath(options.output)), exist_ok=True)
    temporary = options.output + ".tmp"
    with open(temporary, "w", encoding="utf-8") as handle:
        handle.write(text)
    os.replace(temporary, options.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
