// The host of a URL, read as the WHATWG URL Standard reads it (by ada), with the
// forms that logs write without a scheme read as what follows the // of an http
// URL.  No Python in it: the per-URL function and the columns share it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pslookup::columns {

struct UrlHost {
    std::string_view text;  // valid until the reader's next read, and while its input is
    bool is_address;        // an IPv4 or IPv6 address (no brackets), not a name
};

// Reads hosts one URL at a time, keeping the text of the last one; one reader per
// thread.  `input` must be well-formed UTF-8.
//
// - An input that is an IP address as it stands (dotted IPv4, with or without a
//   trailing dot; IPv6, with or without a zone such as "%eth0") is that address,
//   as written.
// - A URL whose scheme is special in the Standard (http, https, ws, wss, ftp,
//   file), and a URL of any scheme whose colon is followed by "//", has the host
//   that the Standard's parser gives: a name in lower case with its IDNA A-labels,
//   an address in its usual form; none where the parser fails or the host is
//   empty.  Other schemes have an opaque host, as written but percent-encoded.
// - Any other input (a name, "HOST:PORT", "user@HOST/path", "mailto:user@HOST")
//   is read as if "http://" came before it.
//
// Most URLs in logs have a plain name for a host; read() takes those without the
// parser, giving the host that the parser gives (common_host in url_host.cpp says
// which inputs), and hands every other input to it.
class UrlHostReader {
public:
    std::optional<UrlHost> read(std::string_view input);
    // The same reading with the parser for every input: what read() must agree with.
    std::optional<UrlHost> read_parsed(std::string_view input);

private:
    std::optional<UrlHost> parse(std::string_view input);  // `input` trimmed


    std::string cleaned_;  // the input without tabs and newlines, when it has any
    std::string url_;      // "http://" and the input, for input read as an http URL
    std::string host_;     // the last host
};

}  // namespace pslookup::columns
