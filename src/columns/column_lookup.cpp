/*
 * Answers a column of names into an AnswerChunk. answer_arrow checks the array and answer_names
 * wraps a list; both then call fill_chunk, which allocates the validity bits and picks a filler by
 * answer kind and offset width. A filler allocates the arrays that the ranges share, runs
 * answer_rows with one sink per range, and joins the results once the ranges are done. Text
 * offsets start out relative to the range's own text, so the join must go in range order and move
 * them on by the bytes that come before.
 */
#include "column_lookup.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "answer_name.hpp"
#include "arrow_checks.hpp"
#include "column_sinks.hpp"
#include "row_ranges.hpp"

namespace pslookup::columns {
namespace {

// Answers rows [begin, end) of `names` into `sink`, with the question fixed at compile time.
template <class Names, class Sink>
void answer_rows(const ColumnQuery& query, const Names& names, std::int64_t begin, std::int64_t end,
                 Sink& sink) {
    // Only the questions whose answers this sink takes are made into loops.
    const auto run = [&]<Question Q>() {
        // for_question needs the lambda to compile for each question, including those this sink
        // has no methods for. Such a pair becomes a throw, reached only if the chunk's type and
        // the query disagree.
        if constexpr (answer_kind(Q) != Sink::KIND) {
            throw std::logic_error("a question answered into a column of another type");
        } else {
            // A reader is made per call, so no two ranges share one.
            UrlHostReader hosts;
            for (std::int64_t row = begin; row < end; ++row) {
            sink.begin_row(row);
            if (names.is_null(row)) {
                sink.null();
                continue;
            }
            // Only SlotNames can mark a row unreadable, so the other sources need no such method.
            // The test comes before names.name(row) because such a slot has no usable text, and it
            // gives the negative answer where a null row gives null.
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

// Adds `base` to offsets[begin, end).
template <class Offset>
void shift_offsets(Offset* offsets, std::int64_t begin, std::int64_t end, std::size_t base) {
    if (base == 0) return;
    for (std::int64_t row = begin; row < end; ++row) {
        // The sum is made in std::size_t and then checked against Offset, so a 32-bit column that
        // grows too large is caught here instead of wrapping round.
        offsets[row] = checked_offset<Offset>(static_cast<std::size_t>(offsets[row]) + base);
    }
}

// Zeroed bits and offsets for a text column of `length` rows.
template <class Offset>
void make_text_room(AnswerChunk& column, std::int64_t length) {
    // Rounds up to whole bytes: 9 rows take 2. The offsets need one entry more than there are
    // rows, and the first stays 0.
    column.validity = Buffer::zeroed(static_cast<std::size_t>((length + 7) / 8));
    column.values = Buffer::zeroed(static_cast<std::size_t>(length + 1) * sizeof(Offset));
}

// Joins the text that each range's sink wrote for `column` (pieces[index] wrote
// the rows of spans[index]) into its data buffer, moving each range's offsets on.
template <class Offset>
void join_text(AnswerChunk& column, std::span<TextSink<Offset>* const> pieces,
               std::span<const std::pair<std::int64_t, std::int64_t>> spans) {
    // The first range's text starts at byte 0 of the column, so its offsets already hold and its
    // block can be taken over as it is.
    column.data = std::move(pieces[0]->data());
    column.null_count = pieces[0]->null_count();
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        const std::size_t base = column.data.size();
        // Row r ends at entry r + 1, so a range owns the entries begin + 1 to end, and entry begin
        // belongs to the range before. If rows 0 and 1 wrote 5 bytes and rows 2 and 3 end at 3 and
        // 4 in their own text, entries 3 and 4 become 8 and 9. The base is read before the append,
        // which changes the size.
        shift_offsets(reinterpret_cast<Offset*>(column.values.data()), spans[index].first + 1,
                      spans[index].second + 1, base);
        column.data.append(pieces[index]->data().data(), pieces[index]->data().size());
        column.null_count += pieces[index]->null_count();
    }
    // Checks the total as well, which covers the first range, whose offsets are never shifted.
    checked_offset<Offset>(column.data.size());
}

template <class Offset>
void fill_text(const ColumnQuery& query, const auto& names, std::size_t ranges, AnswerChunk& chunk) {
    const std::int64_t length = chunk.length;
    chunk.values = Buffer::zeroed(static_cast<std::size_t>(length + 1) * sizeof(Offset));
    // Both vectors get their full size before the ranges run, so each range writes just its own
    // element and nothing is reallocated under another. The sinks outlive the run because their
    // text is still to be joined.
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
    // The fields are sized and given their buffers before a sink is made, since the sinks write
    // into them while the ranges run.
    chunk.fields.resize(std::size(NAME_PARTS_FIELDS));
    for (AnswerChunk& field : chunk.fields) {
        // The child takes the struct's width, which must match the Offset its room is made with.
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
    // Regroups the sinks by field: each sink holds one text sink per field, while join_text wants
    // one field's pieces from all ranges.
    for (std::size_t field = 0; field < chunk.fields.size(); ++field) {
        std::vector<TextSink<Offset>*> pieces;
        for (const auto& sink : sinks) pieces.push_back(sink->fields()[field]);
        join_text<Offset>(chunk.fields[field], pieces, spans);
    }
    // Null rows of the struct are counted apart from the nulls of its fields, which join_text has
    // already added up.
    for (const auto& sink : sinks) chunk.null_count += sink->null_count();
}

// The hosts of URLs: the struct's bits, the host column joined as a text column
// is, and the address bits written in place.
template <class Offset>
void fill_hosts(const ColumnQuery& query, const auto& names, std::size_t ranges, AnswerChunk& chunk) {
    const std::int64_t length = chunk.length;
    chunk.fields.resize(std::size(HOST_FIELDS));
    // This reference and is_address below point into fields, so the vector must not be resized
    // after this.
    AnswerChunk& text = chunk.fields[0];
    text.type = AnswerType{AnswerKind::text, chunk.type.wide};
    text.length = length;
    make_text_room<Offset>(text, length);
    AnswerChunk& is_address = chunk.fields[1];
    is_address.type = AnswerType{AnswerKind::boolean, false};
    is_address.length = length;
    // The address column has validity bits of its own and no text, so nothing of it needs joining
    // but its null count.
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
    // Each range counts into its own slot, and the sum is made after the run, so the ranges share
    // no counter.
    std::vector<std::int64_t> null_counts(ranges);
    run_ranges(ranges, chunk.length, [&](std::size_t index, std::int64_t begin, std::int64_t end) {
        // The sink can end with its range because the bits go straight into the chunk. set_bit
        // rewrites a whole byte, so ranges that run at once must not share a byte of a bitmap.
        BooleanSink sink(chunk, 0);
        answer_rows(query, names, begin, end, sink);
        null_counts[index] = sink.null_count();
    });
    for (const std::int64_t count : null_counts) chunk.null_count += count;
}

// Builds two levels of offsets: values counts parts per row, and part_offsets counts bytes per
// part. If one range answers a row with "a" and "bc" and the next a row with "d", values becomes
// 0, 2, 3, part_offsets 0, 1, 3, 4 and part_data "abcd".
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
    // The number of parts is known only once all ranges are done, so this array is filled in the
    // join and not in place by the sinks.
    chunk.part_offsets = Buffer::zeroed((part_count + 1) * sizeof(Offset));
    auto* part_offsets = reinterpret_cast<Offset*>(chunk.part_offsets.data());
    std::size_t parts_before = 0;
    for (std::size_t index = 0; index < ranges; ++index) {
        PartsSink<Offset>& sink = *sinks[index];
        // Read before this range's text is added: it is where that text will start, and the
        // range's part ends are moved on by it.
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
        // Comes after both uses above, which need the number of parts in the earlier ranges alone.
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
    // Zeroed bits make a row null until a sink sets its bit.
    chunk.validity = Buffer::zeroed(static_cast<std::size_t>((length + 7) / 8));
    const std::size_t ranges = range_count(length, threads);
    // The width is settled here once, as a template argument, so the row loops don't test it.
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

}  // namespace

AnswerType answer_type(Question question, const ArrowSchema& schema) {
    const InputLayout layout = input_layout(schema);
    // Decided before the question is looked at, so a null column gets a null column whatever is
    // asked.
    if (layout == InputLayout::null) return {AnswerKind::null, false};
    return {answer_kind(question), layout != InputLayout::string};
}

AnswerChunk answer_arrow(const ColumnQuery& query, const ArrowSchema& schema, const ArrowArray& array,
                         unsigned threads) {
    const AnswerType type = answer_type(query.question, schema);
    switch (input_layout(schema)) {
    case InputLayout::string:
        // The check runs while the arguments are evaluated, so a malformed array throws before
        // fill_chunk allocates by array.length or reads a row. The same holds for the two layouts
        // below.
        return fill_chunk(query, type, checked_offset_names<std::int32_t>(array), array.length, threads);
    case InputLayout::large_string:
        return fill_chunk(query, type, checked_offset_names<std::int64_t>(array), array.length, threads);
    case InputLayout::string_view:
        return fill_chunk(query, type, checked_view_names(array), array.length, threads);
    case InputLayout::null: {
        // A null array needs no buffers, but its length is still checked because it is copied into
        // the answer, where it is also the null count.
        check_common(array, 0);
        AnswerChunk chunk;
        chunk.type = type;
        chunk.length = array.length;
        chunk.null_count = array.length;
        return chunk;
    }
    }
    // Reached only for a value outside the enumeration; malformed does not return, so no chunk is
    // needed here.
    malformed("unknown layout");
}

AnswerChunk answer_names(const ColumnQuery& query, std::span<const NameSlot> names, unsigned threads) {
    // A list has no input offsets to follow, so its text is always wide. SlotNames gets just the
    // pointer, and the row count goes separately; the slots and their text must stay alive until
    // this returns.
    return fill_chunk(query, AnswerType{answer_kind(query.question), true}, SlotNames{names.data()},
                      static_cast<std::int64_t>(names.size()), threads);
}

}  // namespace pslookup::columns
