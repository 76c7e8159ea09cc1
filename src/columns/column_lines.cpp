/*
 * Answers a text of names line by line, writing one output line for each input line. The text is
 * cut into ranges at line starts, and each range is answered into a buffer of its own. For each
 * range the question and a UTF-8 check pick a template instance, whose loop strips the line ending
 * and passes the line to a sink that formats the answer. The buffers are joined in range order, so
 * the output lines keep the order of the input.
 */
#include "column_lines.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "answer_name.hpp"
#include "row_ranges.hpp"

namespace pslookup::columns {
namespace {

class LineSink {
public:
    explicit LineSink(Buffer& out) : out_(out) {}
    // The row number is not needed: answers are appended in row order.
    void begin_row(std::int64_t) noexcept {}
    void text(std::string_view answer) { out_.append_line(answer, '\n'); }
    void boolean(bool answer) { out_.append(answer ? std::string_view("true\n") : std::string_view("false\n")); }
    void parts(const PrivateParts& answer) {
        // Tabs go only between parts, so an answer with no parts is an empty line, the same as no
        // answer.
        bool first = true;
        answer.for_each([&](std::string_view part) {
            if (!first) out_.push_back('\t');
            out_.append(part);
            first = false;
        });
        out_.push_back('\n');
    }
    // An absent field is written as empty text, so the three tabs stay and every field keeps its
    // position.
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

// Chooses at compile time what a line without an answer looks like, since that depends on the
// question.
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
    // Searching from `at - 1` keeps a cut that is already at a line start: in "ab\ncd\n", 3 stays
    // 3, while 4 moves on to 6 and leaves "cd" to the range before.
    const std::size_t newline = text.find('\n', at - 1);
    return newline == std::string_view::npos ? text.size() : newline + 1;
}

template <Question Q, bool ALL_UTF8>
void answer_lines_of(const ColumnQuery& query, std::string_view text, Buffer& out) {
    LineAnswers<Q> sink(out);
    UrlHostReader hosts;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t newline = text.find('\n', position);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if constexpr (ALL_UTF8) {
            answer_utf8_row<Q>(query, hosts, line, sink);
        } else {
            answer_row<Q>(query, hosts, line, sink);
        }
        // Steps over the newline. After a last line without one this is size + 1, which also ends
        // the loop; a final newline adds no extra empty line.
        position = end + 1;
    }
}

template <Question Q>
void answer_line_range(const ColumnQuery& query, std::string_view text, Buffer& out) {
    // Text that is UTF-8 as a whole is UTF-8 in every line (lines end at ASCII
    // bytes): one check of the range instead of one a line, for nearly every input.
    if (is_utf8(text)) {
        answer_lines_of<Q, true>(query, text, out);
    } else {
        answer_lines_of<Q, false>(query, text, out);
    }
}

}  // namespace

Buffer answer_lines(const ColumnQuery& query, std::string_view text, unsigned threads) {
    // About 24 bytes a line: a range per thread when there are enough of them.
    const std::size_t ranges = range_count(static_cast<std::int64_t>(text.size() / 24), threads);
    std::vector<std::size_t> starts(ranges + 1);
    for (std::size_t index = 0; index <= ranges; ++index) {
        // A line longer than a range's share can make neighbouring starts equal; the range between
        // them is then empty and writes nothing.
        starts[index] = index == ranges ? text.size() : next_line_start(text, text.size() * index / ranges);
    }
    std::vector<Buffer> pieces(ranges);
    // Each call writes only to `pieces[index]`, so the ranges share no output and need no lock.
    run_split(ranges, [&](std::size_t index) {
        const std::string_view piece = text.substr(starts[index], starts[index + 1] - starts[index]);
        Buffer& out = pieces[index];
        // A first guess that appends can outgrow: a piece of 2400 bytes reserves 2400 + 600 + 64 =
        // 3064.
        out.reserve(piece.size() + piece.size() / 4 + 64);
        for_question(query.question, [&]<Question Q>() { answer_line_range<Q>(query, piece, out); });
    });
    // Takes over the first block, so a single range is returned without copying its bytes.
    Buffer out = std::move(pieces[0]);
    for (std::size_t index = 1; index < ranges; ++index) out.append(pieces[index].data(), pieces[index].size());
    return out;
}

}  // namespace pslookup::columns
