#!/usr/bin/env python3
"""Writes pslookup/_build_info.py: which list copy a build compiled in.

    build_info.py LIST OUT.py [--date YYYY-MM-DD] [--name NAME]

The output is a tiny Python module with four constants:

    LIST_FILE      the list file's name as the build was given it (--name, else LIST
                   as given): the build passes the default list's path relative to
                   the source tree, so that no path of the machine that built a
                   wheel ends up in it
    LIST_DATE      the list copy's date, YYYY-MM-DD, or "unknown"
    LIST_SOURCE    where the copy came from, or "unknown"
    LIST_CHECKSUM  SHA-256 of the file's bytes, lower-case hex (the module's own)

The date is the first of these that gives one:
  1. the list's own header: publicsuffix.org serves the list with the lines
     "// VERSION: 2026-08-14_12-00-00_UTC" and "// COMMIT: <hash>" near the top;
  2. --date, which the build takes from -C cmake.define.PSLOOKUP_LIST_DATE=...;
  3. a README beside the list file that names it and holds a line "Date: YYYY-MM-DD"
     (as data/README does);
  4. otherwise "unknown".  Never the file's modification time, which tells when the
     copy was made, not which list it holds.
The source is the header's VERSION and COMMIT lines when it has either, else the
README's "Source: ..." line, else "unknown".

For example, with data/README holding "Date: 2026-08-14" and "Source: https://github.com/
publicsuffix/list, commit a77cfe06", a build of data/public_suffix_list.dat writes

    LIST_DATE = '2026-08-14'
    LIST_SOURCE = 'https://github.com/publicsuffix/list, commit a77cfe06 (data/README)'

Standard library only; runs under Python 3.9 and later, PyPy included.
"""

import argparse
import hashlib
import os
import re
import sys

from generator_io import InputError, report, write_files

UNKNOWN = "unknown"

DATE = re.compile(r"\d{4}-\d{2}-\d{2}")
# Header lines are read only among the comment lines that open the file.
HEADER_FIELD = re.compile(r"//\s*(VERSION|COMMIT):\s*(\S+)\s*$")
README_FIELD = re.compile(r"^(Date|Source):[ \t]*(.*?)\s*$", re.MULTILINE)


def header_fields(data):
    """{"VERSION": ..., "COMMIT": ...} from the comment lines that open the list text
    `data` (bytes), each field only when present."""
    fields = {}
    for line in data.decode("utf-8", "replace").lstrip("\ufeff").splitlines():
        line = line.strip()
        if not line:
            continue
        if not line.startswith("//"):
            break
        found = HEADER_FIELD.match(line)
        if found:
            fields.setdefault(found.group(1), found.group(2))
    return fields


def readme_fields(list_path):
    """{"Date": ..., "Source": ...} from the README beside `list_path`, if it names the
    list file; {} without one."""
    readme = os.path.join(os.path.dirname(list_path), "README")
    try:
        with open(readme, encoding="utf-8") as stream:
            text = stream.read()
    except (OSError, UnicodeDecodeError):
        return {}
    if os.path.basename(list_path) not in text:
        return {}
    fields = {}
    for name, value in README_FIELD.findall(text):
        fields.setdefault(name, value)
    return fields


def describe(list_path, data, date_option=None):
    """(LIST_DATE, LIST_SOURCE) of the list file `list_path` holding `data` (bytes);
    `date_option` is the date given to the build, if any."""
    header = header_fields(data)
    readme = readme_fields(list_path)
    readme_name = os.path.join(os.path.basename(os.path.dirname(list_path)), "README")

    date = UNKNOWN
    version_date = DATE.match(header.get("VERSION", ""))
    readme_date = DATE.fullmatch(readme.get("Date", ""))
    if version_date:
        date = version_date.group()
    elif date_option:
        date = date_option
    elif readme_date:
        date = readme_date.group()

    if header:
        source = ", ".join("{} {}".format(name, header[name]) for name in ("VERSION", "COMMIT") if name in header)
        source += " (list header)"
    elif readme.get("Source"):
        source = "{} ({})".format(readme["Source"], readme_name)
    else:
        source = UNKNOWN
    return date, source


def render(list_path, data, date_option=None, list_name=None):
    """The text of _build_info.py for the list file `list_path` holding `data`, named
    `list_name` (default: `list_path`)."""
    date, source = describe(list_path, data, date_option)
    return (
        "# Generated at build time by generator/build_info.py; do not edit.\n"
        "LIST_FILE = {!r}\n"
        "LIST_DATE = {!r}\n"
        "LIST_SOURCE = {!r}\n"
        "LIST_CHECKSUM = {!r}\n"
    ).format(list_path if list_name is None else list_name, date, source,
             hashlib.sha256(data).hexdigest())


def main(argv=None):
    """Runs the command line; returns the exit status (0, or 1 on a bad date or file)."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("list_file")
    parser.add_argument("output")
    parser.add_argument("--date", help="the list's date, YYYY-MM-DD, when its header gives none")
    parser.add_argument("--name", help="the list's name in LIST_FILE (default: LIST as given)")
    options = parser.parse_args(argv)
    program = "build_info.py"
    path = os.path.abspath(options.list_file)
    name = options.list_file if options.name is None else options.name
    try:
        if options.date and not DATE.fullmatch(options.date):
            raise InputError("--date", None, "{!r} is not a date of the form YYYY-MM-DD".format(options.date))
        with open(path, "rb") as stream:
            data = stream.read()
        write_files({options.output: render(path, data, options.date, name).encode("utf-8")})
    except InputError as error:
        report(program, error)
        return 1
    except OSError as error:
        report(program, "{}: {}".format(error.filename, error.strerror or error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
