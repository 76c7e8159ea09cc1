"""The host of a URL, a HOST[:PORT] form or a bare name, the way browsers read it.

One reader serves the package (``urlhost``) and the command-line tool's --url.

- An input that is an IP address as it stands (dotted IPv4, with or without a
  trailing dot, or IPv6, with or without a zone such as ``%eth0``) is that address.
- A URL of the schemes http, https, ws, wss and ftp is read as the WHATWG URL
  Standard reads it: leading and trailing C0 controls and spaces are ignored, and
  tabs and newlines anywhere; any run of slashes or backslashes may follow the
  scheme; the authority ends at the first ``/``, ``\\``, ``?`` or ``#``; the user
  information ends at its last ``@``; the port, if any, is ASCII digits up to
  65535; the host is percent-decoded (it must then be UTF-8) and may hold none of
  the Standard's forbidden domain code points; a bracketed host is an IPv6 address
  (no zone); and a host whose last label is a number (decimal, ``0x`` hexadecimal or
  ``0`` octal) is an IPv4 address in one of the Standard's forms (``127.1``,
  ``0x7f.0.0.1``, ``192.168.000.001``) or, when it is none, no host.  Such
  addresses are given in their usual form (``127.0.0.1``, ``::1``).  The Standard's
  IDNA mapping (domain to ASCII) is left out: a name is given as the URL writes
  it, letters and U-labels unchanged, since the lookup lower-cases it and the list
  holds both label forms.
- A URL of any other scheme followed by ``//`` has no host in the Standard's sense
  (its host is opaque), and is read as Python's ``urllib.parse`` reads it, with the
  port checked the same way as above.
- Any other input is read as what follows the ``//`` of an http URL, a host with
  an optional user, port and path, so that ``example.com:8080`` is the host
  ``example.com``, not the scheme ``example.com``.
"""

from __future__ import annotations

import ipaddress
import re
from typing import NamedTuple, Optional
from urllib.parse import unquote, urlsplit

__all__ = ["Host", "urlhost", "is_address"]


class Host(NamedTuple):
    """The host of a URL: its text, and whether it is an IP address (which has no
    public suffix) rather than a name."""

    text: str
    """The host: a name as the input writes it (percent-decoded in the URLs that
    browsers decode), or an address (without brackets)."""
    is_address: bool
    """Whether `text` is an IPv4 or IPv6 address."""


# A Host made without the named tuple's Python-level constructor.
_new_host = tuple.__new__

# The schemes whose URLs are read as the URL Standard reads them.
WEB_SCHEMES = frozenset({"http", "https", "ws", "wss", "ftp"})
SCHEME_CHARACTERS = frozenset("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.")
# Ignored at both ends of an input: C0 controls and space; and anywhere in it:
# tab, line feed and carriage return.
C0_CONTROLS_AND_SPACE = "".join(map(chr, range(0x21)))
TAB_AND_NEWLINES = dict.fromkeys(map(ord, "\t\n\r"))
# Code points that a host may not hold once percent-decoded: the URL Standard's
# forbidden domain code points.
FORBIDDEN_IN_HOST = re.compile(r"[\x00-\x20#%/:<>?@\[\\\]^|\x7f]")
# The characters other than / that end the authority of a web URL.
AUTHORITY_END = re.compile(r"[\\?#]")
DIGITS = frozenset("0123456789")
OCTAL_DIGITS = frozenset("01234567")
HEX_DIGITS = frozenset("0123456789abcdefABCDEF")
MAX_PORT = 65535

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
    try:
        ipaddress.ip_address(text)
    except ValueError:
        return False
    return True


def urlhost(text: str) -> Optional[Host]:
    """The host of `text`, a URL, a HOST[:PORT] form (with an optional user and
    path) or a bare name or address, or None when it has none (no host, a port
    that is not a number from 0 to 65535, a host that is not valid in a URL).  The
    module's docstring says how each form is read."""
    if not isinstance(text, str):
        raise TypeError("urlhost() argument must be str, not {}".format(type(text).__name__))
    text = text.strip(C0_CONTROLS_AND_SPACE)
    if "\t" in text or "\n" in text or "\r" in text:
        text = text.translate(TAB_AND_NEWLINES)
    colon = text.find(":")
    if colon > 0:
        scheme = text[:colon]
        if scheme in WEB_SCHEMES or scheme.isascii() and scheme.lower() in WEB_SCHEMES:
            return web_host(text, colon + 1)
    # An IPv6 address would read as a scheme or a host and port.
    if is_address(text):
        return _new_host(Host, (text, True))
    if (colon > 0 and text.startswith("//", colon + 1) and text[0].isalpha()
            and SCHEME_CHARACTERS.issuperset(text[:colon])):
        return other_scheme_host(text)
    return web_host(text, 0)


def web_host(text: str, start: int) -> Optional[Host]:
    """The host of the web URL whose scheme and colon end at `start` (0 for a text
    read as what follows the // of an http URL), as the URL Standard reads it."""
    rest = text[start:].lstrip("/\\")
    authority = rest.partition("/")[0]
    if "\\" in authority or "?" in authority or "#" in authority:
        authority = authority[:AUTHORITY_END.search(authority).start()]  # type: ignore[union-attr]
    at = authority.rfind("@")
    if at >= 0:
        authority = authority[at + 1:]
        if not authority:
            return None
    if authority[:1] == "[":
        close = authority.find("]")
        if close < 0:
            return None
        host = authority[:close + 1]
        after = authority[close + 1:]
        if after and after[0] != ":":
            return None
        port = after[1:]
    else:
        host, _, port = authority.partition(":")
    if port and not valid_port(port):
        return None
    if not host:
        return None
    if host[0] == "[":
        address = ipv6_text(host[1:-1])
        return None if address is None else _new_host(Host, (address, True))
    if "%" in host:
        try:
            host = unquote(host, errors="strict")
        except UnicodeDecodeError:
            return None
    if FORBIDDEN_IN_HOST.search(host):
        return None
    # The last label, not counting an empty one after a final dot.
    end = len(host) - 1 if host[-1] == "." else len(host)
    last = host[host.rfind(".", 0, end) + 1:end]
    if (last.isdigit() and last.isascii()) or (last[:2] in ("0x", "0X")
                                               and HEX_DIGITS.issuperset(last[2:])):
        address = ipv4_text(host)
        return None if address is None else _new_host(Host, (address, True))
    return _new_host(Host, (host, False))


def valid_port(port: str) -> bool:
    """Whether `port` is ASCII digits giving a number from 0 to 65535."""
    if not (port.isascii() and port.isdigit()):
        return False
    # Leading zeros are allowed, but not converted, nor a longer number: Python
    # refuses to convert more than a few thousand decimal digits.
    digits = port.lstrip("0")
    return len(digits) <= 5 and int(digits or "0") <= MAX_PORT


def ipv4_number(text: str) -> Optional[int]:
    """The URL Standard's IPv4 number: decimal, 0x or 0X hexadecimal, or octal with
    a leading 0; None for anything else."""
    if not text:
        return None
    if text[:2] in ("0x", "0X"):
        digits, allowed, base = text[2:], HEX_DIGITS, 16
    elif len(text) > 1 and text[0] == "0":
        digits, allowed, base = text[1:], OCTAL_DIGITS, 8
    else:
        digits, allowed, base = text, DIGITS, 10
    if not digits:
        return 0
    if not allowed.issuperset(digits):
        return None
    if base == 10 and len(digits.lstrip("0")) > 10:
        # Beyond any IPv4 number, and not converted: Python refuses to convert
        # more than a few thousand decimal digits.
        return 1 << 32
    return int(digits, base)


def ipv4_text(host: str) -> Optional[str]:
    """The dotted form of the IPv4 address that `host` writes in one of the URL
    Standard's forms (one to four numbers, the last filling the remaining bytes),
    or None when it writes none."""
    parts = host.split(".")
    if parts[-1] == "" and len(parts) > 1:
        parts.pop()
    if len(parts) > 4:
        return None
    numbers = []
    for part in parts:
        number = ipv4_number(part)
        if number is None:
            return None
        numbers.append(number)
    last = numbers.pop()
    if any(number > 255 for number in numbers) or last >= 256 ** (4 - len(numbers)):
        return None
    value = last
    for position, number in enumerate(numbers):
        value += number << (8 * (3 - position))
    return "{}.{}.{}.{}".format(value >> 24, (value >> 16) & 255, (value >> 8) & 255, value & 255)


def ipv6_text(inside: str) -> Optional[str]:
    """The URL Standard's form of the IPv6 address written between brackets: lower
    case, the first longest run of two or more zero pieces as ::, never an embedded
    IPv4 form; None when `inside` is no IPv6 address (a zone is not allowed)."""
    if "%" in inside or not inside:
        return None
    try:
        value = int(ipaddress.IPv6Address(inside))
    except ValueError:
        return None
    pieces = [(value >> (16 * (7 - index))) & 0xFFFF for index in range(8)]
    best_start, best_length, start = -1, 1, -1
    for index, piece in enumerate(pieces + [1]):
        if piece == 0:
            if start < 0:
                start = index
        elif start >= 0:
            if index - start > best_length:
                best_start, best_length = start, index - start
            start = -1
    texts = ["%x" % piece for piece in pieces]
    if best_start < 0:
        return ":".join(texts)
    return (":".join(texts[:best_start]) + "::"
            + ":".join(texts[best_start + best_length:]))


def other_scheme_host(text: str) -> Optional[Host]:
    """The host of a URL whose scheme the URL Standard gives an opaque host, as
    urllib.parse reads it; None when urllib rejects the URL, for a bad port, and
    for an empty host."""
    try:
        parts = urlsplit(text)
    except ValueError:
        return None
    # _hostinfo is urllib's split of the network location after the user
    # information: the host as written (.hostname lower-cases it) and the port.
    host, port = parts._hostinfo  # type: ignore[attr-defined]
    if port is not None and not valid_port(port):
        return None
    if not host:
        return None
    if parts.netloc.rpartition("@")[2].startswith("["):
        # A host in brackets is an IPv6 (or future) address literal; urlsplit has
        # checked that it is well formed.
        return _new_host(Host, (host.lower(), True))
    return _new_host(Host, (host, is_address(host)))
