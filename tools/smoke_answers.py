"""Prints the answers of the installed pslookup to the six questions for names made
from the list compiled in, one line per name and question, so that two builds (for
example an x86-64 and an aarch64 wheel) can be compared line by line.

    python smoke_answers.py LIST_FILE [COUNT]

The names: for every COUNT-th rule of LIST_FILE, the rule itself (wildcards and
exceptions made concrete), one and two labels under it, and an upper-case copy;
then a few names the list does not know.  A question that raises prints the
exception's type.  Standard library only.
"""

import sys

import pslookup


def names(list_file, count):
    """The names to ask about, in a fixed order."""
    with open(list_file, encoding="utf-8") as stream:
        rules = [line.split()[0] for line in stream
                 if line.strip() and not line.startswith("//")]
    step = max(1, len(rules) // count)
    made = []
    for rule in rules[::step]:
        suffix = rule.lstrip("!").replace("*", "w")
        made += [suffix, "example." + suffix, "www.example." + suffix, "WWW.Example." + suffix.upper()]
    made += ["localhost", "a.b.unknowntld", "", ".", "example.com.", "a..b.com", "xn--p1ai", "-x-.com"]
    return made


def answers(name):
    """The six answers for `name`, each as repr or the type of the exception."""
    questions = [
        ("publicsuffix", lambda: pslookup.publicsuffix(name)),
        ("privatesuffix", lambda: pslookup.privatesuffix(name)),
        ("is_public", lambda: pslookup.is_public(name)),
        ("is_private", lambda: pslookup.is_private(name)),
        ("privateparts", lambda: pslookup.privateparts(name)),
        ("subdomain", lambda: pslookup.subdomain(name, 1)),
    ]
    for question, ask in questions:
        try:
            answer = repr(ask())
        except Exception as error:  # the type is the answer
            answer = type(error).__name__
        yield "{}\t{}\t{}".format(question, name, answer)


def main():
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    asked = names(sys.argv[1], count)
    for name in asked:
        for line in answers(name):
            print(line)
    print("names: {}, list checksum: {}".format(len(asked), pslookup.LIST_CHECKSUM), file=sys.stderr)


if __name__ == "__main__":
    main()
