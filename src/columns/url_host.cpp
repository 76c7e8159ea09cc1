#include "url_host.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "ada.h"
#include "ascii_pass.hpp"

namespace pslookup::columns {
namespace {

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `text` is four decimal numbers from 0 to 255 without leading zeros,
// separated by dots, with or without one trailing dot: the dotted IPv4 form.
bool is_dotted_ipv4(std::string_view text) noexcept {
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    int numbers = 0;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = position;
        unsigned value = 0;
        while (position < text.size() && is_ascii_digit(text[position]) && position - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[position] - '0');
            ++position;
        }
        const std::size_t digits = position - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        ++numbers;
        if (position == text.size()) return numbers == 4;
        if (text[position] != '.' || numbers == 4) return false;
        ++position;
    }
}

constexpr std::string_view IPV6_CHARACTERS = "0123456789abcdefABCDEF:.";

// Whether `text` is an IPv6 address, with or without a zone ("%eth0", not empty
// and without a second '%'), and with or without one trailing dot.
bool is_ipv6(std::string_view text) {
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    const std::size_t percent = text.find('%');
    if (percent != std::string_view::npos) {
        const std::string_view zone = text.substr(percent + 1);
        if (zone.empty() || zone.find('%') != std::string_view::npos) return false;
        text = text.substr(0, percent);
    }
    // The longest IPv6 text is 45 characters (eight groups, or six and an IPv4 tail).
    if (text.size() > 45 || text.find(':') == std::string_view::npos ||
        text.find_first_not_of(IPV6_CHARACTERS) != std::string_view::npos) {
        return false;
    }
    std::array<char, 46> terminated{};
    std::copy(text.begin(), text.end(), terminated.begin());
    std::array<unsigned char, 16> address{};
    return inet_pton(AF_INET6, terminated.data(), address.data()) == 1;
}

// Whether `scheme` is one the Standard calls special, in any letter case.
bool is_special_scheme(std::string_view scheme) noexcept {
    constexpr std::string_view SPECIAL[] = {"http", "https", "ws", "wss", "ftp", "file"};
    return std::any_of(std::begin(SPECIAL), std::end(SPECIAL), [&](std::string_view special) {
        return special.size() == scheme.size() &&
               std::equal(special.begin(), special.end(), scheme.begin(), [](char a, char b) {
                   return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
               });
    });
}

// Whether `scheme` is made of the characters of a URL scheme, a letter first.
bool is_scheme(std::string_view scheme) noexcept {
    return !scheme.empty() && is_ascii_alpha(scheme.front()) &&
           std::all_of(scheme.begin(), scheme.end(), [](char c) {
               return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
           });
}

bool is_c0_control_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) noexcept { return c == '\t' || c == '\n' || c == '\r'; }


// Inputs longer than this are left to the parser, which refuses a URL whose
// encoded form passes 4 GiB (percent-encoding can triple a text).
constexpr std::size_t COMMON_INPUT_LIMIT = std::size_t{1} << 30;
// Hosts longer than this are left to the parser too: its IDNA step, which it
// takes for a host with an upper-case letter or "xn-", refuses inputs past 16 KiB.
constexpr std::size_t COMMON_HOST_LIMIT = 16384;

// What a byte can be in the input that common_host reads.
enum CharacterKind : unsigned char {
    HOST_CHARACTER = 1,    // A-Z, a-z, 0-9, '.' and '-'
    UPPER_CASE = 2,        // A-Z
    SCHEME_CHARACTER = 4,  // a host character, or '+'
    AUTHORITY_END = 8,     // '/', '?' and '#' end the authority of a special URL
    AT_SIGN = 16,          // '@' ends the user information
    NOT_COMMON = 32,       // '\\', which ends it too, and tab, LF and CR, which the parser drops
    NON_ASCII = 64,        // a byte of a character outside ASCII, which a name may hold
};

constexpr std::array<unsigned char, 256> CHARACTER_KINDS = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 0; c < 256; ++c) {
        unsigned char kind = 0;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
            kind = HOST_CHARACTER | SCHEME_CHARACTER;
        } else if (c >= 'A' && c <= 'Z') {
            kind = HOST_CHARACTER | UPPER_CASE | SCHEME_CHARACTER;
        } else if (c == '+') {
            kind = SCHEME_CHARACTER;
        } else if (c == '/' || c == '?' || c == '#') {
            kind = AUTHORITY_END;
        } else if (c == '@') {
            kind = AT_SIGN;
        } else if (c == '\\' || c == '\t' || c == '\n' || c == '\r') {
            kind = NOT_COMMON;
        } else if (c >= 0x80) {
            kind = HOST_CHARACTER | NON_ASCII;
        }
        kinds[static_cast<std::size_t>(c)] = kind;
    }
    return kinds;
}();

unsigned char kind_of(char c) noexcept { return CHARACTER_KINDS[static_cast<unsigned char>(c)]; }

bool is_hex_digit(char c) noexcept {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the parser reads `host` (letters in either case) as an IPv4 address,
// or refuses it as one: its last label, after one trailing dot, is a decimal
// number or a hexadecimal one that starts with "0x".
bool ends_in_number(std::string_view host) noexcept {
    if (host.ends_with('.')) host.remove_suffix(1);
    const std::string_view last = host.substr(host.rfind('.') + 1);  // npos + 1 is 0
    if (last.empty()) return false;
    if (std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           std::all_of(last.begin() + 2, last.end(), is_hex_digit);
}

// Whether `text` starts as an IPv6 address with a zone does (whose zone may
// hold any character), or is made of the characters of one: such a text, read
// without a scheme, may be an address as it stands.
bool may_be_ipv6(std::string_view text) noexcept {
    const std::size_t end = text.find_first_not_of(IPV6_CHARACTERS);
    if (end != std::string_view::npos && text[end] != '%') return false;
    return text.substr(0, end).find(':') != std::string_view::npos;
}

// Whether `port` is what the parser takes as a port: ASCII digits (or nothing)
// for a number up to 65535, leading zeros allowed.
bool is_port(std::string_view port) noexcept {
    if (!std::all_of(port.begin(), port.end(), is_ascii_digit)) return false;
    port.remove_prefix(std::min(port.find_first_not_of('0'), port.size()));
    if (port.size() > 5) return false;
    unsigned value = 0;
    for (const char digit : port) value = value * 10 + static_cast<unsigned>(digit - '0');
    return value <= 65535;
}

// The host of an input of the shape that most URLs in logs have, as written:
// a special scheme but "file" followed by "//", or no scheme; then optional user
// information; a name of ASCII letters, digits, dots, hyphens and characters
// outside ASCII; an optional port of ASCII digits; the end, or a '/', '?' or
// '#'.  No tab or newline and no backslash up to there.  An ASCII name must not
// end in a number: the parser gives such a host in lower case, as it is
// otherwise: its IDNA step maps an ASCII name to lower case and nothing else,
// labels that start with "xn--" included (the tests hold the two readings
// equal, and would tell if a new release of the parser checked those labels).
// A name with characters outside ASCII goes through IDNA, label by label (see
// UrlHostReader::read_international).  `seen` says which of UPPER_CASE and
// NON_ASCII it holds.  For any other input, nothing: then the parser reads it.
// `input` has no leading or trailing controls or spaces.
struct CommonHost {
    std::string_view text;
    unsigned seen;
    bool is_address;  // an address that the parser gives as it stands: a dotted IPv4
                      // one as it writes them, or an IPv6 one without a scheme
};

#if defined(__SSE2__)
// Bit i set for each byte i of `block` that is a host character (a byte outside
// ASCII is one), and in `upper` and `non_ascii` for each that is an upper-case
// letter or outside ASCII.
inline unsigned host_character_bits(__m128i block, unsigned& upper, unsigned& non_ascii) noexcept {
    using ascii::bytes_in_range;
    // Setting 0x20 takes A-Z to a-z, and no other byte there.
    const __m128i letter = bytes_in_range(_mm_or_si128(block, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i digit = bytes_in_range(block, '0', 10);
    const __m128i hyphen_or_dot = bytes_in_range(block, '-', 2);
    upper = static_cast<unsigned>(_mm_movemask_epi8(bytes_in_range(block, 'A', 26)));
    non_ascii = static_cast<unsigned>(_mm_movemask_epi8(block));  // the top bit of each byte
    return non_ascii |
           static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letter, _mm_or_si128(digit, hyphen_or_dot))));
}
#endif

// Where the run of host characters from `position` ends; `seen` gains UPPER_CASE
// and NON_ASCII for the kinds of bytes in the run.  With SSE2, sixteen bytes at a
// time, the last sixteen of the input moved back to end at its end.
std::size_t host_run_end(std::string_view input, std::size_t position, unsigned& seen) noexcept {
#if defined(__SSE2__)
    constexpr std::size_t BLOCK = 16;
    if (input.size() >= BLOCK) {
        while (position < input.size()) {
            // Bytes before `position` in a block moved back are shifted out.
            const std::size_t start = std::min(position, input.size() - BLOCK);
            const auto skipped = static_cast<unsigned>(position - start);
            unsigned upper = 0;
            unsigned non_ascii = 0;
            const unsigned host = host_character_bits(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + start)), upper, non_ascii) >>
                                  skipped;
            const auto run = static_cast<unsigned>(std::countr_one(host));
            const unsigned in_run = (1U << run) - 1;
            if ((upper >> skipped) & in_run) seen |= UPPER_CASE;
            if ((non_ascii >> skipped) & in_run) seen |= NON_ASCII;
            position += run;
            if (run < BLOCK - skipped) break;
        }
        return position;
    }
#endif
    for (; position < input.size(); ++position) {
        const unsigned char kind = kind_of(input[position]);
        if ((kind & HOST_CHARACTER) == 0) break;
        seen |= kind;
    }
    seen &= UPPER_CASE | NON_ASCII;
    return position;
}

// Where the authority ends after a host that ends at `host_end`: past an optional
// port (ASCII digits, the port's value aside), at the end of the input or at a
// '/', '?' or '#'; else npos, and the input has another shape there.
std::size_t authority_end_after(std::string_view input, std::size_t host_end) noexcept {
    std::size_t end = host_end;
    if (end < input.size() && input[end] == ':') {
        ++end;
        while (end < input.size() && is_ascii_digit(input[end])) ++end;
    }
    return end == input.size() || (kind_of(input[end]) & AUTHORITY_END) ? end : std::string_view::npos;
}

// The same for the host that starts at `host_start`, with `host_end` where it
// ends.
std::size_t host_and_port_end(std::string_view input, std::size_t host_start, std::size_t& host_end,
                              unsigned& seen) noexcept {
    host_end = host_run_end(input, host_start, seen);
    return authority_end_after(input, host_end);
}

// Whether `scheme` names a special scheme other than "file", whose host is read
// the same way for all of them; `is_file` tells that one.
bool is_web_scheme(std::string_view scheme, bool& is_file) noexcept {
    char lower[5];
    if (scheme.size() < 2 || scheme.size() > sizeof lower) return false;
    for (std::size_t index = 0; index < scheme.size(); ++index) {
        lower[index] = static_cast<char>(scheme[index] | 0x20);  // scheme characters only: '+', '-', '.' keep
    }
    const std::string_view name(lower, scheme.size());
    is_file = name == "file";
    return name == "http" || name == "https" || name == "ws" || name == "wss" || name == "ftp";
}

// `host` as common_host gives it, or nothing where the parser must read it.
std::optional<CommonHost> common_name(std::string_view host, unsigned seen) noexcept {
    if (host.empty() || host.size() > COMMON_HOST_LIMIT) return std::nullopt;
    // A name outside ASCII is checked once IDNA has made it ASCII.
    if (!(seen & NON_ASCII) && ends_in_number(host)) {
        // Four decimal numbers are the address that the parser writes back as
        // they stand; every other form of IPv4 number is left to the parser.
        if (is_dotted_ipv4(host) && !host.ends_with('.')) return CommonHost{host, seen, true};
        return std::nullopt;
    }
    return CommonHost{host, seen, false};
}

std::optional<CommonHost> common_host(std::string_view input) noexcept {
    if (input.size() > COMMON_INPUT_LIMIT) return std::nullopt;
    unsigned seen = 0;
    // Most often the whole input is the host: no scheme, user information, port
    // or path.
    const std::size_t first_run = host_run_end(input, 0, seen);
    if (first_run == input.size()) return common_name(input, seen);
    std::size_t position = 0;
    if (input.starts_with('/')) {
        // Read as if after "http://", whose slashes it extends.
        position = input.find_first_not_of('/');
        if (position == std::string_view::npos) return std::nullopt;
    } else {
        // As UrlHostReader::read tells a scheme from a HOST:PORT form.
        std::size_t scheme_end = 0;
        while (scheme_end < input.size() && (kind_of(input[scheme_end]) & SCHEME_CHARACTER)) ++scheme_end;
        if (scheme_end < input.size() && input[scheme_end] == ':') {
            const std::string_view scheme = input.substr(0, scheme_end);
            const std::string_view after = input.substr(scheme_end + 1, 2);
            // Whether "//" follows once tabs and newlines are dropped.
            if (std::any_of(after.begin(), after.end(), is_tab_or_newline)) return std::nullopt;
            const bool slashes = after == "//";
            bool is_file = false;
            if (is_web_scheme(scheme, is_file)) {
                if (!slashes) return std::nullopt;
                position = scheme_end + 3;
            } else if (slashes || is_file) {
                return std::nullopt;  // another scheme's URL, or a file URL
            }
        } else if (scheme_end < input.size() && (kind_of(input[scheme_end]) & NOT_COMMON)) {
            return std::nullopt;  // without the tab or newline, it may be a scheme
        }
        // An IPv6 address as it stands is that address; anything else is read
        // as if after "http://" ("1.2.3.4:80" and "ab:80" as a host and port).
        // The parser drops tabs and newlines first, from a zone too.
        if (position == 0 && may_be_ipv6(input) && is_ipv6(input)) {
            if (std::any_of(input.begin(), input.end(), is_tab_or_newline)) return std::nullopt;
            return CommonHost{input, 0, true};
        }
    }
    // Mostly the host and port come first and end the authority; else they follow
    // user information, up to the last '@' before the authority's end at the
    // first '/', '?' or '#'.
    // Without a scheme the host starts the input, and the first run read it.
    std::size_t host_start = position;
    std::size_t host_end = first_run;
    std::size_t authority_end = 0;
    if (position == 0) {
        authority_end = authority_end_after(input, host_end);
    } else {
        seen = 0;
        authority_end = host_and_port_end(input, host_start, host_end, seen);
    }
    if (authority_end == std::string_view::npos) {
        host_start = std::string_view::npos;
        for (position = host_end; position < input.size(); ++position) {
            const unsigned char kind = kind_of(input[position]);
            if ((kind & (AUTHORITY_END | AT_SIGN | NOT_COMMON)) == 0) continue;
            if (kind & AUTHORITY_END) break;
            if (kind & NOT_COMMON) return std::nullopt;
            host_start = position + 1;
        }
        if (host_start == std::string_view::npos) return std::nullopt;
        seen = 0;
        authority_end = host_and_port_end(input, host_start, host_end, seen);
        if (authority_end == std::string_view::npos) return std::nullopt;
    }
    if (host_end < authority_end && !is_port(input.substr(host_end + 1, authority_end - host_end - 1))) {
        return std::nullopt;
    }
    return common_name(input.substr(host_start, host_end - host_start), seen);
}

// `input` without the controls and spaces around it, which the parser ignores
// too: the reading of the scheme must see what it sees.
std::string_view trimmed(std::string_view input) noexcept {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
    return input;
}

// Whether `label` starts with "xn--" in any letter case.
bool has_ace_prefix(std::string_view label) noexcept {
    return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
           label[3] == '-';
}

// Whether `host` is made of lower-case letters, digits, dots and hyphens only.
bool is_lower_case_name(std::string_view host) noexcept {
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (kind_of(c) & (HOST_CHARACTER | UPPER_CASE | NON_ASCII)) == HOST_CHARACTER;
    });
}

void append_lower_case(std::string& out, std::string_view text) {
    for (const char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

}  // namespace

std::optional<UrlHost> UrlHostReader::read(std::string_view input) {
    input = trimmed(input);
    const std::optional<CommonHost> common = common_host(input);
    if (!common) return parse(input);
    if (common->is_address) return UrlHost{common->text, true};
    if (common->seen & NON_ASCII) return read_international(input, common->text);
    if (!(common->seen & UPPER_CASE)) return UrlHost{common->text, false};
    host_.clear();
    append_lower_case(host_, common->text);
    return UrlHost{host_, false};
}

// The parser's IDNA step maps the host's characters one by one, puts them in
// Normalization Form C and then converts and checks each label by itself; a
// FULL STOP, which composes with nothing and stops no reordering, parts
// normalization as it parts labels.  So the host is made label by label here:
// an ASCII label in lower case, each other through the same IDNA step, its
// result kept for the labels that follow.  One thing is the whole host's: with
// any label outside ASCII, an ASCII label that starts with "xn--" is checked as
// Punycode, which IDNA on that label alone would not do; such hosts, any label
// that IDNA refuses and any result that is not a plain name (a character that
// IDNA maps to one the host may not hold, or to a last label that is a number)
// go to the parser.
std::optional<UrlHost> UrlHostReader::read_international(std::string_view input, std::string_view host) {
    host_.clear();
    while (true) {
        const std::size_t dot = host.find('.');
        const std::string_view label = host.substr(0, dot);
        if (ascii::is_ascii(label)) {
            if (has_ace_prefix(label)) return parse(input);
            append_lower_case(host_, label);
        } else {
            const std::optional<std::string>* converted = converted_label(label);
            if (!converted->has_value()) return parse(input);
            host_.append(**converted);
        }
        if (dot == std::string_view::npos) break;
        host_.push_back('.');
        host.remove_prefix(dot + 1);
    }
    if (host_.empty() || !is_lower_case_name(host_) || ends_in_number(host_)) return parse(input);
    return UrlHost{host_, false};
}

const std::optional<std::string>* UrlHostReader::converted_label(std::string_view label) {
    if (const auto found = labels_.find(label); found != labels_.end()) return &found->second;
    std::optional<std::string> converted(std::in_place);
    if (!ada::idna::to_ascii(label, *converted)) converted.reset();
    if (labels_.size() >= LABELS_KEPT) labels_.clear();
    if (label.size() > LABEL_KEPT_SIZE) {
        label_ = std::move(converted);
        return &label_;
    }
    return &labels_.emplace(label, std::move(converted)).first->second;
}

std::optional<UrlHost> UrlHostReader::read_parsed(std::string_view input) { return parse(trimmed(input)); }

std::optional<UrlHost> UrlHostReader::parse(std::string_view input) {
    // A plain loop: find_first_of searches the set once per character.
    if (std::any_of(input.begin(), input.end(), is_tab_or_newline)) {
        cleaned_.assign(input);
        std::erase_if(cleaned_, is_tab_or_newline);
        input = cleaned_;
    }
    const std::size_t colon = input.find(':');
    const std::string_view scheme = input.substr(0, colon == std::string_view::npos ? 0 : colon);
    bool as_written = false;
    if (colon != std::string_view::npos && is_special_scheme(scheme)) {
        as_written = true;
    } else if (is_dotted_ipv4(input) || is_ipv6(input)) {
        return UrlHost{input, true};
    } else if (is_scheme(scheme) && input.substr(colon + 1).starts_with("//")) {
        as_written = true;
    }
    std::string_view url = input;
    if (!as_written) {
        url_.assign("http://").append(input);
        url = url_;
    }
    const auto parsed = ada::parse<ada::url_aggregator>(url);
    if (!parsed) return std::nullopt;
    std::string_view host = parsed->get_hostname();
    if (host.empty()) return std::nullopt;
    bool is_address = true;
    if (parsed->host_type == ada::url_host_type::IPV6) {
        host = host.substr(1, host.size() - 2);  // without the brackets
    } else if (parsed->host_type == ada::url_host_type::DEFAULT) {
        // An opaque host (of a scheme that is not special) is never parsed as an
        // address; one that is written as one still names no domain.
        is_address = !parsed->is_special() && is_dotted_ipv4(host);
    }
    host_.assign(host);
    return UrlHost{host_, is_address};
}

}  // namespace pslookup::columns
