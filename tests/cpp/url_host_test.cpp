#include "url_host.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pslookup::columns {
namespace {

// A host as "text" for a name, "text A" for an address, "-" for none.
std::string shown(const std::optional<UrlHost>& host) {
    if (!host) return "-";
    return std::string(host->text) + (host->is_address ? " A" : "");
}

// Where read()'s shortcut and the parser meet: each input, the host the parser
// gives.  The shortcut must give it too, or leave the input to the parser.
struct Case {
    std::string_view input;
    std::string_view host;
};

const Case BORDERS[] = {
    // Letter case, a trailing dot, empty labels.
    {"https://WWW.Example.CO.UK/", "www.example.co.uk"},
    {"http://example.com./x", "example.com."},
    {"http://a..b/", "a..b"},
    {"http://./", "."},
    // A last label of digits, or of hexadecimal digits after 0x, is an IPv4 number.
    {"http://example.123/", "-"},
    {"http://1.2.3.4./", "1.2.3.4 A"},
    {"1.2.3.4:80", "1.2.3.4 A"},
    {"http://u@1.2.3.4:8080/x", "1.2.3.4 A"},
    {"1.2.3.4.:80", "1.2.3.4 A"},
    {"01.2.3.4:80", "1.2.3.4 A"},
    {"1.2.3.256:80", "-"},
    {"1.2.3:80/", "1.2.0.3 A"},
    {"ab:80", "ab"},
    {"1:2:3", "-"},
    {"http://a.0x7F/", "-"},
    {"http://0x/", "0.0.0.0 A"},
    {"http://a.0xg/", "a.0xg"},
    {"http://a.cafe/", "a.cafe"},
    {"http://a.x/", "a.x"},
    // Labels that start with xn-- are Punycode, checked by the parser.
    {"http://XN--a.com/", "xn--a.com"},
    {"http://axn-b.com/", "axn-b.com"},
    // Ports: ASCII digits up to 65535, leading zeros allowed, or none.
    {"http://a.com:65535/", "a.com"},
    {"http://a.com:65536/", "-"},
    {"http://a.com:00000000443", "a.com"},
    {"http://a.com:/", "a.com"},
    {"http://a.com:8a/", "-"},
    {"a.com:80", "a.com"},
    {"a.com:99999", "-"},
    // An empty host, and user information.
    {"http:///", "-"},
    {"http://:80/", "-"},
    {"http://u:p@a.com/", "a.com"},
    {"http://u@/", "-"},
    {"http://[::1]@a.com/", "a.com"},
    {"http://a@b@c.com:8/", "c.com"},
    {"u:p@A.com/x", "a.com"},
    {"http://a.com/@b.com", "a.com"},
    // Other schemes and forms that look like a host with a port.
    {"file://Host/x", "host"},
    {"git://Host/x", "Host"},
    {"http:80", "0.0.0.80 A"},
    {"a.com://b.com/", "b.com"},
    {"fe80::1%a@b.com/", "fe80::1%a@b.com/ A"},
    {"ab::1", "ab::1 A"},
    // Tabs and newlines are dropped wherever they stand, backslashes are slashes.
    {"ht\ttp://a.com/", "a.com"},
    {"x:/\t/b.com/", "b.com"},
    {"http://a.c\nom/", "a.com"},
    {"http://a.com\\@b.com/", "a.com"},
    {" \x01http://a.com/ ", "a.com"},
    // Names outside ASCII: IDNA label by label, the whole host checked after it.
    {"https://M\xc3\x9c\x6e\x63hen.DE/", "xn--mnchen-3ya.de"},
    {"http://\xef\xbd\x85x.\xe4\xbe\x8b\xe3\x81\x88/", "ex.xn--r8jz45g"},     // ｅx.例え
    {"http://a\xe3\x80\x82" "b\xc3\xa9/", "a.xn--b-bga"},                            // a。bé
    {"http://\xc3\xa9.\xef\xbc\x91/", "-"},                                    // é.１: a number
    {"http://\xc3\xa9.xn--ab/", "-"},                                          // not Punycode
    {"http://\xc3\xa9.XN--MNCHEN-3YA/", "xn--9ca.xn--mnchen-3ya"},
    {"http://xn--ab.com/", "xn--ab.com"},                                         // ASCII: not checked
    {"http://a\xef\xbc\x8f" "b.com/", "-"},                                      // ａ／b: '/' after IDNA
    {"http://\xc2\xad.com/", ".com"},                                              // a soft hyphen maps to nothing
    {"http://\xc2\xad/", "-"},
    {"http://a\xe2\x80\x8d" "b.com/", "-"},                                         // a joiner out of place
    {"http://\xcc\x81" "a.com/", "-"},                                               // a combining mark first
    {"http://a\xcc\x81.com/", "xn--1ca.com"},                                     // composed to á
    {"http://\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.com/", "xn--9dbne9b.com"},    // right to left
};

TEST(UrlHost, BordersOfTheShortcut) {
    UrlHostReader reader;
    for (const Case& border : BORDERS) {
        EXPECT_EQ(shown(reader.read_parsed(border.input)), border.host) << border.input;
        EXPECT_EQ(shown(reader.read(border.input)), border.host) << border.input;
    }
}

// Inputs made of pieces around those borders: the shortcut agrees with the
// parser on every one.
TEST(UrlHost, ShortcutAgreesWithTheParser) {
    const std::vector<std::string> starts = {"http://", "HTTPS://", "ws://", "ftp://", "file://", "git://", "//",
                                             "///", "", "", "http:", "a+b://", "x:", "ht\ttp://", " "};
    const std::vector<std::string> users = {"", "", "", "u@", "u:p@", "@", "[::1]@", "a@b@", "%41@", "u\t@"};
    const std::vector<std::string> labels = {"a",   "B",    "www",   "EXAMPLE", "co",     "0",   "09",
                                             "255", "0x",   "0X1F",  "0xg",     "x",      "xn--a", "XN--b",
                                             "a-b", "-",    "",      "cafe",    "\xc3\xa9", "a_b", "a%41",
                                             // outside ASCII: U-labels, full-width letters, digits and dots,
                                             // a character that maps to '/', a soft hyphen, a joiner, a
                                             // combining mark, right to left with and without a digit first
                                             "M\xc3\x9cnchen", "\xe4\xbe\x8b\xe3\x81\x88", "\xef\xbd\x85x",
                                             "\xef\xbc\x91", "a\xe3\x80\x82" "b", "\xef\xbd\x98n--mnchen-3ya",
                                             "a\xef\xbc\x8f", "\xc2\xad", "a\xe2\x80\x8d" "b", "\xcc\x81" "a",
                                             "a\xcc\x81",
                                             "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "1\xd7\xa9\xd7\x9c", "xn--mnchen-3ya",
                                             // hosts across more than one block of sixteen bytes
                                             "abcdefghijklmnopqrstuvwxyz0123456789", "MiXeD-Case-Label-Over-Sixteen"};
    // IPv4 numbers, for hosts made of them only
    const std::vector<std::string> numbers = {"1", "0", "255", "256", "01", "0x1F", "4294967295", ""};
    const std::vector<std::string> ports = {"", "", ":", ":80", ":65536", ":00000000443", ":8a", ":-1", "::1"};
    const std::vector<std::string> ends = {"", "/", "/x?y", "?q", "#f", "\\", "\t", " ", "@x", ":", "%zone"};
    std::mt19937 random(43);
    const auto pick = [&](const std::vector<std::string>& pieces) -> const std::string& {
        return pieces[random() % pieces.size()];
    };
    UrlHostReader reader;
    UrlHostReader parser;
    for (int round = 0; round < 50000; ++round) {
        std::string input = pick(starts) + pick(users);
        const unsigned label_count = 1 + random() % 4;
        const bool address = random() % 4 == 0;
        for (unsigned label = 0; label < label_count; ++label) {
            input += (label ? "." : "") + pick(address ? numbers : labels);
        }
        input += pick(ports) + pick(ends);
        ASSERT_EQ(shown(reader.read(input)), shown(parser.read_parsed(input))) << input;
    }
}

}  // namespace
}  // namespace pslookup::columns
