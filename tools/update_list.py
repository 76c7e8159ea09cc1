#!/usr/bin/env python3
"""Replaces the default list copy, data/public_suffix_list.dat, with a newer list.

Usage (maintainers, from anywhere):

    python3 tools/update_list.py FILE_OR_URL [--date YYYY-MM-DD] [--source TEXT]

FILE_OR_URL is a list file, or an https:// address to fetch it from (for example
https://publicsuffix.org/list/public_suffix_list.dat), read with a timeout.  The tool

  1. refuses the new list, with the build's own file:line error, when the build's
     table source program (src/table_source, built here with this machine's C++
     compiler, see tools/table_source.py) would refuse it;
  2. prints how many rules it adds and removes against the current copy, then the
     first few of each (a rule counts once per section, as the list writes it);
  3. writes the new list to data/public_suffix_list.dat and its date and source into
     the "Date:" and "Source:" lines of data/README, both or neither, also when the
     tool is killed: the two new files go into a copy of data/ made beside it
     (.data.update, hard links to the files that stay), and one rename that swaps
     the two folders puts them in place at once (Linux renameat2, RENAME_EXCHANGE).
     A copy left behind by a killed run is removed by the next run.

One run at a time: a run holds a lock on a file beside data/ (.data.lock) from start
to end, and a second run started meanwhile stops at once, writing nothing.

The date is the one in the list's "// VERSION:" header line, which publicsuffix.org
serves; a list without that line needs --date.  The source is --source, else the
address or the file's path, followed by the "// COMMIT:" of the header when there
is one.  On any failure nothing is written and the exit status is 1.

Standard library and a C++ compiler; runs under Python 3.9 and later, PyPy included.
"""

import argparse
import ctypes
import errno
import fcntl
import os
import re
import shutil
import signal
import socket
import sys
import urllib.error
import urllib.request

REPOSITORY_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPOSITORY_ROOT, "generator"))
sys.path.insert(0, os.path.join(REPOSITORY_ROOT, "tools"))

import build_info  # noqa: E402
import table_source  # noqa: E402
from generator_io import report  # noqa: E402

PROGRAM = "update_list.py"
LIST_NAME = "public_suffix_list.dat"
FETCH_TIMEOUT_SECONDS = 30
SHOWN_RULES = 10

# renameat2's flag that swaps two paths, and its "relative to the working folder".
RENAME_EXCHANGE = 2
AT_FDCWD = -100


class UpdateError(Exception):
    """A reason to stop without writing anything."""


class ListRefused(UpdateError):
    """A list text that the build would refuse: "location:line: reason"."""


class Terminated(BaseException):
    """SIGTERM arrived; raised where the program was, so that it cleans up on the way out."""


def read_list(location):
    """The bytes of the list at `location`, a file path or an https:// address."""
    if re.match(r"[A-Za-z][A-Za-z0-9+.-]*://", location):
        if not location.startswith("https://"):
            raise UpdateError("{}: only https:// addresses are fetched".format(location))
        try:
            with urllib.request.urlopen(location, timeout=FETCH_TIMEOUT_SECONDS) as response:
                return response.read()
        except urllib.error.HTTPError as error:
            raise UpdateError("cannot fetch {}: HTTP {} {}".format(location, error.code, error.reason))
        except (urllib.error.URLError, socket.timeout, OSError) as error:
            reason = getattr(error, "reason", error)
            raise UpdateError("cannot fetch {}: {} (no network here? download the file elsewhere and "
                              "give its path instead)".format(location, reason))
    try:
        with open(location, "rb") as stream:
            return stream.read()
    except OSError as error:
        raise UpdateError("cannot read {}: {}".format(location, error.strerror or error))


def checked_rules(data, location):
    """{(rule as the list writes it, section)} of list text `data` read from `location`;
    raises ListRefused with the build's message when the build would refuse it."""
    checked = table_source.run("-", "--dump", input=data)
    if checked.returncode != 0:
        message = checked.stderr.decode("utf-8", "replace").strip()
        raise ListRefused(message.replace("rule_table_source: error: -", location, 1))
    # The build took the text: each rule is the first word of a line that is
    # neither blank nor a comment, in the section that the markers around it open.
    rules = set()
    section = None
    for line in data.decode("utf-8").lstrip("\ufeff").split("\n"):
        line = line.strip(" \t\r")
        if line.startswith("//"):
            marker = line[2:].strip(" \t")
            if marker.startswith("===BEGIN"):
                section = "ICANN" if "ICANN" in marker else "PRIVATE"
            elif marker.startswith("===END"):
                section = None
        elif line:
            rules.add((re.split("[ \t]", line, maxsplit=1)[0], section))
    return rules


def summary(old_rules, new_rules):
    """The lines that tell how the rule set changes from `old_rules` to `new_rules`."""
    added = sorted(new_rules - old_rules)
    removed = sorted(old_rules - new_rules)
    lines = ["rules: {} before, {} after: {} added, {} removed".format(
        len(old_rules), len(new_rules), len(added), len(removed))]
    for sign, title, rules in (("+", "added", added), ("-", "removed", removed)):
        if rules:
            shown = "first {} ".format(SHOWN_RULES) if len(rules) > SHOWN_RULES else ""
            lines.append("{}{}:".format(shown, title))
            lines += ["  {} {} ({})".format(sign, rule, section) for rule, section in rules[:SHOWN_RULES]]
    return lines


def updated_readme(text, readme_path, date, source):
    """`text` of the README with its Date: and Source: lines replaced."""
    for field, value in (("Date", date), ("Source", source)):
        text, count = re.subn(r"(?m)^{}:.*$".format(field), lambda _: "{}: {}".format(field, value), text, count=1)
        if not count:
            raise UpdateError("{}: no '{}:' line to update".format(readme_path, field))
    return text


def exchange(first, second):
    """Swaps the folders `first` and `second` in one step, which no kill can split."""
    renameat2 = getattr(ctypes.CDLL(None, use_errno=True), "renameat2", None)
    if renameat2 is None:
        raise UpdateError("this system's C library has no renameat2, which puts the list and its README in "
                          "place together")
    renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
    if renameat2(AT_FDCWD, os.fsencode(first), AT_FDCWD, os.fsencode(second), RENAME_EXCHANGE) != 0:
        number = ctypes.get_errno()
        raise OSError(number, os.strerror(number), first, None, second)


def work_folder(data):
    """The folder beside `data` in which the new copy of `data` is made."""
    parent, name = os.path.split(data)
    return os.path.join(parent, "." + name + ".update")


def lock_path(data):
    """The file beside `data` that a run locks; it stays, since a lock file that
    is removed can be locked by two runs at once (one through its old name)."""
    parent, name = os.path.split(data)
    return os.path.join(parent, "." + name + ".lock")


def take_lock(data):
    """The descriptor of the lock on `data`, held until it is closed (or the
    process ends); UpdateError when another run holds it."""
    path = lock_path(data)
    descriptor = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as error:
        os.close(descriptor)
        if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            raise UpdateError("another run is updating {} (it holds {}); try again when it has ended".format(
                data, path))
        raise
    return descriptor


def remove_leftovers(data):
    """Removes what a run that was killed may have left: the work folder beside
    `data` (a new copy not yet in place, or the old one not yet removed), and the
    temporary files that earlier versions of this tool wrote inside `data`."""
    work = work_folder(data)
    if os.path.lexists(work):
        shutil.rmtree(work)
    for name in os.listdir(data):
        if re.fullmatch(r"\.({}|README)\..+\.tmp".format(re.escape(LIST_NAME)), name):
            os.unlink(os.path.join(data, name))


def replace_together(data, contents):
    """Puts every {name: bytes} of `contents` into the folder `data` at once: either
    every file gets its new content or, whenever the process stops, none does."""
    work = work_folder(data)

    def link_or_copy(source, target):
        try:
            os.link(source, target)
        except OSError:
            shutil.copy2(source, target)

    shutil.copytree(data, work, symlinks=True, copy_function=link_or_copy,
                    ignore=lambda folder, names: [name for name in names if folder == data and name in contents])
    umask = os.umask(0)
    os.umask(umask)
    for name, content in contents.items():
        with open(os.path.join(work, name), "xb") as stream:
            os.fchmod(stream.fileno(), 0o666 & ~umask)
            stream.write(content)
            stream.flush()
            os.fsync(stream.fileno())
    exchange(work, data)
    shutil.rmtree(work)  # now the old copy


def stop_on_sigterm(number, frame):
    """Turns SIGTERM into Terminated where the program is."""
    raise Terminated()


def main(argv=None):
    """Runs the command line; returns the exit status, 0 or 1."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("location", metavar="FILE_OR_URL", help="the new list: a file or an https:// address")
    parser.add_argument("--date", help="the list's date, YYYY-MM-DD, for a list without a VERSION line")
    parser.add_argument("--source", help="where the list comes from (default: FILE_OR_URL)")
    parser.add_argument("--data", default=os.path.join(REPOSITORY_ROOT, "data"), help=argparse.SUPPRESS)
    arguments = parser.parse_args(argv)

    folder = os.path.realpath(arguments.data)
    list_path = os.path.join(arguments.data, LIST_NAME)
    readme_path = os.path.join(arguments.data, "README")
    signal.signal(signal.SIGTERM, stop_on_sigterm)
    lock = None
    try:
        lock = take_lock(folder)
        remove_leftovers(folder)
        data = read_list(arguments.location)
        new_rules = checked_rules(data, arguments.location)

        header = build_info.header_fields(data)
        version_date = build_info.DATE.match(header.get("VERSION", ""))
        if version_date:
            date = version_date.group()
        elif arguments.date and build_info.DATE.fullmatch(arguments.date):
            date = arguments.date
        elif arguments.date:
            raise UpdateError("--date {!r} is not a date of the form YYYY-MM-DD".format(arguments.date))
        else:
            raise UpdateError("{} has no '// VERSION:' line; give its date with --date YYYY-MM-DD".format(
                arguments.location))
        source = arguments.source or arguments.location
        if "COMMIT" in header:
            source += ", commit " + header["COMMIT"]

        with open(readme_path, encoding="utf-8") as stream:
            readme = updated_readme(stream.read(), readme_path, date, source)
        try:
            with open(list_path, "rb") as stream:
                old_rules = checked_rules(stream.read(), list_path)
        except (FileNotFoundError, ListRefused) as error:
            print("the current copy has no rules to compare with ({}); every rule counts as added".format(error))
            old_rules = set()

        for line in summary(old_rules, new_rules):
            print(line)
        replace_together(folder, {LIST_NAME: data, "README": readme.encode("utf-8")})
    except UpdateError as error:
        report(PROGRAM, error)
        return 1
    except OSError as error:
        report(PROGRAM, "{}: {}".format(error.filename or "", error.strerror or error))
        return 1
    except Terminated:
        report(PROGRAM, "terminated; {} and {} are both new or both as they were".format(list_path, readme_path))
        return 128 + signal.SIGTERM
    finally:
        if lock is not None:  # the work folder is another run's otherwise
            try:
                if os.path.lexists(work_folder(folder)):
                    shutil.rmtree(work_folder(folder))
            except OSError:
                pass  # the next run removes it
            os.close(lock)
    print("wrote {} and the date {} and source in {}; rebuild to compile it in".format(list_path, date, readme_path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
