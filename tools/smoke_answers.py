"""Prints the answers of the installed pslookup to the six questions for names made
from the list compiled in, one line per name and question, then those of
pslookup.columns over the same names (as a list and as lines, on two threads) and
those of the command-line tool, so that two builds (for example an x86-64 and an
aarch64 wheel) can be compared line by line: every extension module answers.

    python smoke_answers.py LIST_FILE [COUNT]

The names: for every COUNT-th rule of LIST_FILE, the rule itself (wildcards and
exceptions made concrete), one and two labels under it, and an upper-case copy;
then a few names the list does not know.  A question that raises prints the
exception's type.  Standard library only.
"""

import subprocess
import sys

import pslookup
from pslookup import columns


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


def column_answers(asked):
    """The answers of pslookup.columns for the names, from a list and from lines."""
    lines = "\n".join(asked).encode("utf-8")
    for question in ["publicsuffix", "privatesuffix", "is_public", "is_private",
                     "privateparts", "subdomain", "nameparts"]:
        ask = getattr(columns, question)
        extra = (1,) if question == "subdomain" else ()
        from_list = ask(asked, *extra, threads=2)
        from_lines = ask(lines, *extra, threads=2).decode("utf-8").split("\n")
        for name, listed, line in zip(asked, from_list, from_lines):
            yield "columns.{}\t{}\t{!r}\t{}".format(question, name, listed, line)


def tool_answers(asked):
    """The command-line tool's output lines for the names, read from its input."""
    completed = subprocess.run([sys.executable, "-m", "pslookup", "--json", "--section"],
                               input="\n".join(asked) + "\n", capture_output=True,
                               text=True, encoding="utf-8", check=True)
    return ["pslookup\t" + line for line in completed.stdout.splitlines()]


def main():
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    asked = names(sys.argv[1], count)
    for name in asked:
        for line in answers(name):
            print(line)
    for line in column_answers(asked):
        print(line)
    for line in tool_answers(asked):
        print(line)
    print("names: {}, list checksum: {}".format(len(asked), pslookup.LIST_CHECKSUM), file=sys.stderr)


if __name__ == "__main__":
    main()
