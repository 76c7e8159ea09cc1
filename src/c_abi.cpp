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
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "column_lookup.hpp"
#include "command_lines.hpp"
#include "operations.hpp"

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

// The characters of a UTF-8 text: its bytes that do not continue a character.
std::int64_t characters(std::string_view text) noexcept {
    std::int64_t count = 0;
    for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
    return count;
}

std::int64_t pack(std::int64_t low, std::int64_t high) noexcept { return (high << POSITION_BITS) | low; }

bool is_ascii(std::string_view text) noexcept {
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0x80U) != 0) return false;
    }
    return true;
}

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
    // The caller's text of the answer (for privateparts, of the whole name), when
    // it is ASCII, lower-cases to the answer by ASCII's rules alone.
    const std::string_view caller_answer = question == PRIVATEPARTS ? trimmed : match->last_labels(labels, true);
    if (is_ascii(caller_answer)) {
        // ASCII lower-casing keeps every length, so the answer ends where the name does.
        const std::int64_t end = characters(trimmed);
        return ASCII_LOWER | pack(end - static_cast<std::int64_t>(answer.size()), end);
    }
    return copy_out(source, out, capacity,
                    IN_BUFFER | pack(static_cast<std::int64_t>(source.size()),
                                     characters(source.substr(0, answer_start))));
}


// --- Columns ---------------------------------------------------------------------

// The answers of a column call: the arrays that pslookup_c_answers points into.
struct ColumnAnswers {
    std::vector<std::int64_t> rows;
    std::vector<std::int64_t> parts;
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

bool valid_row(const columns::AnswerChunk& chunk, std::int64_t row) noexcept {
    return ((static_cast<unsigned char>(chunk.validity.data()[row >> 3]) >> (row & 7)) & 1U) != 0;
}

// Character positions for the byte `offsets` (count + 1 of them, rising) into
// `text`: each becomes the count of characters before it.
void to_characters(const std::int64_t* offsets, std::int64_t count, std::string_view text,
                   std::int64_t* positions) noexcept {
    std::int64_t done = 0;  // bytes counted
    std::int64_t characters_before = 0;
    for (std::int64_t index = 0; index <= count; ++index) {
        const std::int64_t offset = offsets[index];
        characters_before += characters(text.substr(static_cast<std::size_t>(done),
                                                    static_cast<std::size_t>(offset - done)));
        done = offset;
        positions[index] = characters_before;
    }
}

// The wide column of answer_names in the layout of pslookup_c_answers.
void take_chunk(columns::AnswerChunk& chunk, ColumnAnswers& answers) {
    const std::int64_t length = chunk.length;
    answers.rows.resize(static_cast<std::size_t>(length));
    const auto* offsets = reinterpret_cast<const std::int64_t*>(chunk.values.data());
    switch (chunk.type.kind) {
    case columns::AnswerKind::boolean:
        for (std::int64_t row = 0; row < length; ++row) {
            const bool value = ((static_cast<unsigned char>(chunk.values.data()[row >> 3]) >> (row & 7)) & 1U) != 0;
            answers.rows[static_cast<std::size_t>(row)] = valid_row(chunk, row) ? value : -1;
        }
        return;
    case columns::AnswerKind::parts: {
        answers.parts.resize(static_cast<std::size_t>(chunk.part_count) + 1);
        to_characters(reinterpret_cast<const std::int64_t*>(chunk.part_offsets.data()), chunk.part_count,
                      {chunk.part_data.data(), chunk.part_data.size()}, answers.parts.data());
        answers.parts.erase(answers.parts.begin());  // the ends alone
        for (std::int64_t row = 0; row < length; ++row) {
            answers.rows[static_cast<std::size_t>(row)] = valid_row(chunk, row) ? offsets[row + 1] : -1;
        }
        answers.text = std::move(chunk.part_data);
        return;
    }
    default: {
        std::vector<std::int64_t> positions(static_cast<std::size_t>(length) + 1);
        to_characters(offsets, length, {chunk.data.data(), chunk.data.size()}, positions.data());
        for (std::int64_t row = 0; row < length; ++row) {
            answers.rows[static_cast<std::size_t>(row)] =
                valid_row(chunk, row) ? positions[static_cast<std::size_t>(row) + 1] : -1;
        }
        answers.text = std::move(chunk.data);
    }
    }
}

// The rows of a list laid end to end: `lengths` in characters, cut from `text`.
std::vector<columns::NameSlot> name_slots(std::string_view text, const std::int64_t* lengths, const char* nulls,
                                          std::size_t rows) {
    std::vector<columns::NameSlot> slots(rows);
    std::size_t position = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t start = position;
        for (std::int64_t left = lengths[row]; left > 0 && position < text.size(); --left) {
            ++position;
            while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0U) == 0x80U) {
                ++position;
            }
        }
        slots[row].text = text.substr(start, position - start);
        if (nulls != nullptr && nulls[row] == 1) slots[row].state = columns::NameSlot::State::null;
    }
    return slots;
}

void expose(ColumnAnswers* answers, pslookup_c_answers* out) noexcept {
    out->rows = answers->rows.data();
    out->parts = answers->parts.data();
    out->text = answers->text.data();
    out->text_size = answers->text.size();
    out->owner = answers;
}

constexpr std::string_view QUESTION_NAMES[] = {"publicsuffix", "privatesuffix", "is_public",
                                               "is_private",   "privateparts",  "subdomain"};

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

extern "C" __attribute__((visibility("default"))) int pslookup_c_names(int question, unsigned options,
                                                                       uint64_t depth, unsigned threads,
                                                                       const char* text, size_t size,
                                                                       const int64_t* lengths, const char* nulls,
                                                                       size_t rows, pslookup_c_answers* answers) {
    try {
        const auto query = pslookup::column_query(question, options, depth);
        const auto slots = pslookup::name_slots({text, size}, lengths, nulls, rows);
        auto chunk = pslookup::columns::answer_names(query, slots, threads);
        auto owned = std::make_unique<pslookup::ColumnAnswers>();
        pslookup::take_chunk(chunk, *owned);
        pslookup::expose(owned.release(), answers);
        return 0;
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

extern "C" __attribute__((visibility("default"))) int pslookup_c_command_lines(int question, unsigned options,
                                                                               uint64_t depth, const char* text,
                                                                               size_t size, int json, char* out,
                                                                               size_t capacity, size_t* counts) {
    try {
        const auto query = pslookup::column_query(question, options, depth);
        const auto lines = pslookup::columns::answer_command_lines(
            query, pslookup::QUESTION_NAMES[question], {text, size}, json != 0, capacity);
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

extern "C" __attribute__((visibility("default"))) void pslookup_c_release(pslookup_c_answers* answers) {
    delete static_cast<pslookup::ColumnAnswers*>(answers->owner);
    answers->owner = nullptr;
}
