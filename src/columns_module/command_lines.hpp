// The lines of the pslookup command, answered in one pass over the bytes read
// from standard input: the plain names, in the command's own output format.  No
// Python in it: the column module's entry point hands it the bytes and the room.
#pragma once

#include <cstddef>
#include <string_view>

#include "column_buffer.hpp"
#include "column_query.hpp"
#include "url_host.hpp"

namespace pslookup::command {

using columns::Buffer;
using columns::ColumnQuery;

struct CommandLines {
    Buffer out;             // the output lines of the input lines answered
    std::size_t consumed;   // bytes of input answered or skipped
    std::size_t needed;     // when no line was answered for want of room: the
                            // room the next line's output takes; otherwise 0
    std::size_t stop_end;   // when stopped before a line that needs more than a
                            // lookup: the end of that line; otherwise 0
};

// Answers the lines of `text` (each ended by LF; a last line without one counts)
// as the command does.  A line loses the ASCII blanks " \t\r\n\f\v" at both ends,
// and is skipped when it is then empty or starts with '#'.  Plain output is the
// name, a tab and the answer (nothing for no answer, true or false, the parts
// separated by tabs); JSON output is {"domain": NAME, "QUESTION": ANSWER} as
// Python's json.dumps(..., ensure_ascii=False) writes it.
//
// Stops before the first line that needs more than a lookup, so that the caller
// answers it: one that contains ':' or '/' (a URL or a port, which the command
// warns about), one whose last character before any trailing dots is a digit (an
// IP address gets no answer), and one that is not UTF-8.  With query.url each
// line is a URL, answered for its host as answer_row does (JSON output has
// "host": HOST, or null, after the domain), and only a line that is not UTF-8
// stops it.  `consumed` is then the
// start of that line; otherwise the whole of `text`.  Stops too before a line
// whose output would take `out` past `room` bytes.  `hosts` reads the URLs; the
// caller keeps it from call to call, so that the forms of the labels outside ASCII
// that it has converted serve the blocks that follow.
CommandLines answer_command_lines(const ColumnQuery& query, std::string_view question_name,
                                  std::string_view text, bool json, std::size_t room,
                                  columns::UrlHostReader& hosts);

}  // namespace pslookup::command
