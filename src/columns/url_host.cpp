#include "url_host.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "ada.h"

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
    constexpr std::string_view IPV6_CHARACTERS = "0123456789abcdefABCDEF:.";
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

}  // namespace

std::optional<UrlHost> UrlHostReader::read(std::string_view input) {
    // The parser ignores these too; the reading of the scheme must see what it sees.
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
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
