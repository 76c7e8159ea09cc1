#include "column_lookup.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "answer_name.hpp"

namespace pslookup::columns {

// --- Buffers ---------------------------------------------------------------------

Buffer Buffer::zeroed(std::size_t size) {
    Buffer buffer;
    buffer.data_ = static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1));
    if (buffer.data_ == nullptr) throw std::bad_alloc();
    buffer.size_ = size;
    buffer.capacity_ = size;
    return buffer;
}

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void Buffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
}

void Buffer::grow(std::size_t extra) {
    if (extra > std::numeric_limits<std::size_t>::max() / 2 - size_) throw std::bad_alloc();
    reserve(std::max({size_ + extra, capacity_ + capacity_ / 2, std::size_t{64}}));
}

char* Buffer::release() noexcept {
    size_ = 0;
    capacity_ = 0;
    return std::exchange(data_, nullptr);
}

namespace {

void set_bit(char* bitmap, std::int64_t row) noexcept {
    bitmap[row >> 3] = static_cast<char>(static_cast<unsigned char>(bitmap[row >> 3]) | (1U << (row & 7)));
}

bool bit_at(const void* bitmap, std::int64_t bit) noexcept {
    return (static_cast<unsigned>(static_cast<const unsigned char*>(bitmap)[bit >> 3]) >> (bit & 7)) & 1U;
}

// --- Column sinks ----------------------------------------------------------------
//
// A sink writes the answers of one thread's rows, in row order: bits and offsets
// straight into the chunk's shared buffers (whose ranges the threads split on
// whole bytes of bits), text into its own buffer, with offsets counted from the
// start of that buffer until the pieces are joined.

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

// --- Name sources ----------------------------------------------------------------

// An Arrow string or large string column: `offsets` already moved to the first row.
template <class Offset>
struct OffsetNames {
    const char* data;
    const Offset* offsets;
    const void* validity;  // null: no nulls
    std::int64_t validity_offset;

    bool is_null(std::int64_t row) const noexcept {
        return validity != nullptr && !bit_at(validity, validity_offset + row);
    }
    std::string_view name(std::int64_t row) const noexcept {
        const Offset start = offsets[row];
        return {data + start, static_cast<std::size_t>(offsets[row + 1] - start)};
    }
    std::size_t bytes(std::int64_t begin, std::int64_t end) const noexcept {
        return static_cast<std::size_t>(offsets[end] - offsets[begin]);
    }
};

// An Arrow string view column: 16-byte views, already moved to the first row.
struct ViewNames {
    const unsigned char* views;
    const char* const* data_buffers;
    const void* validity;
    std::int64_t validity_offset;

    bool is_null(std::int64_t row) const noexcept {
        return validity != nullptr && !bit_at(validity, validity_offset + row);
    }
    std::string_view name(std::int64_t row) const noexcept {
        const unsigned char* view = views + 16 * row;
        std::int32_t length;
        std::memcpy(&length, view, sizeof length);
        if (length <= 12) return {reinterpret_cast<const char*>(view + 4), static_cast<std::size_t>(length)};
        std::int32_t buffer_index;
        std::int32_t offset;
        std::memcpy(&buffer_index, view + 8, sizeof buffer_index);
        std::memcpy(&offset, view + 12, sizeof offset);
        return {data_buffers[buffer_index] + offset, static_cast<std::size_t>(length)};
    }
    std::size_t bytes(std::int64_t begin, std::int64_t end) const noexcept {
        return static_cast<std::size_t>(end - begin) * 16;
    }
};

struct SlotNames {
    const NameSlot* slots;

    bool is_null(std::int64_t row) const noexcept { return slots[row].state == NameSlot::State::null; }
    std::string_view name(std::int64_t row) const noexcept { return slots[row].text; }
    bool unreadable(std::int64_t row) const noexcept {
        return slots[row].state == NameSlot::State::unreadable;
    }
    std::size_t bytes(std::int64_t begin, std::int64_t end) const noexcept {
        std::size_t total = 0;
        for (std::int64_t row = begin; row < end; ++row) total += slots[row].text.size();
        return total;
    }
};

template <class Names, class Sink>
void answer_rows(const ColumnQuery& query, const Names& names, std::int64_t begin, std::int64_t end,
                 Sink& sink) {
    // Only the questions whose answers this sink takes are made into loops.
    const auto run = [&]<Question Q>() {
        if constexpr (answer_kind(Q) != Sink::KIND) {
            throw std::logic_error("a question answered into a column of another type");
        } else {
            UrlHostReader hosts;
            for (std::int64_t row = begin; row < end; ++row) {
            sink.begin_row(row);
            if (names.is_null(row)) {
                sink.null();
                continue;
            }
            if constexpr (std::is_same_v<Names, SlotNames>) {
                if (names.unreadable(row)) {
                    sink.no_answer();
                    continue;
                }
            }
            answer_row<Q>(query, hosts, names.name(row), sink);
            }
        }
    };
    for_question(query.question, run);
}

// Runs `work(index)` for index 0 to count - 1, each on a thread of its own (the
// calling thread takes index 0); rethrows the first failure after all have ended.
template <class Work>
void run_split(std::size_t count, Work&& work) {
    if (count == 1) {
        work(std::size_t{0});
        return;
    }
    std::vector<std::exception_ptr> failures(count);
    const auto guarded = [&](std::size_t index) {
        try {
            work(index);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(count - 1);
    try {
        for (std::size_t index = 1; index < count; ++index) workers.emplace_back(guarded, index);
    } catch (...) {
        for (std::thread& worker : workers) worker.join();
        throw;
    }
    guarded(0);
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

// The first row of range `index` of `ranges` over `length` rows: a multiple of 64,
// so that no two ranges share a byte of a bitmap.
std::int64_t range_start(std::int64_t length, std::size_t ranges, std::size_t index) {
    if (index >= ranges) return length;
    const auto count = static_cast<std::int64_t>(ranges);
    const auto at = static_cast<std::int64_t>(index);
    // length * index / ranges without overflow (ranges <= MAX_THREADS).
    const std::int64_t share = length / count * at + length % count * at / count;
    return share & ~std::int64_t{63};
}

// Runs `work(index, begin, end)` over `ranges` row ranges of `length` rows.
template <class Work>
void run_ranges(std::size_t ranges, std::int64_t length, Work&& work) {
    run_split(ranges, [&](std::size_t index) {
        work(index, range_start(length, ranges, index), range_start(length, ranges, index + 1));
    });
}

std::size_t range_count(std::int64_t length, unsigned threads) {
    const std::int64_t useful = std::max<std::int64_t>(1, length / MIN_ROWS_PER_THREAD);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(useful, 1, std::clamp(threads, 1U, MAX_THREADS)));
}

// Adds `base` to offsets[begin, end).
template <class Offset>
void shift_offsets(Offset* offsets, std::int64_t begin, std::int64_t end, std::size_t base) {
    if (base == 0) return;
    for (std::int64_t row = begin; row < end; ++row) {
        offsets[row] = checked_offset<Offset>(static_cast<std::size_t>(offsets[row]) + base);
    }
}

// Zeroed bits and offsets for a text column of `length` rows.
template <class Offset>
void make_text_room(AnswerChunk& column, std::int64_t length) {
    column.validity = Buffer::zeroed(static_cast<std::size_t>((length + 7) / 8));
    column.values = Buffer::zeroed(static_cast<std::size_t>(length + 1) * sizeof(Offset));
}

// Joins the text that each range's sink wrote for `column` (pieces[index] wrote
// the rows of spans[index]) into its data buffer, moving each range's offsets on.
template <class Offset>
void join_text(AnswerChunk& column, std::span<TextSink<Offset>* const> pieces,
               std::span<const std::pair<std::int64_t, std::int64_t>> spans) {
    column.data = std::move(pieces[0]->data());
    column.null_count = pieces[0]->null_count();
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        const std::size_t base = column.data.size();
        shift_offsets(reinterpret_cast<Offset*>(column.values.data()), spans[index].first + 1,
                      spans[index].second + 1, base);
        column.data.append(pieces[index]->data().data(), pieces[index]->data().size());
        column.null_count += pieces[index]->null_count();
    }
    checked_offset<Offset>(column.data.size());
}

template <class Offset>
void fill_text(const ColumnQuery& query, const auto& names, std::size_t ranges, AnswerChunk& chunk) {
    const std::int64_t length = chunk.length;
    chunk.values = Buffer::zeroed(static_cast<std::size_t>(length + 1) * sizeof(Offset));
    std::vector<std::unique_ptr<TextSink<Offset>>> sinks(ranges);
    std::vector<std::pair<std::int64_t, std::int64_t>> spans(ranges);
    run_ranges(ranges, length, [&](std::size_t index, std::int64_t begin, std::int64_t end) {
        sinks[index] = std::make_unique<TextSink<Offset>>(chunk, names.bytes(begin, end));
        spans[index] = {begin, end};
        answer_rows(query, names, begin, end, *sinks[index]);
    });
    std::vector<TextSink<Offset>*> pieces;
    for (const auto& sink : sinks) pieces.push_back(sink.get());
    join_text<Offset>(chunk, pieces, spans);
}

// The records of nameparts: the struct's bits, then each field's column joined
// as a text column is.
template <class Offset>
void fill_name_parts(const ColumnQuery& query, const auto& names, std::size_t ranges, AnswerChunk& chunk) {
    const std::int64_t length = chunk.length;
    chunk.fields.resize(std::size(NAME_PARTS_FIELDS));
    for (AnswerChunk& field : chunk.fields) {
        field.type = AnswerType{AnswerKind::text, chunk.type.wide};
        field.length = length;
        make_text_room<Offset>(field, length);
    }
    std::vector<std::unique_ptr<NamePartsSink<Offset>>> sinks(ranges);
    std::vector<std::pair<std::int64_t, std::int64_t>> spans(ranges);
    run_ranges(ranges, length, [&](std::size_t index, std::int64_t begin, std::int64_t end) {
        sinks[index] = std::make_unique<NamePartsSink<Offset>>(chunk, names.bytes(begin, end));
        spans[index] = {begin, end};
        answer_rows(query, names, begin, end, *sinks[index]);
    });
    for (std::size_t field = 0; field < chunk.fields.size(); ++field) {
        std::vector<TextSink<Offset>*> pieces;
        for (const auto& sink : sinks) pieces.push_back(sink->fields()[field]);
        join_text<Offset>(chunk.fields[field], pieces, spans);
    }
    for (const auto& sink : sinks) chunk.null_count += sink->null_count();
}

// The hosts of URLs: the struct's bits, the host column joined as a text column
// is, and the address bits written in place.
template <class Offset>
void fill_hosts(const ColumnQuery& query, const auto& names, std::size_t ranges, AnswerChunk& chunk) {
    const std::int64_t length = chunk.length;
    chunk.fields.resize(std::size(HOST_FIELDS));
    AnswerChunk& text = chunk.fields[0];
    text.type = AnswerType{AnswerKind::text, chunk.type.wide};
    text.length = length;
    make_text_room<Offset>(text, length);
    AnswerChunk& is_address = chunk.fields[1];
    is_address.type = AnswerType{AnswerKind::boolean, false};
    is_address.length = length;
    is_address.validity = Buffer::zeroed(static_cast<std::size_t>((length + 7) / 8));
    is_address.values = Buffer::zeroed(static_cast<std::size_t>((length + 7) / 8));
    std::vector<std::unique_ptr<HostSink<Offset>>> sinks(ranges);
    std::vector<std::pair<std::int64_t, std::int64_t>> spans(ranges);
    run_ranges(ranges, length, [&](std::size_t index, std::int64_t begin, std::int64_t end) {
        // A host is mostly shorter than its URL.
        sinks[index] = std::make_unique<HostSink<Offset>>(chunk, names.bytes(begin, end) / 2);
        spans[index] = {begin, end};
        answer_rows(query, names, begin, end, *sinks[index]);
    });
    std::vector<TextSink<Offset>*> pieces;
    for (const auto& sink : sinks) pieces.push_back(&sink->text_field());
    join_text<Offset>(text, pieces, spans);
    for (const auto& sink : sinks) {
        chunk.null_count += sink->null_count();
        is_address.null_count += sink->is_address_null_count();
    }
}

void fill_booleans(const ColumnQuery& query, const auto& names, std::size_t ranges, AnswerChunk& chunk) {
    chunk.values = Buffer::zeroed(static_cast<std::size_t>((chunk.length + 7) / 8));
    std::vector<std::int64_t> null_counts(ranges);
    run_ranges(ranges, chunk.length, [&](std::size_t index, std::int64_t begin, std::int64_t end) {
        BooleanSink sink(chunk, 0);
        answer_rows(query, names, begin, end, sink);
        null_counts[index] = sink.null_count();
    });
    for (const std::int64_t count : null_counts) chunk.null_count += count;
}

template <class Offset>
void fill_parts(const ColumnQuery& query, const auto& names, std::size_t ranges, AnswerChunk& chunk) {
    const std::int64_t length = chunk.length;
    chunk.values = Buffer::zeroed(static_cast<std::size_t>(length + 1) * sizeof(Offset));
    std::vector<std::unique_ptr<PartsSink<Offset>>> sinks(ranges);
    std::vector<std::pair<std::int64_t, std::int64_t>> spans(ranges);
    run_ranges(ranges, length, [&](std::size_t index, std::int64_t begin, std::int64_t end) {
        sinks[index] = std::make_unique<PartsSink<Offset>>(chunk, names.bytes(begin, end));
        spans[index] = {begin, end};
        answer_rows(query, names, begin, end, *sinks[index]);
    });
    std::size_t part_count = 0;
    for (const auto& sink : sinks) part_count += sink->part_count();
    chunk.part_offsets = Buffer::zeroed((part_count + 1) * sizeof(Offset));
    auto* part_offsets = reinterpret_cast<Offset*>(chunk.part_offsets.data());
    std::size_t parts_before = 0;
    for (std::size_t index = 0; index < ranges; ++index) {
        PartsSink<Offset>& sink = *sinks[index];
        const std::size_t text_before = chunk.part_data.size();
        shift_offsets(reinterpret_cast<Offset*>(chunk.values.data()), spans[index].first + 1,
                      spans[index].second + 1, parts_before);
        for (std::size_t part = 0; part < sink.part_count(); ++part) {
            part_offsets[parts_before + part + 1] =
                checked_offset<Offset>(static_cast<std::size_t>(sink.part_ends()[part]) + text_before);
        }
        if (index == 0) {
            chunk.part_data = std::move(sink.part_data());
        } else {
            chunk.part_data.append(sink.part_data().data(), sink.part_data().size());
        }
        parts_before += sink.part_count();
        chunk.null_count += sink.null_count();
    }
    chunk.part_count = static_cast<std::int64_t>(part_count);
}

// Answers `length` rows of `names` into a chunk of `type`.
AnswerChunk fill_chunk(const ColumnQuery& query, AnswerType type, const auto& names, std::int64_t length,
                       unsigned threads) {
    AnswerChunk chunk;
    chunk.type = type;
    chunk.length = length;
    chunk.validity = Buffer::zeroed(static_cast<std::size_t>((length + 7) / 8));
    const std::size_t ranges = range_count(length, threads);
    switch (type.kind) {
    case AnswerKind::text:
        if (type.wide) {
            fill_text<std::int64_t>(query, names, ranges, chunk);
        } else {
            fill_text<std::int32_t>(query, names, ranges, chunk);
        }
        break;
    case AnswerKind::boolean:
        fill_booleans(query, names, ranges, chunk);
        break;
    case AnswerKind::parts:
        if (type.wide) {
            fill_parts<std::int64_t>(query, names, ranges, chunk);
        } else {
            fill_parts<std::int32_t>(query, names, ranges, chunk);
        }
        break;
    case AnswerKind::name_parts:
        if (type.wide) {
            fill_name_parts<std::int64_t>(query, names, ranges, chunk);
        } else {
            fill_name_parts<std::int32_t>(query, names, ranges, chunk);
        }
        break;
    case AnswerKind::host:
        if (type.wide) {
            fill_hosts<std::int64_t>(query, names, ranges, chunk);
        } else {
            fill_hosts<std::int32_t>(query, names, ranges, chunk);
        }
        break;
    case AnswerKind::null:
        throw std::logic_error("names answered into a column of no question's type");
    }
    return chunk;
}

// --- Checking Arrow input --------------------------------------------------------

enum class InputLayout { string, large_string, string_view, null };

InputLayout input_layout(const ArrowSchema& schema) {
    const std::string_view format = schema.format == nullptr ? std::string_view() : schema.format;
    if (schema.dictionary != nullptr) {
        throw ColumnError(ColumnError::Kind::type,
                          "names must be an Arrow string, large_string or string_view column, not a "
                          "dictionary-encoded one (decode it first, e.g. with .cast(pa.string()))");
    }
    if (format == "u") return InputLayout::string;
    if (format == "U") return InputLayout::large_string;
    if (format == "vu") return InputLayout::string_view;
    if (format == "n") return InputLayout::null;
    std::string message = "names must be an Arrow string, large_string or string_view column, not one of format '";
    message.append(format.substr(0, 64)).append("'");
    throw ColumnError(ColumnError::Kind::type, message);
}

[[noreturn]] void malformed(std::string_view what) {
    std::string message = "malformed Arrow array: ";
    message.append(what);
    throw ColumnError(ColumnError::Kind::value, message);
}

void check_common(const ArrowArray& array, std::int64_t minimum_buffers) {
    if (array.release == nullptr) malformed("it has been released");
    if (array.length < 0 || array.offset < 0) malformed("negative length or offset");
    if (array.length > std::numeric_limits<std::int64_t>::max() - array.offset - 1) {
        malformed("length and offset overflow");
    }
    if (array.n_buffers < minimum_buffers || (minimum_buffers != 0 && array.buffers == nullptr)) {
        malformed("too few buffers");
    }
    if (array.n_children != 0) malformed("a string array has no children");
    if (array.dictionary != nullptr) malformed("a string array has no dictionary");
    if (minimum_buffers != 0 && array.null_count > 0 && array.buffers[0] == nullptr) {
        malformed("nulls counted without a validity bitmap");
    }
}

template <class Offset>
OffsetNames<Offset> checked_offset_names(const ArrowArray& array) {
    check_common(array, 3);
    if (array.n_buffers != 3) malformed("a string array has 3 buffers");
    OffsetNames<Offset> names{static_cast<const char*>(array.buffers[2]),
                              static_cast<const Offset*>(array.buffers[1]), array.buffers[0], array.offset};
    if (array.length == 0) return names;
    if (names.offsets == nullptr) malformed("no offsets buffer");
    names.offsets += array.offset;
    Offset previous = names.offsets[0];
    if (previous < 0) malformed("a negative offset");
    for (std::int64_t row = 1; row <= array.length; ++row) {
        const Offset next = names.offsets[row];
        if (next < previous) {
            malformed("offsets decrease at row " + std::to_string(array.offset + row - 1));
        }
        previous = next;
    }
    if (names.data == nullptr && previous != 0) malformed("no data buffer");
    return names;
}

ViewNames checked_view_names(const ArrowArray& array) {
    check_common(array, 3);
    const std::int64_t data_buffer_count = array.n_buffers - 3;
    const auto* sizes = static_cast<const std::int64_t*>(array.buffers[array.n_buffers - 1]);
    if (data_buffer_count > 0 && sizes == nullptr) malformed("no buffer sizes for a string view array");
    const char* const* data_buffers = reinterpret_cast<const char* const*>(array.buffers + 2);
    ViewNames names{static_cast<const unsigned char*>(array.buffers[1]), data_buffers, array.buffers[0],
                    array.offset};
    if (array.length == 0) return names;
    if (names.views == nullptr) malformed("no views buffer");
    names.views += 16 * array.offset;
    for (std::int64_t row = 0; row < array.length; ++row) {
        if (names.is_null(row)) continue;
        const unsigned char* view = names.views + 16 * row;
        std::int32_t length;
        std::memcpy(&length, view, sizeof length);
        if (length < 0) malformed("a negative view length at row " + std::to_string(array.offset + row));
        if (length <= 12) continue;
        std::int32_t buffer_index;
        std::int32_t offset;
        std::memcpy(&buffer_index, view + 8, sizeof buffer_index);
        std::memcpy(&offset, view + 12, sizeof offset);
        if (buffer_index < 0 || buffer_index >= data_buffer_count || offset < 0 ||
            data_buffers[buffer_index] == nullptr ||
            static_cast<std::int64_t>(offset) + length > sizes[buffer_index]) {
            malformed("a view outside its buffers at row " + std::to_string(array.offset + row));
        }
    }
    return names;
}

}  // namespace

AnswerType answer_type(Question question, const ArrowSchema& schema) {
    const InputLayout layout = input_layout(schema);
    if (layout == InputLayout::null) return {AnswerKind::null, false};
    return {answer_kind(question), layout != InputLayout::string};
}

AnswerChunk answer_arrow(const ColumnQuery& query, const ArrowSchema& schema, const ArrowArray& array,
                         unsigned threads) {
    const AnswerType type = answer_type(query.question, schema);
    switch (input_layout(schema)) {
    case InputLayout::string:
        return fill_chunk(query, type, checked_offset_names<std::int32_t>(array), array.length, threads);
    case InputLayout::large_string:
        return fill_chunk(query, type, checked_offset_names<std::int64_t>(array), array.length, threads);
    case InputLayout::string_view:
        return fill_chunk(query, type, checked_view_names(array), array.length, threads);
    case InputLayout::null: {
        check_common(array, 0);
        AnswerChunk chunk;
        chunk.type = type;
        chunk.length = array.length;
        chunk.null_count = array.length;
        return chunk;
    }
    }
    malformed("unknown layout");
}

AnswerChunk answer_names(const ColumnQuery& query, std::span<const NameSlot> names, unsigned threads) {
    return fill_chunk(query, AnswerType{answer_kind(query.question), true}, SlotNames{names.data()},
                      static_cast<std::int64_t>(names.size()), threads);
}

// --- Lines -----------------------------------------------------------------------

namespace {

class LineSink {
public:
    explicit LineSink(Buffer& out) : out_(out) {}
    void begin_row(std::int64_t) noexcept {}
    void text(std::string_view answer) {
        out_.append(answer);
        out_.push_back('\n');
    }
    void boolean(bool answer) { out_.append(answer ? std::string_view("true\n") : std::string_view("false\n")); }
    void parts(const PrivateParts& answer) {
        bool first = true;
        answer.for_each([&](std::string_view part) {
            if (!first) out_.push_back('\t');
            out_.append(part);
            first = false;
        });
        out_.push_back('\n');
    }
    void name_parts(const NamePartsView& answer) {
        out_.append(answer.public_suffix.value_or(std::string_view()));
        out_.push_back('\t');
        out_.append(answer.private_suffix.value_or(std::string_view()));
        out_.push_back('\t');
        out_.append(answer.prefix.value_or(std::string_view()));
        out_.push_back('\t');
        out_.append(section_name(answer.section));
        out_.push_back('\n');
    }
    void host(std::string_view text, bool is_address) {
        out_.append(text);
        out_.append(is_address ? std::string_view("\ttrue\n") : std::string_view("\tfalse\n"));
    }
    void no_answer_text() { out_.push_back('\n'); }

    Buffer& out_;
};

template <Question QUESTION>
class LineAnswers : public LineSink {
public:
    using LineSink::LineSink;
    void no_answer() {
        if constexpr (QUESTION == Question::nameparts) {
            name_parts(NamePartsView{});
        } else if constexpr (answer_kind(QUESTION) == AnswerKind::boolean) {
            boolean(false);
        } else {
            no_answer_text();
        }
    }
};

// Where the line that holds byte `at` of `text` starts.
std::size_t next_line_start(std::string_view text, std::size_t at) {
    if (at == 0) return 0;
    const std::size_t newline = text.find('\n', at - 1);
    return newline == std::string_view::npos ? text.size() : newline + 1;
}

template <Question Q>
void answer_line_range(const ColumnQuery& query, std::string_view text, Buffer& out) {
    LineAnswers<Q> sink(out);
    UrlHostReader hosts;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t newline = text.find('\n', position);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        answer_row<Q>(query, hosts, line, sink);
        position = end + 1;
    }
}

}  // namespace

Buffer answer_lines(const ColumnQuery& query, std::string_view text, unsigned threads) {
    // About 24 bytes a line: a range per thread when there are enough of them.
    const std::size_t ranges = range_count(static_cast<std::int64_t>(text.size() / 24), threads);
    std::vector<std::size_t> starts(ranges + 1);
    for (std::size_t index = 0; index <= ranges; ++index) {
        starts[index] = index == ranges ? text.size() : next_line_start(text, text.size() * index / ranges);
    }
    std::vector<Buffer> pieces(ranges);
    run_split(ranges, [&](std::size_t index) {
        const std::string_view piece = text.substr(starts[index], starts[index + 1] - starts[index]);
        Buffer& out = pieces[index];
        out.reserve(piece.size() + piece.size() / 4 + 64);
        for_question(query.question, [&]<Question Q>() { answer_line_range<Q>(query, piece, out); });
    });
    Buffer out = std::move(pieces[0]);
    for (std::size_t index = 1; index < ranges; ++index) out.append(pieces[index].data(), pieces[index].size());
    return out;
}

}  // namespace pslookup::columns
