// The host of a URL, read as the WHATWG URL Standard reads it (by ada), with the
// forms that logs write without a scheme read as what follows the // of an http
// URL.  No Python in it: the per-URL function and the columns share it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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
// which inputs), and hands every other input to it.  A name outside ASCII goes
// through the parser's IDNA step label by label, and the reader keeps each
// label's form for the URLs that follow.
class UrlHostReader {
public:
    std::optional<UrlHost> read(std::string_view input);
    // The same reading with the parser for every input: what read() must agree with.
    std::optional<UrlHost> read_parsed(std::string_view input);

private:
    std::optional<UrlHost> parse(std::string_view input);  // `input` trimmed
    // `host`, the host of `input` as written, with characters outside ASCII.
    std::optional<UrlHost> read_international(std::string_view input, std::string_view host);
    // The IDNA form of a label outside ASCII, or none where IDNA refuses it.
    const std::optional<std::string>* converted_label(std::string_view label);

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    // Labels outside ASCII come back again and again in a log (the same few
    // top-level and second-level domains), and IDNA takes microseconds a label.
    static constexpr std::size_t LABELS_KEPT = 4096;     // then the labels kept are let go
    static constexpr std::size_t LABEL_KEPT_SIZE = 255;  // longer labels are converted each time
    std::unordered_map<std::string, std::optional<std::string>, TextHash, std::equal_to<>> labels_;
    std::optional<std::string> label_;  // the last long label's form

    std::string cleaned_;  // the input without tabs and newlines, when it has any
    std::string url_;      // "http://" and the input, for input read as an http URL
    std::string host_;     // the last host
};

}  // namespace pslookup::columns
