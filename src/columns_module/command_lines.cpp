/*
 * Turns a block of input lines into the command's output lines in a single forward pass. The entry
 * function picks the question's template once, and the line loop then strips each line, decides
 * whether it can be answered here, and has the column lookup report its answer to a sink. The sink
 * appends straight to the result's buffer, so the loop can measure a line once it is written and
 * cut it off again if it does not fit. Progress is reported as a byte offset at a line start, from
 * which a caller can resume.
 */
#include "command_lines.hpp"

#include <algorithm>
#include <optional>

#include "answer_name.hpp"
#include "column_query.hpp"

namespace pslookup::command {
namespace {

using columns::AnswerKind;
using columns::ColumnError;
using columns::is_utf8;
using columns::Question;
using columns::UrlHost;
using columns::UrlHostReader;

// The ASCII blanks " \t\r\n\f\v".  Plain tests rather than find_first_not_of
// and find_first_of, which call memchr over the set for every byte.
bool is_line_blank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Returns a view into the same bytes, without a copy. A line of blanks alone is emptied by the
// first loop, so the second one finds nothing to do.
std::string_view strip_blanks(std::string_view line) {
    while (!line.empty() && is_line_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_line_blank(line.back())) line.remove_suffix(1);
    return line;
}

// Whether the command answers `name` with a lookup and nothing else.
bool is_plain_name(std::string_view name) {
    if (std::any_of(name.begin(), name.end(), [](char c) { return c == ':' || c == '/'; })) return false;
    // Trailing dots are passed over, so "1.2.3.4.." is judged by its '4' and refused. A name of
    // dots alone has no such character and goes on to the UTF-8 test.
    const std::size_t last = name.find_last_not_of('.');
    if (last != std::string_view::npos && name[last] >= '0' && name[last] <= '9') return false;
    return is_utf8(name);
}

// Appends `text` as a JSON string, escaped as Python's json module escapes it
// with ensure_ascii=False: quote, backslash and control characters only.
void append_json_string(Buffer& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    // Start of the run of bytes not yet copied. Runs are appended whole when a byte needs an
    // escape: for a"b the quote at 1 flushes "a", writes the escape and moves the start to 2, and
    // the append after the loop writes "b".
    std::size_t plain_start = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(text.data() + plain_start, position - plain_start);
        plain_start = position + 1;
        switch (byte) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', HEX[byte >> 4], HEX[byte & 15]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(text.data() + plain_start, text.size() - plain_start);
    out.push_back('"');
}

// Writes one output line per answered name.
class CommandSink {
public:
    // Keeps a reference to the buffer and a view of the question's name, so both must outlive the
    // sink.
    CommandSink(Buffer& out, std::string_view question_name, bool json, bool predicate)
        : out_(out), question_name_(question_name), json_(json), predicate_(predicate) {}

    void begin(std::string_view name) {
        if (json_) {
            out_.append("{\"domain\": ");
            append_json_string(out_, name);
            begin_answer();
        } else {
            out_.append(name);
            out_.push_back('\t');
        }
    }
    // The start of a JSON line for a URL, with its host (null for none).
    void begin_url(std::string_view url, std::optional<std::string_view> host) {
        out_.append("{\"domain\": ");
        append_json_string(out_, url);
        out_.append(", \"host\": ");
        if (host) {
            append_json_string(out_, *host);
        } else {
            out_.append("null");
        }
        begin_answer();
    }
    // Like the other answer methods, this ends the line, so exactly one of them must follow each
    // begin.
    void text(std::string_view answer) {
        if (json_) {
            append_json_string(out_, answer);
        } else {
            out_.append(answer);
        }
        end();
    }
    void boolean(bool answer) {
        out_.append(answer ? std::string_view("true") : std::string_view("false"));
        end();
    }
    // With no parts at all, JSON output is [] and plain output leaves nothing after the name's
    // tab.
    void parts(const PrivateParts& answer) {
        if (json_) out_.push_back('[');
        bool first = true;
        answer.for_each([&](std::string_view part) {
            if (!first) out_.append(json_ ? std::string_view(", ") : std::string_view("\t"));
            if (json_) {
                append_json_string(out_, part);
            } else {
                out_.append(part);
            }
            first = false;
        });
        if (json_) out_.push_back(']');
        end();
    }
    // A yes-or-no question has no third state here: a missing answer is written as false, never as
    // null or an empty field.
    void no_answer() {
        if (predicate_) {
            boolean(false);
            return;
        }
        if (json_) out_.append("null");
        end();
    }

private:
    void begin_answer() {
        out_.append(", ");
        append_json_string(out_, question_name_);
        out_.append(": ");
    }
    void end() { out_.append(json_ ? std::string_view("}\n") : std::string_view("\n")); }

    Buffer& out_;
    std::string_view question_name_;
    bool json_;
    bool predicate_;
};

// One JSON line for a URL, which is UTF-8: the URL, its host and the answer for
// the host, as answer_row answers a URL.
template <Question Q>
void answer_url_json(const ColumnQuery& query, UrlHostReader& hosts, std::string_view url, CommandSink& sink) {
    const std::optional<UrlHost> host = hosts.read(url);
    sink.begin_url(url, host ? std::optional<std::string_view>(host->text) : std::nullopt);
    // An address is still shown as the host, but its answer is the one for no answer.
    if (host && !host->is_address) {
        columns::answer_utf8_name<Q>(query, host->text, sink);
    } else {
        sink.no_answer();
    }
}

template <Question Q>
void answer_plain_lines(const ColumnQuery& query, std::string_view text, CommandSink& sink, bool json,
                        std::size_t room, UrlHostReader& hosts, CommandLines& result) {
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t newline = text.find('\n', position);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        const std::string_view name = strip_blanks(text.substr(position, end - position));
        if (!name.empty() && name.front() != '#') {
            if (query.url ? !is_utf8(name) : !is_plain_name(name)) {
                // The position stays at this line's start, so the consumed count excludes the line
                // while stop_end tells where it finishes.
                result.stop_end = end;
                break;
            }
            const std::size_t before = result.out.size();
            if (query.url && json) {
                answer_url_json<Q>(query, hosts, name, sink);
            } else if (query.url) {
                sink.begin(name);
                columns::answer_utf8_url<Q>(query, hosts, name, sink);
            } else {
                sink.begin(name);
                columns::answer_utf8_name<Q>(query, name, sink);
            }
            // The length is known only after writing, so an oversized line is rolled back to the
            // earlier size. If nothing was written before it, its full size is reported: a 16-byte
            // line with room for 10 gives 16. Otherwise needed stays 0, as the line may fit an
            // emptied buffer.
            if (result.out.size() > room) {
                if (before == 0) result.needed = result.out.size();
                result.out.truncate(before);
                break;
            }
        }
        // Skipped lines count as consumed too; both breaks above bypass this step.
        position = end;
    }
    result.consumed = position;
}

}  // namespace

CommandLines answer_command_lines(const ColumnQuery& query, std::string_view question_name,
                                  std::string_view text, bool json, std::size_t room, UrlHostReader& hosts) {
    CommandLines result{Buffer(), 0, 0, 0};
    result.out.reserve(std::min(room, text.size() * 2) + 64);
    CommandSink sink(result.out, question_name, json, answer_kind(query.question) == AnswerKind::boolean);
    columns::for_question(query.question, [&]<Question Q>() {
        // The test is made at compile time, so the line loop is never instantiated for these two
        // questions.
        if constexpr (Q == Question::nameparts || Q == Question::urlhost) {
            throw ColumnError(ColumnError::Kind::value, "the command lines answer the six questions only");
        } else {
            answer_plain_lines<Q>(query, text, sink, json, room, hosts, result);
        }
    });
    return result;
}

}  // namespace pslookup::command
