// The column sinks: each writes the answers of one thread's rows into the
// buffers of an answer chunk, one sink per answer kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "answer_chunk.hpp"
#include "column_buffer.hpp"
#include "column_query.hpp"
#include "operations.hpp"

namespace pslookup::columns {

// A sink writes the answers of one thread's rows, in row order: bits and offsets
// straight into the chunk's shared buffers (whose ranges the threads split on
// whole bytes of bits), text into its own buffer, with offsets counted from the
// start of that buffer until the pieces are joined.

// `size` as an offset of type Offset; throws ColumnError (overflow) when it does not fit.
template <class Offset>
Offset checked_offset(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<Offset>::max())) {
        throw ColumnError(ColumnError::Kind::overflow,
                          "the answers of one column take more than 2 GiB, more than 32-bit offsets "
                          "hold; pass a large_string column");
    }
    return static_cast<Offset>(size);
}

class SinkBase {
public:
    explicit SinkBase(char* validity) : validity_(validity) {}
    void begin_row(std::int64_t row) noexcept { row_ = row; }
    std::int64_t null_count() const noexcept { return null_count_; }

protected:
    void mark_valid() noexcept { set_bit(validity_, row_); }

    char* validity_;
    std::int64_t row_ = 0;
    std::int64_t null_count_ = 0;
};

template <class Offset>
class TextSink : public SinkBase {
public:
    static constexpr AnswerKind KIND = AnswerKind::text;
    // Writes the rows' bits and offsets into those of `column`, a text column.
    TextSink(AnswerChunk& column, std::size_t expected_bytes)
        : SinkBase(column.validity.data()), offsets_(reinterpret_cast<Offset*>(column.values.data())) {
        data_.reserve(expected_bytes);
    }
    void text(std::string_view answer) {
        data_.append(answer);
        offsets_[row_ + 1] = checked_offset<Offset>(data_.size());
        mark_valid();
    }
    void no_answer() { null(); }
    void null() noexcept {
        ++null_count_;
        // A run of nulls at the start writes nothing: its offsets are the zeros
        // already there.
        if (data_.size() != 0) offsets_[row_ + 1] = static_cast<Offset>(data_.size());
    }

    Buffer& data() noexcept { return data_; }

private:
    Offset* offsets_;
    Buffer data_;
};

class BooleanSink : public SinkBase {
public:
    static constexpr AnswerKind KIND = AnswerKind::boolean;
    BooleanSink(AnswerChunk& chunk, std::size_t) : SinkBase(chunk.validity.data()), values_(chunk.values.data()) {}
    void boolean(bool answer) noexcept {
        if (answer) set_bit(values_, row_);
        mark_valid();
    }
    void no_answer() noexcept { boolean(false); }
    void null() noexcept { ++null_count_; }

private:
    char* values_;
};

template <class Offset>
class PartsSink : public SinkBase {
public:
    static constexpr AnswerKind KIND = AnswerKind::parts;
    PartsSink(AnswerChunk& chunk, std::size_t expected_bytes)
        : SinkBase(chunk.validity.data()), list_offsets_(reinterpret_cast<Offset*>(chunk.values.data())) {
        part_data_.reserve(expected_bytes);
    }
    void parts(const PrivateParts& answer) {
        answer.for_each([&](std::string_view part) {
            part_data_.append(part);
            append_offset(part_data_.size());
            ++part_count_;
        });
        list_offsets_[row_ + 1] = checked_offset<Offset>(part_count_);
        mark_valid();
    }
    void no_answer() { null(); }
    void null() noexcept {
        ++null_count_;
        if (part_count_ != 0) list_offsets_[row_ + 1] = static_cast<Offset>(part_count_);
    }

    std::size_t part_count() const noexcept { return part_count_; }
    Buffer& part_data() noexcept { return part_data_; }
    // Where each part ends, counted from the start of this sink's text.
    const Offset* part_ends() const noexcept { return reinterpret_cast<const Offset*>(part_ends_.data()); }

private:
    void append_offset(std::size_t end) {
        const Offset offset = checked_offset<Offset>(end);
        part_ends_.append(reinterpret_cast<const char*>(&offset), sizeof offset);
    }

    Offset* list_offsets_;
    std::size_t part_count_ = 0;
    Buffer part_data_;
    Buffer part_ends_;  // one Offset per part
};

// The records of nameparts: a text sink per field, each writing into its own
// child column, and the record's bit.  Every name has a record; only a null name
// has none, and then none of its fields has a value either.
template <class Offset>
class NamePartsSink : public SinkBase {
public:
    static constexpr AnswerKind KIND = AnswerKind::name_parts;
    NamePartsSink(AnswerChunk& chunk, std::size_t expected_bytes)
        : SinkBase(chunk.validity.data()),
          public_suffix_(chunk.fields[0], expected_bytes / 2),
          private_suffix_(chunk.fields[1], expected_bytes),
          prefix_(chunk.fields[2], expected_bytes / 2),
          section_(chunk.fields[3], 0) {}
    void begin_row(std::int64_t row) noexcept {
        SinkBase::begin_row(row);
        for (TextSink<Offset>* field : fields()) field->begin_row(row);
    }
    void name_parts(const NamePartsView& view) {
        field_text(public_suffix_, view.public_suffix);
        field_text(private_suffix_, view.private_suffix);
        field_text(prefix_, view.prefix);
        const std::string_view section = section_name(view.section);
        field_text(section_, section.empty() ? std::nullopt : std::optional<std::string_view>(section));
        mark_valid();
    }
    void no_answer() { name_parts(NamePartsView{}); }
    void null() noexcept {
        ++null_count_;
        for (TextSink<Offset>* field : fields()) field->null();
    }

    // The field sinks, in the order of NAME_PARTS_FIELDS.
    std::array<TextSink<Offset>*, 4> fields() noexcept {
        return {&public_suffix_, &private_suffix_, &prefix_, &section_};
    }

private:
    static void field_text(TextSink<Offset>& field, const std::optional<std::string_view>& text) {
        if (text) {
            field.text(*text);
        } else {
            field.null();
        }
    }

    TextSink<Offset> public_suffix_;
    TextSink<Offset> private_suffix_;
    TextSink<Offset> prefix_;
    TextSink<Offset> section_;
};

// The hosts of URLs: a text sink for the host and a boolean sink for whether it
// is an address, each writing into its own child column, and the record's bit.
template <class Offset>
class HostSink : public SinkBase {
public:
    static constexpr AnswerKind KIND = AnswerKind::host;
    HostSink(AnswerChunk& chunk, std::size_t expected_bytes)
        : SinkBase(chunk.validity.data()), text_(chunk.fields[0], expected_bytes), is_address_(chunk.fields[1], 0) {}
    void begin_row(std::int64_t row) noexcept {
        SinkBase::begin_row(row);
        text_.begin_row(row);
        is_address_.begin_row(row);
    }
    void host(std::string_view text, bool is_address) {
        text_.text(text);
        is_address_.boolean(is_address);
        mark_valid();
    }
    void no_answer() { null(); }
    void null() noexcept {
        ++null_count_;
        text_.null();
        is_address_.null();
    }

    TextSink<Offset>& text_field() noexcept { return text_; }
    std::int64_t is_address_null_count() const noexcept { return is_address_.null_count(); }

private:
    TextSink<Offset> text_;
    BooleanSink is_address_;
};

}  // namespace pslookup::columns
