// Fuzz target for the column face: the bytes after a three-byte header are names,
// one per line, answered as lines and as an Arrow column laid out from them
// (string, large string or string view), which the third header byte may spoil
// (offsets that decrease or go negative, a view past its buffer).  A sound column
// must give, row for row, what the operation gives for the name alone (the
// negative answer for text that is not UTF-8, null for a null row), whatever the
// thread count; a spoilt one must be refused before any row is read.
//   byte 0: question (low three bits, modulo 7: the six, then nameparts), depth,
//           accept_unknown, icann_only, keep_case
//   byte 1: layout (low two bits, modulo 3), threads (next two bits, plus one)
//   byte 2: spoiling (low two bits), null rows (every row whose index has the
//           remaining bits' value modulo 8, when not 0)
#include <cstddef>
#include <cstdint>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer_name.hpp"
#include "column_lines.hpp"
#include "column_lookup.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace pslookup;
using namespace pslookup::columns;

// The answer to one name, as a line of answer_lines writes it (without the LF),
// or nothing for no answer (an empty line there).
struct Expected {
    std::optional<std::string> text;
    bool boolean = false;
    std::vector<std::string> parts;
    std::array<std::optional<std::string>, 4> fields;  // nameparts
};

Expected expected_answer(const ColumnQuery& query, std::string_view name) {
    Expected expected;
    if (!is_utf8(name)) return expected;
    const auto copy = [](std::string_view text) { return std::string(text); };
    switch (query.question) {
    case Question::publicsuffix: expected.text = publicsuffix(name, query.options, copy); break;
    case Question::privatesuffix: expected.text = privatesuffix(name, query.options, copy); break;
    case Question::subdomain: expected.text = subdomain(name, query.depth, query.options, copy); break;
    case Question::is_public: expected.boolean = is_public(name, query.options); break;
    case Question::is_private: expected.boolean = is_private(name, query.options); break;
    case Question::privateparts:
        expected.text = privateparts(name, query.options, [&](const PrivateParts& parts) {
            std::string joined;
            parts.for_each([&](std::string_view part) {
                expected.parts.emplace_back(part);
                if (expected.parts.size() > 1) joined.push_back('\t');
                joined.append(part);
            });
            return joined;
        });
        break;
    case Question::nameparts:
        nameparts(name, query.options, [&](const NamePartsView& view) {
            const std::optional<std::string_view> section =
                view.section == RuleSection::none ? std::nullopt
                                                  : std::optional<std::string_view>(section_name(view.section));
            const std::optional<std::string_view> texts[4] = {view.public_suffix, view.private_suffix,
                                                              view.prefix, section};
            for (std::size_t field = 0; field < 4; ++field) {
                if (texts[field]) expected.fields[field] = std::string(*texts[field]);
            }
        });
        break;
    case Question::urlhost: break;  // never chosen
    }
    return expected;
}

std::string expected_line(const ColumnQuery& query, const Expected& expected) {
    if (answer_kind(query.question) == AnswerKind::boolean) return expected.boolean ? "true" : "false";
    if (query.question == Question::nameparts) {
        std::string line;
        for (std::size_t field = 0; field < 4; ++field) {
            if (field != 0) line.push_back('\t');
            line.append(expected.fields[field].value_or(""));
        }
        return line;
    }
    return expected.text.value_or("");
}

bool bit(const Buffer& bitmap, std::size_t row) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bitmap.data()[row / 8])) >> (row % 8)) & 1U;
}

template <class Offset>
std::string_view text_at(const Buffer& offsets, const Buffer& data, std::size_t index) {
    const auto* at = reinterpret_cast<const Offset*>(offsets.data());
    return {data.data() + at[index], static_cast<std::size_t>(at[index + 1] - at[index])};
}

template <class Offset>
void check_chunk(const ColumnQuery& query, const AnswerChunk& chunk, const std::vector<std::string_view>& names,
                 const std::vector<bool>& nulls) {
    FUZZ_CHECK(chunk.length == static_cast<std::int64_t>(names.size()));
    std::int64_t null_count = 0;
    for (std::size_t row = 0; row < names.size(); ++row) {
        const bool valid = bit(chunk.validity, row);
        if (nulls[row]) {
            FUZZ_CHECK(!valid);
            for (const AnswerChunk& field : chunk.fields) FUZZ_CHECK(!bit(field.validity, row));
            ++null_count;
            continue;
        }
        const Expected expected = expected_answer(query, names[row]);
        switch (chunk.type.kind) {
        case AnswerKind::boolean:
            FUZZ_CHECK(valid && bit(chunk.values, row) == expected.boolean);
            break;
        case AnswerKind::text:
            FUZZ_CHECK(valid == expected.text.has_value());
            if (valid) FUZZ_CHECK(text_at<Offset>(chunk.values, chunk.data, row) == *expected.text);
            null_count += !valid;
            break;
        case AnswerKind::parts: {
            FUZZ_CHECK(valid == expected.text.has_value());
            null_count += !valid;
            if (!valid) break;
            const auto* list = reinterpret_cast<const Offset*>(chunk.values.data());
            FUZZ_CHECK(static_cast<std::size_t>(list[row + 1] - list[row]) == expected.parts.size());
            for (std::size_t part = 0; part < expected.parts.size(); ++part) {
                FUZZ_CHECK(text_at<Offset>(chunk.part_offsets, chunk.part_data,
                                           static_cast<std::size_t>(list[row]) + part) == expected.parts[part]);
            }
            break;
        }
        case AnswerKind::name_parts:
            FUZZ_CHECK(valid && chunk.fields.size() == 4);
            for (std::size_t field = 0; field < 4; ++field) {
                const AnswerChunk& column = chunk.fields[field];
                FUZZ_CHECK(bit(column.validity, row) == expected.fields[field].has_value());
                if (expected.fields[field]) {
                    FUZZ_CHECK(text_at<Offset>(column.values, column.data, row) == *expected.fields[field]);
                }
            }
            break;
        case AnswerKind::null:
        case AnswerKind::host: FUZZ_CHECK(false); break;
        }
    }
    FUZZ_CHECK(chunk.null_count == null_count);
}

void release_nothing(ArrowArray* array) { array->release = nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    ColumnQuery query;
    // urlhost, the last question, reads URLs: the tests compare it with ada's own package.
    query.question = static_cast<Question>((data[0] & 7U) % (QUESTION_COUNT - 1));
    query.depth = (data[0] >> 3) & 1U;
    query.options.accept_unknown = (data[0] & 0x10U) != 0;
    query.options.icann_only = (data[0] & 0x20U) != 0;
    query.options.keep_case = (data[0] & 0x40U) != 0;
    const unsigned layout = (data[1] & 3U) % 3;
    const unsigned threads = ((data[1] >> 2) & 3U) + 1;
    const unsigned spoil = data[2] & 3U;
    const unsigned null_every = (data[2] >> 2) % 8;
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

    // The lines: one answer line per input line, as the per-name answers say.
    std::vector<std::string_view> names;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t newline = text.find('\n', position);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        names.push_back(line);
        position = end + 1;
    }
    std::string expected_lines;
    for (const std::string_view name : names) {
        expected_lines += expected_line(query, expected_answer(query, name));
        expected_lines += '\n';
    }
    const Buffer lines = answer_lines(query, text, threads);
    FUZZ_CHECK(std::string_view(lines.data(), lines.size()) == expected_lines);

    // The column: names without their CR (a line's own bytes), nulls as chosen.
    std::vector<bool> nulls(names.size());
    std::string validity((names.size() + 7) / 8, '\0');
    for (std::size_t row = 0; row < names.size(); ++row) {
        nulls[row] = null_every != 0 && row % 8 == null_every;
        if (!nulls[row]) validity[row / 8] = static_cast<char>(validity[row / 8] | (1 << (row % 8)));
    }
    std::string joined;
    std::vector<std::int64_t> offsets{0};
    for (const std::string_view name : names) {
        joined.append(name);
        offsets.push_back(static_cast<std::int64_t>(joined.size()));
    }
    std::vector<std::int32_t> narrow(offsets.begin(), offsets.end());
    std::vector<unsigned char> views(16 * names.size());
    for (std::size_t row = 0; row < names.size(); ++row) {
        unsigned char* view = views.data() + 16 * row;
        const auto length = static_cast<std::int32_t>(names[row].size());
        std::memcpy(view, &length, 4);
        if (length <= 12) {
            std::memcpy(view + 4, names[row].data(), names[row].size());
        } else {
            const std::int32_t buffer = 0;
            const auto offset = static_cast<std::int32_t>(offsets[row]);
            std::memcpy(view + 4, names[row].data(), 4);
            std::memcpy(view + 8, &buffer, 4);
            std::memcpy(view + 12, &offset, 4);
        }
    }
    const std::int64_t data_size = static_cast<std::int64_t>(joined.size());
    bool spoilt = false;
    if (spoil != 0 && !names.empty()) {
        const std::size_t row = static_cast<std::size_t>(data[2]) % names.size();
        if (layout == 2) {
            // A view past the end of its buffer, on a row that is not null.
            if (!nulls[row]) {
                const std::int32_t length = 13 + static_cast<std::int32_t>(spoil);
                const auto offset = static_cast<std::int32_t>(data_size);
                std::memcpy(views.data() + 16 * row, &length, 4);
                std::memcpy(views.data() + 16 * row + 12, &offset, 4);
                spoilt = true;
            }
        } else if (spoil == 1) {
            offsets[0] = narrow[0] = -1;
            spoilt = true;
        } else {
            offsets[row + 1] = offsets[row] - 1;  // one below the offset before it
            narrow[row + 1] = static_cast<std::int32_t>(offsets[row + 1]);
            spoilt = true;
        }
    }
    const std::int64_t sizes[1] = {data_size};
    const void* buffers[4] = {validity.data(), nullptr, joined.data(), sizes};
    ArrowSchema schema{};
    ArrowArray array{};
    schema.format = layout == 0 ? "u" : layout == 1 ? "U" : "vu";
    array.length = static_cast<std::int64_t>(names.size());
    array.null_count = -1;
    array.n_buffers = layout == 2 ? 4 : 3;
    array.buffers = buffers;
    array.release = release_nothing;
    buffers[1] = layout == 0 ? static_cast<const void*>(narrow.data())
                 : layout == 1 ? static_cast<const void*>(offsets.data())
                               : static_cast<const void*>(views.data());
    if (joined.empty()) buffers[2] = "";
    try {
        const AnswerChunk chunk = answer_arrow(query, schema, array, threads);
        FUZZ_CHECK(!spoilt);
        if (chunk.type.wide) {
            check_chunk<std::int64_t>(query, chunk, names, nulls);
        } else {
            check_chunk<std::int32_t>(query, chunk, names, nulls);
        }
    } catch (const ColumnError& error) {
        FUZZ_CHECK(error.kind() == ColumnError::Kind::value && spoilt);
    }
    return 0;
}
