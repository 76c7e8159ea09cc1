"""The six functions of pslookup._lookup as Python code sees them: names, parameters,
defaults and the kind of answer, in the order of the module's __all__.

The extension describes each function once in C++ (its parameters, from which its
text signature is made); this table is the same description for the Python side, read
by the command-line tool, the tests and the binding fuzzer.  The tests check the two
against each other and against the stub.
"""

import enum
from typing import NamedTuple


class Answer(enum.Enum):
    """What a function returns."""
    TEXT = "str | None"                  # a suffix of the domain, or None
    FLAG = "bool"                        # a predicate
    PARTS = "tuple[str, ...] | None"     # labels, then the private suffix; or None


class Function(NamedTuple):
    """One function: positional parameters (all required), then keyword-only flags."""
    name: str
    positional: tuple[str, ...]
    options: tuple[tuple[str, bool], ...]  # keyword-only flags and their defaults, in order
    answer: Answer
    help: str  # what the command-line tool's option for it prints

    @property
    def signature(self) -> str:
        """The text signature, as the function's __text_signature__ holds it."""
        options = ["{}={}".format(name, default) for name, default in self.options]
        return "({})".format(", ".join(list(self.positional) + (["*"] + options if options else [])))


TEXT_OPTIONS = (("accept_unknown", True), ("icann_only", False), ("keep_case", False))
PREDICATE_OPTIONS = TEXT_OPTIONS[:2]

FUNCTIONS = (
    Function("publicsuffix", ("domain",), TEXT_OPTIONS, Answer.TEXT, "print the public suffix"),
    Function("privatesuffix", ("domain",), TEXT_OPTIONS, Answer.TEXT,
             "print the private suffix, the public suffix plus one label (the default)"),
    Function("is_public", ("domain",), PREDICATE_OPTIONS, Answer.FLAG,
             "print whether the domain is a public suffix"),
    Function("is_private", ("domain",), PREDICATE_OPTIONS, Answer.FLAG,
             "print whether the domain is a private suffix or lies below one"),
    Function("privateparts", ("domain",), TEXT_OPTIONS, Answer.PARTS,
             "print the subdomain labels followed by the private suffix"),
    Function("subdomain", ("domain", "depth"), TEXT_OPTIONS, Answer.TEXT,
             "print the subdomain that reaches N labels beyond the private suffix "
             "(0 gives the private suffix)"),
)
