"""urlhost: the host of a URL, HOST[:PORT] form or bare name, as browsers read web URLs, and
urllib's reading elsewhere."""

import random
import sys
from pathlib import Path
from urllib.parse import urlsplit

import pytest

from pslookup import Host, urlhost

from conftest import URLLIB_REJECTS_BRACKETED_USER

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))

import make_corpus  # noqa: E402


def name(text):
    return Host(text, False)


def address(text):
    return Host(text, True)


# Each form of input, and the host read from it (None for none).
FORMS = [
    ("www.example.co.uk", name("www.example.co.uk")),
    ("https://www.example.co.uk/path?q=1#top", name("www.example.co.uk")),
    ("//shop.example.com/x", name("shop.example.com")),
    ("example.com:8080", name("example.com")),
    ("example.com:", name("example.com")),
    ("user@host.example.com:443/", name("host.example.com")),
    ("https://user:secret@Sub.Example.CO.UK:8443/a", name("Sub.Example.CO.UK")),
    ("http://a@b@c.example.com/", name("c.example.com")),
    ("mailto:user@example.com", name("example.com")),
    ("http://[2001:DB8::1]:8080/", address("2001:db8::1")),
    ("[::1]:80", address("::1")),
    ("192.168.0.1", address("192.168.0.1")),
    ("10.0.0.1.", address("10.0.0.1.")),
    ("192.168.0.1:8080", address("192.168.0.1")),
    ("2001:db8::1", address("2001:db8::1")),
    ("fe80::1%eth0", address("fe80::1%eth0")),
    ("http://shop.\u516c\u53f8.cn/", name("shop.\u516c\u53f8.cn")),
    ("https://www.example.co.uk./", name("www.example.co.uk.")),
    (" \thttps://www.exa\tmple.com/ \n", name("www.example.com")),
    ("ssh://git@Code.Example.org:22/repo", name("Code.Example.org")),
    ("git://[2001:DB8::1]/x", address("2001:db8::1")),
    ("https:///", None),
    ("https://", None),
    ("https://user@/x", None),
    ("https://:8080/", None),
    ("http://[::1/", None),
    ("http://[::1]x/", None),
    ("example.com:99999", None),
    ("example.com:http", None),
    ("http://[fe80::1%25eth0]/", None),  # no zone inside a URL
    ("http://a%2Fb.com/", None),         # a decoded "/" may not stand in a host
    ("http://ex%ample.com/", None),      # nor a "%" that decodes nothing
    ("http://%C3.com/", None),           # nor bytes that are not UTF-8
    ("http://a<b.com/", None),
]


@pytest.mark.parametrize("text,host", FORMS)
def test_forms(text, host):
    assert urlhost(text) == host


# Where the URL Standard (web schemes: http, https, ws, wss, ftp) reads another host than
# urllib.parse: input, urllib's host as written (None for none), our host.
DIFFERENCES_FROM_URLLIB = [
    # A backslash ends the authority, so what follows is path.
    ("https://evil.com\\@good.com/", "good.com", name("evil.com")),
    ("HTTPS:\\\\Example.com\\x", None, name("Example.com")),
    # Any number of slashes, or none, may follow the scheme.
    ("https:example.com", None, name("example.com")),
    ("https:///example.com/", None, name("example.com")),
    ("ws:/\\example.com", None, name("example.com")),
    # The host is percent-decoded.
    ("https://ex%61mple.com/", "ex%61mple.com", name("example.com")),
    ("https://b%C3%BCcher.de/", "b%C3%BCcher.de", name("b\u00fccher.de")),
    # A host whose last label is a number is an IPv4 address in one of its forms, or nothing.
    ("http://192.168.000.001/", "192.168.000.001", address("192.168.0.1")),
    ("http://0x7f.0.0.1/", "0x7f.0.0.1", address("127.0.0.1")),
    ("http://127.1/", "127.1", address("127.0.0.1")),
    ("http://2130706433/", "2130706433", address("127.0.0.1")),
    ("ftp://0x7F.1:21/", "0x7F.1", address("127.0.0.1")),
    ("http://1.2.3.4.5/", "1.2.3.4.5", None),
    ("http://example.09/", "example.09", None),
    ("http://4294967296/", "4294967296", None),
    # An IPv6 address is given in its shortest form.
    ("http://[0:0::0:1]/", "0:0::0:1", address("::1")),
    ("http://[::FFFF:1.2.3.4]/", "::FFFF:1.2.3.4", address("::ffff:102:304")),
    # The user information ends at the last @, brackets in it included.
    ("https://[::1]@www.example.com/", "www.example.com", name("www.example.com")),
]


@pytest.mark.parametrize("text,urllib_host,host", DIFFERENCES_FROM_URLLIB)
def test_differences_from_urllib(text, urllib_host, host):
    assert urlhost(text) == host
    try:
        assert (urlsplit(text)._hostinfo[0] or None) == urllib_host
    except ValueError:  # a newer urllib rejects brackets in the user information
        assert urllib_host is None or URLLIB_REJECTS_BRACKETED_USER and "]@" in text


# A port is ASCII digits giving 0 to 65535, whatever the interpreter's int() takes.
@pytest.mark.parametrize("port", ["+80", "-0", "\u0668\u0660", "\uff18\uff10", " 80", "8_0",
                                  "65536", "0x50"])
@pytest.mark.parametrize("form", ["https://example.com:{}/", "example.com:{}",
                                  "git://example.com:{}/"])
def test_ports_other_than_ascii_digits_mean_no_host(form, port):
    assert urlhost(form.format(port)) is None


@pytest.mark.parametrize("form", ["https://example.com:{}/", "example.com:{}",
                                  "git://example.com:{}/"])
def test_ascii_ports_up_to_65535(form):
    for port in ("0", "080", "65535", "0" * 5000 + "443"):
        assert urlhost(form.format(port)) == name("example.com")


# Numbers longer than the interpreter converts from decimal text (4300 digits on CPython 3.11
# and later) are read as too large, not raised on.
@pytest.mark.parametrize("text", ["https://example.com:" + "1" * 5000 + "/", "example.com:" + "9" * 5000,
                                  "git://example.com:" + "1" * 5000 + "/", "http://" + "1" * 5000 + "/",
                                  "http://1." + "9" * 5000 + "/", "1.2.3." + "4" * 5000])
def test_numbers_of_thousands_of_digits_mean_no_host(text):
    assert urlhost(text) is None


URL_STARTS = tuple(start for start in make_corpus.URL_STARTS if start)


@pytest.mark.parametrize("value", [b"https://example.com/", None, 1])
def test_only_str_is_read(value):
    with pytest.raises(TypeError, match="^urlhost\\(\\) argument must be str, not "):
        urlhost(value)


def real_looking_urls(count):
    """URLs around the names of the benchmark corpus (make_corpus.url_of), each with
    the form urllib reads it in: one without a scheme after //."""
    rng = random.Random(7)
    generator = make_corpus.Corpus(make_corpus.read_rules(ROOT / "data" / "public_suffix_list.dat"),
                                   rng)
    urls = []
    while len(urls) < count:
        host = generator.name()
        if not host or ".." in host or host.startswith("."):
            continue  # no host: urllib reads an empty one, the Standard none
        url = make_corpus.url_of(host, rng)
        urls.append((url, url if url.startswith(URL_STARTS) else "//" + url))
    return urls


def test_same_hosts_as_urllib_on_real_looking_urls():
    for url, urllib_form in real_looking_urls(20000):
        assert urlhost(url) == name(urlsplit(urllib_form)._hostinfo[0]), url
