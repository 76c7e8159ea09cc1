"""The host of a URL, a HOST[:PORT] form or a bare name, the way browsers read it.

One reader serves the package (``urlhost``), ``pslookup.columns`` and the
command-line tool's --url: ada, the URL Standard's parser, in the native module
``pslookup._columns`` (src/columns/url_host.hpp says how each form is read).

- An input that is an IP address as it stands (dotted IPv4, with or without a
  trailing dot, or IPv6, with or without a zone such as ``%eth0``) is that
  address, as written.
- A URL of a special scheme (http, https, ws, wss, ftp, file), or of any scheme
  followed by ``//``, has the host that the WHATWG URL Standard gives it:
  leading and trailing C0 controls and spaces are ignored, and tabs and newlines
  anywhere; a name is percent-decoded, mapped by IDNA (UTS 46: lower case,
  full-width dots and letters folded, U-labels as A-labels) and checked; a host
  whose last label is a number is an IPv4 address in one of the Standard's forms
  (``127.1``, ``0x7f.0.0.1``) or no host; addresses come in their usual form
  (``127.0.0.1``, ``::1``).  A scheme that is not special has an opaque host: as
  written, percent-encoded where the Standard says.
- Any other input is read as what follows the ``//`` of an http URL, a host with
  an optional user, port and path, so that ``example.com:8080`` is the host
  ``example.com``, not the scheme ``example.com``.

A URL that the Standard refuses (a bad port, a forbidden character in the host,
an IDNA error) has no host.  Names come only as A-labels: the list holds both
label forms, so every lookup answers an A-label as it answers its U-label.
"""

from __future__ import annotations

from pslookup._columns import url_host as _url_host

__all__ = ["Host", "urlhost", "is_address"]

# Type checkers see a typing.NamedTuple; at run time the package does not import
# typing (with what it imports, two thirds of `import pslookup` on CPython, and
# several megabytes on PyPy), and the class is made by collections.namedtuple,
# which typing.NamedTuple uses too.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import NamedTuple, Optional

    class _HostFields(NamedTuple):
        text: str
        is_address: bool
else:
    from collections import namedtuple as _namedtuple

    _HostFields = _namedtuple("Host", ["text", "is_address"])
    _HostFields.text.__doc__ = (
        "The host: a name as the URL Standard gives it (lower case, A-labels), an opaque host of a scheme "
        "that is not special, or an address (without brackets).")
    _HostFields.is_address.__doc__ = "Whether `text` is an IPv4 or IPv6 address."


class Host(_HostFields):
    """The host of a URL: its text, and whether it is an IP address (which has no
    public suffix) rather than a name."""

    __slots__ = ()


if not TYPE_CHECKING:
    # As typing.NamedTuple's class has them, for typing.get_type_hints(Host).
    Host.__annotations__ = {"text": "str", "is_address": "bool"}


# The characters of an IPv6 address.
IPV6_CHARACTERS = "0123456789abcdefABCDEF:."


def is_address(text: str) -> bool:
    """Whether `text`, without one trailing dot, is an IPv4 address in the dotted
    form or an IPv6 address (with or without a zone)."""
    if text.endswith("."):
        text = text[:-1]
    # The parse is slow for a text that is no address; most such texts fail these
    # cheap tests first.
    if ":" in text:
        if text.partition("%")[0].strip(IPV6_CHARACTERS):  # all but a zone ("%eth0")
            return False
    elif text.count(".") != 3 or not text.replace(".", "").isdigit():
        return False
    import ipaddress  # only here: most texts fail the tests above, and most programs never get here

    try:
        ipaddress.ip_address(text)
    except ValueError:
        return False
    return True


# A Host made without the named tuple's Python-level constructor.
_new_host = tuple.__new__


def urlhost(text: str) -> Optional[Host]:
    """The host of `text`, a URL, a HOST[:PORT] form (with an optional user and
    path) or a bare name or address, or None when it has none (no host, a URL
    that the URL Standard refuses).  The module's docstring says how each form is
    read."""
    found = _url_host(text)
    return None if found is None else _new_host(Host, found)
