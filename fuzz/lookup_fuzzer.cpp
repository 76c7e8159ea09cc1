// Fuzz target for the matcher and the six operations on the compiled list: the
// first byte picks the options, the second a depth, the rest is the domain.  The
// answers must agree with each other and with the match count, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "copying_makers.hpp"
#include "fuzz_check.hpp"
#include "matcher.hpp"
#include "operations.hpp"
#include "prepare.hpp"

namespace {

using pslookup::fuzz::count_dots;

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The last `count` labels of `source` (1 <= count <= its label count), cut from the
// right, unlike the operations, which drop labels from the left.
std::string_view last_labels(std::string_view source, std::size_t count) {
    std::size_t start = source.size();  // the dot before the labels taken so far
    for (std::size_t taken = 0; taken < count; ++taken) {
        const std::size_t dot = start == 0 ? std::string_view::npos : source.rfind('.', start - 1);
        if (dot == std::string_view::npos) return source;
        start = dot;
    }
    return source.substr(start + 1);
}

std::uint64_t depth_from(std::uint8_t byte) {
    if (byte < 0xF0) return byte % 8;
    return std::numeric_limits<std::uint64_t>::max() - (byte & 0x0F);  // far beyond any name
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    pslookup::LookupOptions options;
    options.accept_unknown = (data[0] & 1) != 0;
    options.icann_only = (data[0] & 2) != 0;
    options.keep_case = (data[0] & 4) != 0;
    const std::uint64_t depth = depth_from(data[1]);
    const std::string_view domain(reinterpret_cast<const char*>(data + 2), size - 2);

    const auto copy = [](std::string_view text) { return pslookup::copy_text(text); };
    const bool is_public = pslookup::is_public(domain, options);
    const bool is_private = pslookup::is_private(domain, options);
    const auto publicsuffix = pslookup::publicsuffix(domain, options, copy);
    const auto privatesuffix = pslookup::privatesuffix(domain, options, copy);
    const auto privateparts = pslookup::privateparts(domain, options, pslookup::copy_parts);
    const auto subdomain = pslookup::subdomain(domain, depth, options, copy);
    FUZZ_CHECK(!(is_public && is_private));

    const auto prepared = pslookup::prepare_domain(domain);
    if (!prepared) {
        FUZZ_CHECK(!is_public && !is_private && !publicsuffix && !privatesuffix && !privateparts && !subdomain);
        return 0;
    }

    // The matcher: a count within the name; accept_unknown matters only when no rule applies.
    const std::size_t labels = prepared->label_count;
    const std::size_t n = pslookup::suffix_label_count(*prepared, options.match());
    const pslookup::MatchOptions unknown_public{.accept_unknown = true, .icann_only = options.icann_only};
    const pslookup::MatchOptions unknown_absent{.accept_unknown = false, .icann_only = options.icann_only};
    const std::size_t n_unknown_public = pslookup::suffix_label_count(*prepared, unknown_public);
    const std::size_t n_unknown_absent = pslookup::suffix_label_count(*prepared, unknown_absent);
    FUZZ_CHECK(n <= labels);
    FUZZ_CHECK(n == (options.accept_unknown ? n_unknown_public : n_unknown_absent));
    FUZZ_CHECK(n_unknown_absent == 0 ? n_unknown_public == 1 : n_unknown_public == n_unknown_absent);

    // The operations: derived from n and the label count alone.
    const std::string_view source = options.keep_case ? prepared->trimmed : std::string_view(prepared->lowered);
    FUZZ_CHECK(is_public == (n == labels));
    FUZZ_CHECK(is_private == (n != 0 && n < labels));
    FUZZ_CHECK(publicsuffix.has_value() == (n != 0));
    if (publicsuffix) FUZZ_CHECK(*publicsuffix == last_labels(source, n) && count_dots(*publicsuffix) == n - 1);
    if (is_public) FUZZ_CHECK(*publicsuffix == source);
    FUZZ_CHECK(privatesuffix.has_value() == is_private && privateparts.has_value() == is_private);
    if (!is_private) {
        FUZZ_CHECK(!subdomain);
        return 0;
    }
    const std::size_t k = labels - n - 1;
    FUZZ_CHECK(*privatesuffix == last_labels(source, n + 1) && ends_with(*privatesuffix, "." + *publicsuffix));
    FUZZ_CHECK(privateparts->size() == k + 1 && privateparts->back() == *privatesuffix);
    std::string joined;
    for (const std::string& part : *privateparts) {
        if (!joined.empty()) joined.push_back('.');
        joined.append(part);
    }
    FUZZ_CHECK(joined == source);
    if (depth <= k) {
        FUZZ_CHECK(subdomain && *subdomain == last_labels(source, n + 1 + static_cast<std::size_t>(depth)));
    } else {
        FUZZ_CHECK(!subdomain);
    }
    FUZZ_CHECK(pslookup::subdomain(domain, 0, options, copy) == privatesuffix);
    FUZZ_CHECK(pslookup::subdomain(domain, k, options, copy) == std::optional<std::string>(source));
    FUZZ_CHECK(!pslookup::subdomain(domain, k + 1, options, copy));
    return 0;
}
