"""The functions of pslookup as Python code sees them: names, parameters, defaults,
the kind of answer and what each says of itself.

FUNCTIONS are the six functions of pslookup._lookup, in the order of the module's
__all__; NAMEPARTS is _parts' function; COLUMN_QUESTIONS are the questions of
pslookup.columns, in the order of the column module's question numbers.  The
extension describes each function once in C++ (its parameters, from which its text
signature is made); this table is the same description for the Python side, read
by the command-line tool, the tests and the binding fuzzer, and written out by
generator/stubs.py into the type stubs and the column functions of columns.py.
The tests check the two descriptions against each other and against the stubs.
"""

import enum
from typing import NamedTuple


class Answer(enum.Enum):
    """What a function returns for one name (its type, as the stubs write it)."""
    TEXT = "str | None"                  # a suffix of the domain, or None
    FLAG = "bool"                        # a predicate
    PARTS = "tuple[str, ...] | None"     # labels, then the private suffix; or None
    NAMEPARTS = "NameParts"              # every part of the name
    HOST = "Host | None"                 # the host of a URL, or None

    @property
    def row(self) -> str:
        """The type of one row of a list of answers, where a null name gives None."""
        return self.value if self.value.endswith("| None") else self.value + " | None"


class Function(NamedTuple):
    """One function: positional parameters (all required), then keyword-only flags."""
    name: str
    positional: tuple[str, ...]
    options: tuple[tuple[str, bool], ...]  # keyword-only flags and their defaults, in order
    answer: Answer
    column_doc: str  # the docstring of the function of the same name in pslookup.columns
    help: str = ""  # what the command-line tool's option for it prints

    @property
    def signature(self) -> str:
        """The text signature, as the function's __text_signature__ holds it."""
        options = ["{}={}".format(name, default) for name, default in self.options]
        return "({})".format(", ".join(list(self.positional) + (["*"] + options if options else [])))


class ColumnQuestion(NamedTuple):
    """One function of pslookup.columns: the column, the positional parameters after
    it, the keyword-only flags (then `threads`, and `url` and `psl` where it takes them)."""
    name: str
    column: str  # the column parameter: "names", or "urls"
    positional: tuple[str, ...]
    options: tuple[tuple[str, bool], ...]
    answer: Answer  # of one row
    takes_url: bool  # whether url=True asks the question about the host of each URL
    takes_list: bool  # whether psl= answers it from a list read at run time
    doc: str

    @classmethod
    def of(cls, function: Function) -> "ColumnQuestion":
        """The function asked of each name of a column."""
        return cls(function.name, "names", function.positional[1:], function.options, function.answer, True,
                   True, function.column_doc)


TEXT_OPTIONS = (("accept_unknown", True), ("icann_only", False), ("keep_case", False))
PREDICATE_OPTIONS = TEXT_OPTIONS[:2]

# The stubs' type of each positional parameter; every option is a bool.
PARAMETER_TYPES = {"domain": "str", "depth": "SupportsIndex"}

FUNCTIONS = (
    Function("publicsuffix", ("domain",), TEXT_OPTIONS, Answer.TEXT,
             help="print the public suffix",
             column_doc="The longest public suffix of each name, or null."),
    Function("privatesuffix", ("domain",), TEXT_OPTIONS, Answer.TEXT,
             help="print the private suffix, the public suffix plus one label (the default)",
             column_doc="The private suffix of each name (the public suffix plus one label), or null."),
    Function("is_public", ("domain",), PREDICATE_OPTIONS, Answer.FLAG,
             help="print whether the domain is a public suffix",
             column_doc="Whether each name is entirely a public suffix (null for a null name)."),
    Function("is_private", ("domain",), PREDICATE_OPTIONS, Answer.FLAG,
             help="print whether the domain is a private suffix or lies below one",
             column_doc="Whether each name is a private suffix or lies below one (null for a null name)."),
    Function("privateparts", ("domain",), TEXT_OPTIONS, Answer.PARTS,
             help="print the subdomain labels followed by the private suffix",
             column_doc="The subdomain labels of each name followed by its private suffix, or null."),
    Function("subdomain", ("domain", "depth"), TEXT_OPTIONS, Answer.TEXT,
             help="print the subdomain that reaches N labels beyond the private suffix "
                  "(0 gives the private suffix)",
             column_doc="The suffix of each name reaching `depth` labels beyond its private suffix, or\n"
                        "null where the name has fewer."),
)

NAMEPARTS = Function(
    "nameparts", ("domain",), TEXT_OPTIONS, Answer.NAMEPARTS,
    column_doc="Every part of each name, as ``pslookup.nameparts`` gives it, from one lookup\n"
               "per name: a struct column with the fields publicsuffix, privatesuffix, prefix\n"
               "and section (null where NameParts holds None), a list of NameParts, or lines of\n"
               "the four fields separated by tabs.  A null name gives a null record.")

URLHOST = ColumnQuestion(
    "urlhost", "urls", (), (), Answer.HOST, False, False,
    "The host of each URL, as ``pslookup.urlhost`` reads it: for an Arrow column a\n"
    "struct column with the fields ``host`` (text of the input's width, Host.text)\n"
    "and ``is_address`` (bool, Host.is_address), null where the URL is null, is not\n"
    "UTF-8 or has no host; for lines, the host and ``true`` or ``false`` separated\n"
    "by a tab; for any other iterable of ``str`` and ``None``, a list of\n"
    ":class:`pslookup.Host` or None.\n"
    "\n"
    "The ``host`` field feeds the other functions once the addresses, which are no\n"
    "names, are left out; ``url=True`` on them does both in one step.")

COLUMN_QUESTIONS = (*(ColumnQuestion.of(function) for function in (*FUNCTIONS, NAMEPARTS)), URLHOST)
