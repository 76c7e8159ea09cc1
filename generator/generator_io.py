"""What the generators and tools/update_list.py share: one error for bad input, naming
the file and line, one report format, and one way to write output files.

    InputError(path, line, reason)   "path:line: reason", or "path: reason" when the
                                     fault lies in the file as a whole (line None)
    report(program, message)         prints "program: error: message" to standard error
    write_files({path: bytes})       replaces every file, or none of them

Standard library only; runs under Python 3.9 and later, PyPy included.
"""

import os
import sys
import tempfile


class InputError(Exception):
    """Input that a generator refuses: `path`, the 1-based `line` at fault (None for the
    file as a whole) and `reason`."""

    def __init__(self, path, line, reason):
        super().__init__(path, line, reason)
        self.path = path
        self.line = line
        self.reason = reason

    def __str__(self):
        if self.line is None:
            return "{}: {}".format(self.path, self.reason)
        return "{}:{}: {}".format(self.path, self.line, self.reason)


def report(program, message):
    """Prints the one-line error report of `program` to standard error."""
    print("{}: error: {}".format(program, message), file=sys.stderr)


def _write_temporary(path, content):
    """A new temporary file beside `path` holding `content`, with the mode that a new
    file gets under the umask; returns its name."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    descriptor, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".",
                                             suffix=".tmp")
    try:
        umask = os.umask(0)
        os.umask(umask)
        with os.fdopen(descriptor, "wb") as stream:
            # mkstemp makes the file private; the output gets the mode any new file would.
            os.fchmod(stream.fileno(), 0o666 & ~umask)
            stream.write(content)
    except BaseException:
        os.unlink(temporary)
        raise
    return temporary


def write_files(contents):
    """Writes each {path: bytes} of `contents` through a temporary file beside it and a
    rename.  Either every path gets its new content or, when anything fails (the error
    is raised again), every path keeps what it held and no temporary file is left."""
    temporaries = {}
    backups = {}
    replaced = []
    try:
        for path, content in contents.items():
            temporaries[path] = _write_temporary(path, content)
        if len(contents) > 1:
            # With more than one file, keep each old content until all are in place.
            for path in contents:
                if os.path.exists(path):
                    with open(path, "rb") as stream:
                        backups[path] = _write_temporary(path, stream.read())
        for path in contents:
            os.replace(temporaries[path], path)
            del temporaries[path]
            replaced.append(path)
    except BaseException:
        for path in reversed(replaced):
            if path in backups:
                os.replace(backups.pop(path), path)
            else:
                os.unlink(path)
        for temporary in list(temporaries.values()) + list(backups.values()):
            if os.path.exists(temporary):
                os.unlink(temporary)
        raise
    for backup in backups.values():
        os.unlink(backup)
