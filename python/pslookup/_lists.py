"""Lists read at run time: ``PublicSuffixList``, a newer list file, a list text, or
the compiled-in list with rules of one's own, answered as the package's functions
answer from the compiled-in list.

The tables are built by the same native builder that makes tables of the compiled-in
format, checked as the compiled-in ones are, and read by the same matcher; the
methods are the functions' own native code with the list's tables.  The package
never fetches a list: reading a file, or text the caller fetched, is all it does.
"""

import os

from pslookup._rule_lists import RuleList

# The file that the package ships beside its modules: the compiled-in list's text.
_COMPILED_LIST_FILE = os.path.join(os.path.dirname(__file__), "public_suffix_list.dat")
_COMPILED_LIST = "<compiled-in list>"
_TEXT = "<list text>"
_EXTRA = "<extra>"

_SECTIONS = {"icann": "ICANN", "private": "PRIVATE"}

# publicsuffix.org serves the list with "// VERSION: 2026-08-14_12-00-00_UTC" near the top.
_HEADER_VERSION = rb"^[ \t]*//[ \t]*VERSION:[ \t]*(\d{4}-\d{2}-\d{2})"


def _section_marker_line(line):
    """The marker text of a comment line ("===BEGIN ICANN DOMAINS==="), or None."""
    text = line.rstrip(b"\r").strip(b" \t")
    if not text.startswith(b"//"):
        return None
    return text[2:].strip(b" \t")


def _with_extra(data, extra, section):
    """(list text with the `extra` rules in `section`, line of the first extra rule, their count)."""
    if section not in _SECTIONS:
        raise ValueError("extra_section must be 'icann' or 'private', not {!r}".format(section))
    rules = []
    for rule in extra:
        if not isinstance(rule, str):
            raise TypeError("an extra rule must be a str, not {}".format(type(rule).__name__))
        if "\n" in rule or "\r" in rule:
            raise ValueError("extra rule {!r} holds a line break; give one rule per item".format(rule))
        rules.append(rule.encode("utf-8"))
    if not rules:
        return data, 0, 0
    begin = "===BEGIN {} DOMAINS===".format(_SECTIONS[section]).encode("ascii")
    lines = data.split(b"\n")
    for number, line in enumerate(lines):
        if _section_marker_line(line) == begin:
            return b"\n".join(lines[:number + 1] + rules + lines[number + 1:]), number + 2, len(rules)
    # A list without that section gets one of its own at the end.
    if data and not data.endswith(b"\n"):
        data += b"\n"
    first = data.count(b"\n") + 2
    end = "// ===END {} DOMAINS===".format(_SECTIONS[section]).encode("ascii")
    return data + b"\n".join([b"// " + begin] + rules + [end]) + b"\n", first, len(rules)


class PublicSuffixList(RuleList):
    """PublicSuffixList(path=None, *, text=None, extra=(), extra_section='private')

    A Public Suffix List read at run time, answering as the package's functions do:
    from the list file at *path*, from the list *text* (str or bytes), or, given
    neither, from the compiled-in list's own text.  *extra* adds rules written as
    the list writes them ("corp.example", "*.dev.internal", "!www.dev.internal")
    to the list's *extra_section*, 'private' or 'icann'.  A list the builder
    refuses raises ValueError naming the file and line at fault; nothing is kept.

    Immutable, safe to share between threads, and pickled by its list text.
    """

    __slots__ = ()

    def __new__(cls, path=None, *, text=None, extra=(), extra_section="private"):
        if path is not None and text is not None:
            raise TypeError("give the list as a path or as text, not both")
        if text is not None:
            if isinstance(text, str):
                data = text.encode("utf-8", "surrogateescape")
            elif isinstance(text, (bytes, bytearray, memoryview)):
                data = bytes(text)
            else:
                raise TypeError("text must be str or bytes, not {}".format(type(text).__name__))
            source = _TEXT
        else:
            source = _COMPILED_LIST if path is None else os.fspath(path)
            with open(_COMPILED_LIST_FILE if path is None else path, "rb") as stream:
                data = stream.read()
        if isinstance(extra, (str, bytes)):
            raise TypeError("extra must be an iterable of rules, not a single {}".format(type(extra).__name__))
        data, first_extra, extra_count = _with_extra(data, extra, extra_section)
        try:
            return RuleList.__new__(cls, data, source)
        except ValueError as error:
            if len(error.args) != 2:
                raise
            line, reason = error.args
            where = source
            if line is not None and extra_count:
                if first_extra <= line < first_extra + extra_count:
                    where, line = _EXTRA, line - first_extra + 1
                elif line >= first_extra + extra_count:
                    line -= extra_count
            if isinstance(where, bytes):
                where = os.fsdecode(where)
            message = "{}: {}".format(where, reason) if line is None else "{}:{}: {}".format(where, line, reason)
            raise ValueError(message) from None

    @classmethod
    def _from_list_text(cls, data, source):
        """The list of `data` (bytes) as it was read from `source`: what unpickling calls."""
        return RuleList.__new__(cls, data, source)

    def __reduce__(self):
        return (_restore, (type(self), self.list_text, self.source))

    # Immutable: a copy is the object itself.
    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self

    @property
    def checksum(self):
        """SHA-256 of the list text the tables were built from, 64 lower-case hex digits
        (LIST_CHECKSUM for the compiled-in list without extra rules)."""
        import hashlib  # only here: importing the package stays as light as before

        return hashlib.sha256(self.list_text).hexdigest()

    @property
    def date(self):
        """The list's date, "YYYY-MM-DD", from its "// VERSION:" header line; the
        compiled-in list's date for that list; None when the text carries none."""
        for line in self.list_text.lstrip(b"\xef\xbb\xbf").split(b"\n"):
            stripped = line.strip(b" \t\r")
            if not stripped:
                continue
            if not stripped.startswith(b"//"):
                break
            import re  # only here: the package's import does without it

            found = re.match(_HEADER_VERSION, stripped)
            if found:
                return found.group(1).decode("ascii")
        if self.source == _COMPILED_LIST:
            from pslookup import _build_info
            return None if _build_info.LIST_DATE == "unknown" else _build_info.LIST_DATE
        return None

    def __repr__(self):
        return "<{} from {!r}: {} rules, checksum {}>".format(
            type(self).__name__, self.source, self.rule_count, self.checksum[:16])


def _restore(cls, data, source):
    """Unpickles a list: the same tables from the same text."""
    return cls._from_list_text(data, source)
