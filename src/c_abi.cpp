// The C interface of c_abi.h over the lookup core: no Python object crosses it,
// so a foreign function interface (cffi on PyPy) calls the core without the C
// API emulation.  Answers are positions in characters, the unit in which Python
// slices a str, so that the caller cuts them from its own str where the text is
// the caller's; only a lower-cased name that differs from the caller's is copied
// out.  Nothing here throws: an internal fault or a failed allocation gives -2,
// and the caller asks pslookup._lookup, which reports it as its own.
//
// cffi calls these without the interpreter lock, so threads run them at once:
// they write only to their own frame and to the caller's buffer, and the tables'
// first-use check is the initialisation of a function-local static, which C++
// runs once however many threads arrive together.
#include "c_abi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "operations.hpp"

namespace pslookup {
namespace {

constexpr std::int64_t NO_ANSWER = -1;
constexpr std::int64_t ASK_MODULE = -2;
constexpr std::int64_t POSITION_BITS = 31;
constexpr std::size_t POSITION_LIMIT = std::size_t{1} << POSITION_BITS;  // texts are shorter
constexpr std::int64_t IN_BUFFER = std::int64_t{1} << 62;

enum Question : int { PUBLICSUFFIX, PRIVATESUFFIX, IS_PUBLIC, IS_PRIVATE, PRIVATEPARTS, SUBDOMAIN };

LookupOptions options_of(unsigned bits) noexcept {
    return {(bits & 1U) != 0, (bits & 2U) != 0, (bits & 4U) != 0};
}

// The characters of a UTF-8 text: its bytes that do not continue a character.
std::int64_t characters(std::string_view text) noexcept {
    std::int64_t count = 0;
    for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
    return count;
}

std::int64_t pack(std::int64_t low, std::int64_t high) noexcept { return (high << POSITION_BITS) | low; }

// Copies `source` into `out` and returns `done`, or returns the room it needs
// when it does not fit.
std::int64_t copy_out(std::string_view source, char* out, std::size_t capacity, std::int64_t done) noexcept {
    if (source.size() > capacity) return -3 - static_cast<std::int64_t>(source.size());
    if (!source.empty()) std::memcpy(out, source.data(), source.size());
    return done;
}

// The text answer of `question`, a suffix of the match's source text; the
// private suffix for privateparts, whose labels in front come from the same text.
std::int64_t text_answer(int question, std::string_view domain, const LookupOptions& options, std::uint64_t depth,
                         char* out, std::size_t capacity) {
    const auto match = match_domain(domain, options.match());
    if (!match) return NO_ANSWER;
    std::size_t labels = 0;
    switch (question) {
    case PUBLICSUFFIX:
        if (match->suffix_labels() == 0) return NO_ANSWER;
        labels = match->suffix_labels();
        break;
    case PRIVATESUFFIX:
    case PRIVATEPARTS:
    case SUBDOMAIN:
        if (!match->is_private()) return NO_ANSWER;
        // Compared before any sum is formed, so no depth can wrap around.
        if (question == SUBDOMAIN && depth > match->subdomain_count()) return NO_ANSWER;
        labels = match->suffix_labels() + 1 + (question == SUBDOMAIN ? static_cast<std::size_t>(depth) : 0);
        break;
    default:
        return ASK_MODULE;
    }
    const std::string_view source = match->source(options.keep_case);
    const std::string_view trimmed = match->source(true);
    const std::string_view answer = match->last_labels(labels, options.keep_case);
    const std::size_t answer_start = source.size() - answer.size();
    // The caller's own text holds the answer (and for privateparts the labels in
    // front of it) where the lower-cased text has the same bytes there.
    const bool in_caller_text = options.keep_case || (question == PRIVATEPARTS ? source == trimmed
                                                                              : trimmed.ends_with(answer));
    if (in_caller_text) {
        const std::int64_t start = characters(trimmed.substr(0, trimmed.size() - answer.size()));
        return pack(start, start + characters(answer));
    }
    return copy_out(source, out, capacity,
                    IN_BUFFER | pack(static_cast<std::int64_t>(source.size()),
                                     characters(source.substr(0, answer_start))));
}

}  // namespace
}  // namespace pslookup

using pslookup::ASK_MODULE;
using pslookup::POSITION_LIMIT;

extern "C" __attribute__((visibility("default"))) int pslookup_c_flag(int question, const char* domain,
                                                                      size_t size, unsigned options) {
    if (size >= POSITION_LIMIT) return ASK_MODULE;
    try {
        const pslookup::LookupOptions lookup = pslookup::options_of(options);
        const std::string_view name(domain, size);
        if (question == pslookup::IS_PUBLIC) return pslookup::is_public(name, lookup) ? 1 : 0;
        if (question == pslookup::IS_PRIVATE) return pslookup::is_private(name, lookup) ? 1 : 0;
    } catch (...) {
    }
    return ASK_MODULE;
}

extern "C" __attribute__((visibility("default"))) int64_t pslookup_c_text(int question, const char* domain,
                                                                          size_t size, unsigned options,
                                                                          uint64_t depth, char* out,
                                                                          size_t capacity) {
    if (size >= POSITION_LIMIT) return ASK_MODULE;
    try {
        return pslookup::text_answer(question, {domain, size}, pslookup::options_of(options), depth, out,
                                     capacity);
    } catch (...) {
        return ASK_MODULE;
    }
}
