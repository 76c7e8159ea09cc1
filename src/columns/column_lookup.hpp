// The six questions over a whole column of names, with no Python in it: Arrow
// string columns in, Arrow columns out; lines of text in, lines out; a list of
// names (read from interpreter objects by the caller) in, one column out.
//
// Every name is answered by the core's own operations, so an answer is the one
// the per-name functions give.  A name that is not well-formed UTF-8 (which no
// str has) gets the negative answer.  A column is cut into contiguous row ranges,
// one per thread; each thread writes its rows' bits and offsets in place and its
// text into a buffer of its own, and the pieces are joined at the end, so the
// answers never depend on the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "arrow_c_data.hpp"
#include "operations.hpp"

namespace pslookup::columns {

// The six questions, nameparts (every part of a name at once) and urlhost (the
// host of a URL, and whether it is an address).
enum class Question : std::uint8_t {
    publicsuffix, privatesuffix, is_public, is_private, privateparts, subdomain, nameparts, urlhost
};
inline constexpr int QUESTION_COUNT = 8;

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

// Bytes from malloc, freed on every path; their block is handed to Arrow
// consumers as it is.  A zeroed buffer comes from calloc, whose large blocks are
// fresh pages that take no memory until written: a column of nulls writes none.
class Buffer {
public:
    Buffer() noexcept = default;
    static Buffer zeroed(std::size_t size);
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data_); }

    char* data() noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

    void reserve(std::size_t capacity);
    void append(const char* bytes, std::size_t count) {
        if (capacity_ - size_ < count) grow(count);
        if (count != 0) std::memcpy(data_ + size_, bytes, count);
        size_ += count;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    // Drops the bytes from `size` on (size <= size()).
    void truncate(std::size_t size) noexcept { size_ = size; }
    void push_back(char byte) {
        if (capacity_ == size_) grow(1);
        data_[size_++] = byte;
    }
    // Gives up the block (to a caller that frees it with std::free).
    char* release() noexcept;

private:
    void grow(std::size_t extra);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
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

// The answers to one column (one chunk of a stream), laid out as Arrow arrays.
struct AnswerChunk {
    AnswerType type;
    std::int64_t length = 0;
    std::int64_t null_count = 0;
    Buffer validity;  // one bit per row, set for an answer
    Buffer values;    // text and parts: length + 1 offsets; boolean: one bit per row
    Buffer data;      // text: the answers' bytes, one after the other
    // parts: the list's text column (every part of every row, in order).
    std::int64_t part_count = 0;
    Buffer part_offsets;
    Buffer part_data;
    // A struct kind: one text or boolean column of `length` rows per field, in
    // the order of answer_fields; null in every field where the row is null.
    std::vector<AnswerChunk> fields;
};

// The most threads a column is cut into, and the fewest rows a thread is given.
inline constexpr unsigned MAX_THREADS = 256;
inline constexpr std::int64_t MIN_ROWS_PER_THREAD = 8192;

// The answer type for an Arrow column of `schema`: the text width follows the
// input's offsets ("u" gives "u", "U" and "vu" give "U"); null ("n") gives null.
// Throws ColumnError (type) for any type but string, large_string, string_view
// and null.
AnswerType answer_type(Question question, const ArrowSchema& schema);

// Answers every row of `array`, a column of `schema`'s type, after checking its
// layout: buffer count, lengths and offsets, offsets that start at 0 or more and
// never decrease, views within their buffers (string_view arrays carry their data
// buffers' sizes).  String and large_string arrays carry no size for their data
// buffer, so their last offset is taken on trust: a producer whose offsets pass
// the end of its data is read past it.  Throws ColumnError (value) for a
// malformed array, ColumnError (overflow) when 32-bit offsets cannot hold the
// answers.
AnswerChunk answer_arrow(const ColumnQuery& query, const ArrowSchema& schema, const ArrowArray& array,
                         unsigned threads);

// One name of a list: its text, or null, or unreadable (a str with no UTF-8
// form, which gets the negative answer, and no host).
struct NameSlot {
    enum class State : std::uint8_t { name, null, unreadable };
    std::string_view text;
    State state = State::name;
};

// Answers a list of names into a column of wide text, booleans or parts.
AnswerChunk answer_names(const ColumnQuery& query, std::span<const NameSlot> names, unsigned threads);

// Answers each line of `text`, a name per line (LF or CR LF ends a line; a last
// line without one counts), as one line of text: the answer, an empty line for
// no answer, "true" or "false" for the predicates, the parts separated by tabs;
// for nameparts its four fields separated by tabs, each empty where it is None;
// for urlhost the host, a tab and whether it is an address ("true" or "false"),
// or an empty line where there is no host.
Buffer answer_lines(const ColumnQuery& query, std::string_view text, unsigned threads);

}  // namespace pslookup::columns
