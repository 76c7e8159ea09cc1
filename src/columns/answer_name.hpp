// One name's answer, handed to a sink: the step that every column form shares.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "column_query.hpp"
#include "operations.hpp"
#include "url_host.hpp"
#include "utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pslookup::columns {

// Whether `text` is well-formed UTF-8, ASCII sixteen (SSE2) or eight bytes at a
// time, again after each character outside ASCII, so that a long text with a few
// of them (a range of lines) is quick too.
inline bool is_utf8(std::string_view text) noexcept {
    std::size_t position = 0;
    while (position < text.size()) {
#if defined(__SSE2__)
        if (text.size() - position >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + position));
            if (_mm_movemask_epi8(block) == 0) {
                position += 16;
                continue;
            }
        }
#endif
        if (text.size() - position >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + position, sizeof word);
            if ((word & 0x8080'8080'8080'8080ULL) == 0) {
                position += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[position]) < 0x80U) {
            ++position;
            continue;
        }
        const utf8::Decoded found = utf8::decode(text, position);
        if (!found.well_formed) return false;
        position += found.length;
    }
    return true;
}

// Asks the question `Q` about one name that is well-formed UTF-8 and hands the
// answer to `sink`: text(), boolean(), parts(), name_parts() or no_answer().
template <Question Q, class Sink>
inline void answer_utf8_name(const ColumnQuery& query, std::string_view name, Sink& sink) {
    if constexpr (Q == Question::is_public) {
        sink.boolean(is_public(name, query.options, *query.tables));
    } else if constexpr (Q == Question::is_private) {
        sink.boolean(is_private(name, query.options, *query.tables));
    } else if constexpr (Q == Question::privateparts) {
        const auto take_parts = [&](const PrivateParts& parts) {
            sink.parts(parts);
            return true;
        };
        if (!privateparts(name, query.options, take_parts, *query.tables)) sink.no_answer();
    } else if constexpr (Q == Question::nameparts) {
        // Every name has a record, whose fields may all be absent.
        nameparts(
            name, query.options, [&](const NamePartsView& view) { sink.name_parts(view); }, *query.tables);
    } else {
        const auto take_text = [&](std::string_view text) {
            sink.text(text);
            return true;
        };
        std::optional<bool> answered;
        if constexpr (Q == Question::publicsuffix) {
            answered = publicsuffix(name, query.options, take_text, *query.tables);
        } else if constexpr (Q == Question::privatesuffix) {
            answered = privatesuffix(name, query.options, take_text, *query.tables);
        } else {
            answered = subdomain(name, query.depth, query.options, take_text, *query.tables);
        }
        if (!answered) sink.no_answer();
    }
}

// As answer_utf8_name, for any text: a name that is not UTF-8 has no answer.
template <Question Q, class Sink>
inline void answer_name(const ColumnQuery& query, std::string_view name, Sink& sink) {
    if (!is_utf8(name)) {
        sink.no_answer();
        return;
    }
    answer_utf8_name<Q>(query, name, sink);
}

// Answers for the host of a URL that is well-formed UTF-8; for urlhost, that host
// (handed to sink.host()), or no_answer() for none.  The reader's hosts are UTF-8.
template <Question Q, class Sink>
inline void answer_utf8_url(const ColumnQuery& query, UrlHostReader& hosts, std::string_view url, Sink& sink) {
    const std::optional<UrlHost> host = hosts.read(url);
    if constexpr (Q == Question::urlhost) {
        if (host) {
            sink.host(host->text, host->is_address);
        } else {
            sink.no_answer();
        }
    } else if (host && !host->is_address) {
        answer_utf8_name<Q>(query, host->text, sink);
    } else {
        sink.no_answer();
    }
}

// Answers one row that is well-formed UTF-8: the name it holds or, with
// query.url, the host of the URL it holds; for urlhost, that host, or
// no_answer() for none.
template <Question Q, class Sink>
inline void answer_utf8_row(const ColumnQuery& query, UrlHostReader& hosts, std::string_view text, Sink& sink) {
    if constexpr (Q != Question::urlhost) {
        if (!query.url) {
            answer_utf8_name<Q>(query, text, sink);
            return;
        }
    }
    answer_utf8_url<Q>(query, hosts, text, sink);
}

// As answer_utf8_row, for any text: a row that is not UTF-8 has no answer.
template <Question Q, class Sink>
inline void answer_row(const ColumnQuery& query, UrlHostReader& hosts, std::string_view text, Sink& sink) {
    if (!is_utf8(text)) {
        sink.no_answer();
        return;
    }
    answer_utf8_row<Q>(query, hosts, text, sink);
}

// Calls run.operator()<Q>() for the question Q that `question` names: one loop
// per question, each with its question fixed at compile time.
template <class Run>
void for_question(Question question, Run&& run) {
    switch (question) {
    case Question::publicsuffix: run.template operator()<Question::publicsuffix>(); return;
    case Question::privatesuffix: run.template operator()<Question::privatesuffix>(); return;
    case Question::is_public: run.template operator()<Question::is_public>(); return;
    case Question::is_private: run.template operator()<Question::is_private>(); return;
    case Question::privateparts: run.template operator()<Question::privateparts>(); return;
    case Question::subdomain: run.template operator()<Question::subdomain>(); return;
    case Question::nameparts: run.template operator()<Question::nameparts>(); return;
    case Question::urlhost: run.template operator()<Question::urlhost>(); return;
    }
}

}  // namespace pslookup::columns
