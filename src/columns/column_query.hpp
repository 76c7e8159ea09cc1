// What a column is asked, and how its answers are typed: the questions, the
// options of one column call, the Arrow types of the answers, and the error that
// bad input ends a call with.  Shared by every part of the column engine and by
// the layers above it.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>

#include "operations.hpp"

namespace pslookup::columns {

// The six questions, nameparts (every part of a name at once) and urlhost (the
// host of a URL, and whether it is an address).
enum class Question : std::uint8_t {
    publicsuffix, privatesuffix, is_public, is_private, privateparts, subdomain, nameparts, urlhost
};
inline constexpr int QUESTION_COUNT = 8;

// The questions' names, in the order of Question: the names that callers give
// them, and the field name of their Arrow answers.
inline constexpr const char* QUESTION_NAMES[] = {"publicsuffix", "privatesuffix", "is_public", "is_private",
                                                 "privateparts", "subdomain",     "nameparts", "urlhost"};
static_assert(std::size(QUESTION_NAMES) == QUESTION_COUNT);

struct ColumnQuery {
    Question question = Question::privatesuffix;
    std::uint64_t depth = 0;  // subdomain only
    LookupOptions options;
    // Each row is a URL, and the question is asked about its host (url_host.hpp);
    // a URL without a host, or whose host is an address, is a name without an
    // answer.  urlhost reads its rows as URLs whatever this says.
    bool url = false;
    // The tables answered from: the compiled list's, or those of a list read at
    // run time, which the caller keeps alive until the column is answered.
    const RuleTables* tables = &compiled_rule_tables();
};

// Bad input, reported to the caller once: which Python exception it becomes, and
// the message.
class ColumnError : public std::runtime_error {
public:
    enum class Kind { type, value, overflow };
    ColumnError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// The Arrow type of a column of answers: text ("u"/"U"), booleans ("b"), or the
// private parts, a list of text ("+l" of "u" / "+L" of "U").  `wide` is the 64-bit
// offset form.  A column of the Arrow null type, which holds nothing but its
// length, is answered by another such column ("n"), with no buffer at all.  Two
// struct types ("+s") hold a record per row, a child column per field (see
// answer_fields): name_parts, nameparts's four texts; host, the host of a URL and
// whether it is an address.
enum class AnswerKind : std::uint8_t { text, boolean, parts, null, name_parts, host };
struct AnswerType {
    AnswerKind kind = AnswerKind::text;
    bool wide = false;
};

constexpr AnswerKind answer_kind(Question question) noexcept {
    switch (question) {
    case Question::is_public:
    case Question::is_private: return AnswerKind::boolean;
    case Question::privateparts: return AnswerKind::parts;
    case Question::nameparts: return AnswerKind::name_parts;
    case Question::urlhost: return AnswerKind::host;
    default: return AnswerKind::text;
    }
}

// One field of a struct answer type: its name and the kind of its child column,
// whose width is the struct's.
struct AnswerField {
    const char* name;
    AnswerKind kind;
};
inline constexpr AnswerField NAME_PARTS_FIELDS[] = {
    {"publicsuffix", AnswerKind::text}, {"privatesuffix", AnswerKind::text},
    {"prefix", AnswerKind::text}, {"section", AnswerKind::text}};
inline constexpr AnswerField HOST_FIELDS[] = {{"host", AnswerKind::text}, {"is_address", AnswerKind::boolean}};

// The fields of a struct kind, in order; none for the other kinds.
constexpr std::span<const AnswerField> answer_fields(AnswerKind kind) noexcept {
    switch (kind) {
    case AnswerKind::name_parts: return NAME_PARTS_FIELDS;
    case AnswerKind::host: return HOST_FIELDS;
    default: return {};
    }
}

}  // namespace pslookup::columns
