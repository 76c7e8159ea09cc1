// The C interface of c_abi.h over the lookup core: no Python object crosses it,
// so a foreign function interface (cffi on PyPy) calls the core without the C
// API emulation.  A single answer is a pair of byte positions in the caller's
// text, which the caller cuts from its own str (an ASCII one is sliced at the
// same positions); only a lower-cased name that differs from the caller's other
// than in ASCII letters is copied out.  Lines of names go in and come out as bytes.
// Nothing here throws: an internal fault or a failed allocation gives -2, and
// the caller asks pslookup._lookup, which reports it as its own.
//
// cffi calls these without the interpreter lock, so threads run them at once:
// they write only to their own frame and to the caller's buffer, and the tables'
// first-use check is the initialisation of a function-local static, which C++
// runs once however many threads arrive together.
#include "c_abi.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "ascii_pass.hpp"
#include "column_lines.hpp"
#include "column_lookup.hpp"
#include "command_lines.hpp"
#include "operations.hpp"
#include "url_host.hpp"

namespace pslookup {
namespace {

constexpr std::int64_t NO_ANSWER = -1;
constexpr std::int64_t ASK_MODULE = -2;
constexpr std::int64_t POSITION_BITS = 30;
constexpr std::size_t POSITION_LIMIT = std::size_t{1} << POSITION_BITS;  // texts are shorter
constexpr std::int64_t ASCII_LOWER = std::int64_t{1} << 60;
constexpr std::int64_t IN_BUFFER = std::int64_t{1} << 62;

enum Question : int { PUBLICSUFFIX, PRIVATESUFFIX, IS_PUBLIC, IS_PRIVATE, PRIVATEPARTS, SUBDOMAIN };

LookupOptions options_of(unsigned bits) noexcept {
    return {(bits & 1U) != 0, (bits & 2U) != 0, (bits & 4U) != 0};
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
    // Every text answer ends where its source text does.
    const auto end = static_cast<std::int64_t>(trimmed.size());
    const std::int64_t start = end - static_cast<std::int64_t>(answer.size());
    // The caller's own text holds the answer (and for privateparts the labels in
    // front of it) where the lower-cased text has the same bytes there.
    const bool in_caller_text = options.keep_case || (question == PRIVATEPARTS ? source == trimmed
                                                                              : trimmed.ends_with(answer));
    if (in_caller_text) return pack(start, end);
    // The caller's text of the answer (for privateparts, of the whole name), when
    // it is ASCII, lower-cases to the answer by ASCII's rules alone, which keep
    // every length.
    if (ascii::is_ascii(question == PRIVATEPARTS ? trimmed : match->last_labels(labels, true))) {
        return ASCII_LOWER | pack(start, end);
    }
    return copy_out(source, out, capacity,
                    IN_BUFFER | pack(static_cast<std::int64_t>(source.size()),
                                     static_cast<std::int64_t>(source.size() - answer.size())));
}


// --- Columns ---------------------------------------------------------------------

// The answers of a column call: the bytes that pslookup_c_answers points to.
struct ColumnAnswers {
    columns::Buffer text;
};

columns::ColumnQuery column_query(int question, unsigned options, std::uint64_t depth) {
    if (question < PUBLICSUFFIX || question > SUBDOMAIN) throw std::invalid_argument("unknown question");
    columns::ColumnQuery query;
    query.question = static_cast<columns::Question>(question);
    query.depth = depth;
    query.options = options_of(options);
    query.url = (options & 8U) != 0;
    return query;
}

void expose(ColumnAnswers* answers, pslookup_c_answers* out) noexcept {
    out->text = answers->text.data();
    out->text_size = answers->text.size();
    out->owner = answers;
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

extern "C" __attribute__((visibility("default"))) int pslookup_c_lines(int question, unsigned options,
                                                                       uint64_t depth, unsigned threads,
                                                                       const char* text, size_t size,
                                                                       pslookup_c_answers* answers) {
    try {
        const auto query = pslookup::column_query(question, options, depth);
        auto owned = std::make_unique<pslookup::ColumnAnswers>();
        owned->text = pslookup::columns::answer_lines(query, {text, size}, threads);
        pslookup::expose(owned.release(), answers);
        return 0;
    } catch (...) {
        return ASK_MODULE;
    }
}

struct pslookup_c_hosts {
    pslookup::columns::UrlHostReader reader;
};

extern "C" __attribute__((visibility("default"))) int pslookup_c_command_lines(
    int question, unsigned options, uint64_t depth, const char* text, size_t size, int json, char* out,
    size_t capacity, size_t* counts, pslookup_c_hosts* hosts) {
    try {
        const auto query = pslookup::column_query(question, options, depth);
        std::optional<pslookup::columns::UrlHostReader> own_hosts;
        auto& reader = hosts != nullptr ? hosts->reader : own_hosts.emplace();
        const auto lines = pslookup::command::answer_command_lines(
            query, pslookup::columns::QUESTION_NAMES[question], {text, size}, json != 0, capacity, reader);
        if (lines.out.size() != 0) std::memcpy(out, lines.out.data(), lines.out.size());
        counts[0] = lines.out.size();
        counts[1] = lines.consumed;
        counts[2] = lines.needed;
        counts[3] = lines.stop_end;
        return 0;
    } catch (...) {
        return ASK_MODULE;
    }
}

extern "C" __attribute__((visibility("default"))) pslookup_c_hosts* pslookup_c_hosts_new(void) {
    return new (std::nothrow) pslookup_c_hosts;
}

extern "C" __attribute__((visibility("default"))) void pslookup_c_hosts_free(pslookup_c_hosts* hosts) {
    delete hosts;
}

extern "C" __attribute__((visibility("default"))) void pslookup_c_release(pslookup_c_answers* answers) {
    delete static_cast<pslookup::ColumnAnswers*>(answers->owner);
    answers->owner = nullptr;
}

extern "C" __attribute__((visibility("default"))) int pslookup_c_write(int fd, const char* data, size_t size) {
    while (size != 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}
