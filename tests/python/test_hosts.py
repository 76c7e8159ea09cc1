"""urlhost: the host of a URL, HOST[:PORT] form or bare name, as the URL Standard reads it (ada, the
parser inside browsers and Node.js), with scheme-less forms read as if after "http://"."""

import importlib.metadata
import random
import re
import sys
from pathlib import Path
from urllib.parse import urlsplit

import pytest

from pslookup import Host, urlhost
from pslookup._hosts import is_address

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
    ("https://user:secret@Sub.Example.CO.UK:8443/a", name("sub.example.co.uk")),
    ("http://a@b@c.example.com/", name("c.example.com")),
    ("mailto:user@example.com", name("example.com")),
    ("http://[2001:DB8::1]:8080/", address("2001:db8::1")),
    ("[::1]:80", address("::1")),
    ("192.168.0.1", address("192.168.0.1")),
    ("10.0.0.1.", address("10.0.0.1.")),
    ("192.168.0.1:8080", address("192.168.0.1")),
    ("2001:db8::1", address("2001:db8::1")),
    ("fe80::1%eth0", address("fe80::1%eth0")),
    ("http://shop.\u516c\u53f8.cn/", name("shop.xn--55qx5d.cn")),
    # Full-width dots and letters are mapped as browsers map them (UTS 46).
    ("https://www.EXAMPLE\u3002co\uff0euk/", name("www.example.co.uk")),
    ("www.\uff45xample.co\uff61uk:80", name("www.example.co.uk")),
    # Full-width digits and dots make an address, not a name.
    ("\uff11\uff12\uff17\uff0e\uff10\uff0e\uff10\uff0e\uff11", address("127.0.0.1")),
    ("http://\uff11\uff12\uff17\u3002\uff10\u3002\uff10\u3002\uff11/", address("127.0.0.1")),
    ("https://www.example.co.uk./", name("www.example.co.uk.")),
    (" \thttps://www.exa\tmple.com/ \n", name("www.example.com")),
    # Another scheme followed by // has an opaque host, as written.
    ("ssh://git@Code.Example.org:22/repo", name("Code.Example.org")),
    ("git://10.0.0.1/x", address("10.0.0.1")),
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
    ("HTTPS:\\\\Example.com\\x", None, name("example.com")),
    # Any number of slashes, or none, may follow the scheme.
    ("https:example.com", None, name("example.com")),
    ("https:///example.com/", None, name("example.com")),
    ("ws:/\\example.com", None, name("example.com")),
    # The host is percent-decoded.
    ("https://ex%61mple.com/", "ex%61mple.com", name("example.com")),
    ("https://b%C3%BCcher.de/", "b%C3%BCcher.de", name("xn--bcher-kva.de")),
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
SCHEMES = tuple(start for start in URL_STARTS if "://" in start)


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
    # urllib lower-cases .hostname as the Standard does, but leaves U-labels as they are.
    for url, urllib_form in real_looking_urls(20000):
        hostname = urlsplit(urllib_form).hostname
        if hostname.isascii():
            assert urlhost(url) == name(hostname), url


# --- The same hosts as ada's own Python package ----------------------------------------------

def vendored_ada_version():
    """The release of ada that third_party/ada holds."""
    header = (ROOT / "third_party" / "ada" / "ada.h").read_text(encoding="utf-8")
    return re.search(r'#define ADA_VERSION "([^"]+)"', header).group(1)


try:
    import ada_url
    ADA_URL_VERSION = importlib.metadata.version("ada-url")
except ImportError:  # no wheel for this interpreter
    ada_url = ADA_URL_VERSION = None
needs_ada_url = pytest.mark.skipif(
    ADA_URL_VERSION != vendored_ada_version(),
    reason="ada-url {} has no wheel for this interpreter".format(vendored_ada_version()))

# URLs that parsers get wrong, by the kind of trouble.
HOSTILE_URLS = [
    # Percent-encoding in the host, good and bad.
    "http://%65xample.com/", "http://ex%2Eample.com/", "http://%F0%9F%98%80.com/", "http://a%00b.com/",
    "http://%zz.com/", "http://xn--%61.com/", "http://%E3%80%82example.com/", "git://%41b.c/",
    # Backslashes, which special schemes read as slashes.
    "http:\\\\a.com\\b", "http://a.com\\@b.com/", "https:/\\/\\a.com", "git://a.com\\@b.com/",
    # Tabs and newlines inside, and controls and spaces around.
    "ht\ttp://a.\nco\rm/", "http://exa\tmple.com:8\t0/", "\x00\x1f http://a.com/ \x01", "http://a .com/",
    # User parts holding @ and [.
    "http://a@b@c.com/", "http://[::1]@host.com/", "http://u:p[@x.com/", "http://u@[::1]:8/",
    "https://@a.com", "http://a:b@/", "http://[a@b.com/",
    # IPv4 in all its number forms.
    "http://0x7f.1/", "http://017700000001/", "http://127.0.0.0x1/", "http://1.2.3.4./", "http://1.2.3.256/",
    "http://0x100000000/", "http://4294967295/", "http://08/", "http://0x/", "http://1.2.3.4.5/",
    "http://09.1/", "http://1..2/", "http://0xffffffff/", "http://\uff11\uff12\uff17.0.0.1/",
    # IPv6 with IPv4 inside, well formed and not.
    "http://[::ffff:1.2.3.4]/", "http://[::1.2.3.4]/", "http://[::ffff:1.2.3]/", "http://[::ffff:1.2.3.04]/",
    "http://[1:2:3:4:5:6:1.2.3.4]/", "http://[1:2:3:4:5:6:7:1.2.3.4]/", "http://[::1]:65536/",
    "http://[0::0:0:1]/", "http://[fe80::1%25eth0]/", "git://[::1.2.3.4]/",
    # Full-width and ideographic dots, and other IDNA mappings.
    "https://www.EXAMPLE\u3002co\u3002uk/", "https://www.example\uff0eco\uff0euk/",
    "https://\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45.com/", "https://a\uff61b/", "http://Fa\u00df.de/",
    "http://\u0661.\u0662/", "http://xn--nxasmq6b.com/", "http://xn--a.com/", "http://a\u200db.com/",
    "http://\u00e9.com./", "http://.example.com/", "http://example..com/",
    # The same beside a label outside ASCII, which IDNA reads label by label.
    "http://\u00e9.xn--a.com/", "http://\u00e9.XN--NXASMQ6B.com/", "http://a\uff0fb.\u00e9/", "http://\u00ad.com/",
    "http://\u00e9.\uff11/", "http://\u00e9.0x\uff11/", "http://" + "\u00e9" * 8_200 + ".com/", "http://\u0301a.com/",
    # Ports.
    "http://a.com:65535/", "http://a.com:65536/", "http://a.com:0080/", "http://a.com:+80/", "ws://a.com:/",
    # The borders of the common shape that the reader takes without the full parser: letter case,
    # a trailing dot, empty labels, a last label of digits or 0x, xn--, ports, empty hosts, users.
    "HTTP://WWW.EXAMPLE.COM/", "https://a.b.c./", "http://a..b/", "http://./", "http://a.123/",
    "http://a.0x1F/", "http://a.0xg/", "http://a.cafe/", "http://XN--nxasmq6b.COM/", "http://axn-b.com/",
    "http://a.com:0/", "http://a.com:00000443/", "http://a.com:/", "http://a.com:8a/", "http://:80/",
    "http:///a.com", "http://u:p@A.com:8/", "http://u@/", "http://a@b@C.com?x", "ws://A.b?x", "ftp://a.b#c",
    "wss://a-.-b/", "file://Host/x", "http://" + "A" * 20_000 + ".com/",
    # 1 MB inputs.
    "http://" + "a." * 500_000 + "com/", "http://a.com/" + "p" * 1_000_000, "http://" + "b" * 1_000_000 + ".com/",
    "http://" + "%41" * 350_000 + ".com/", "https://u" + "@" * 1_000_000 + "a.com/",
]


def ada_host(url):
    """The host that ada's Python package reads in `url`, in urlhost's form."""
    try:
        parts = ada_url.parse_url(url, attributes=("hostname", "host_type", "scheme_type"))
    except ValueError:
        return None
    host = parts["hostname"]
    if not host:
        return None
    if parts["host_type"] == ada_url.HostType.IPV6:
        return address(host[1:-1])
    if parts["host_type"] == ada_url.HostType.IPV4:
        return address(host)
    if parts["scheme_type"] == ada_url.SchemeType.NOT_SPECIAL and is_address(host):
        return address(host)  # an opaque host written as an address
    return name(host)


@needs_ada_url
@pytest.mark.parametrize("url", HOSTILE_URLS, ids=lambda url: repr(url[:40]))
def test_same_hosts_as_ada_on_hostile_urls(url):
    assert urlhost(url) == ada_host(url)


@needs_ada_url
def test_same_hosts_as_ada_on_real_looking_urls():
    for url, urllib_form in real_looking_urls(20000):
        # Scheme-less forms are read as if after "http://"; bare addresses as written.
        ada_form = url if url.startswith(SCHEMES) else "http://" + url
        if not is_address(url):
            assert urlhost(url) == ada_host(ada_form), url


# Scheme-less input: read as ada reads it after "http://", except an address as it stands.
@needs_ada_url
@pytest.mark.parametrize("text", ["example.com:8080", "User@Example.com:443/x", "[::1]:443", "a\u3002b.jp",
                                  "mailto:user@example.com", "127.1", "//a.com/", "xn--a.com", "A.B.COM:0080/x",
                                  "u:p@b.example.com?q", "///a.com#f", "a.0x1F", "ab::1x"])
def test_scheme_less_input_reads_as_after_http(text):
    assert urlhost(text) == ada_host("http://" + text)


@pytest.mark.parametrize("text", ["10.0.0.1.", "fe80::1%eth0", "::ffff:1.2.3.4", "2001:db8::1."])
def test_an_address_as_it_stands_is_kept_as_written(text):
    assert urlhost(text) == address(text)
