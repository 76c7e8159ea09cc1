// The six questions about a domain name, on top of preparation and the matcher.
//
// Every operation prepares the domain once, asks the matcher once for n, the
// label count of the public suffix, and derives its answer from n and the label
// count L.  Text answers are whole trailing labels of the source text (`trimmed`
// with keep_case, `lowered` without), cut by counting dots in that text itself, so
// no byte offset ever moves between the two.  The answer is handed to a maker
// while the prepared domain is still alive, so the caller decides what to build
// from it (a std::string here in C++, a str object in the extension module) and
// the lookup itself copies nothing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal_fault.hpp"
#include "matcher.hpp"
#include "prepare.hpp"
#include "rule_tables.hpp"

namespace pslookup {

struct LookupOptions {
    bool accept_unknown = true;
    bool icann_only = false;
    bool keep_case = false;  // ignored by the two predicates

    MatchOptions match() const noexcept { return {accept_unknown, icann_only}; }
};

// The fault of a text that has fewer labels than its caller counted, which
// correct callers never let happen.
[[noreturn]] inline void raise_fewer_labels_fault() { raise_internal_fault("domain has fewer labels than counted"); }

// Removes the first label of `rest` and the dot after it, and returns that
// label; faults when `rest` has no dot (raise_fewer_labels_fault).
inline std::string_view take_leading_label(std::string_view& rest) {
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) [[unlikely]] raise_fewer_labels_fault();
    const std::string_view label = rest.substr(0, dot);
    rest.remove_prefix(dot + 1);
    return label;
}

// Returns `source` without its first `count` labels; faults when it has fewer
// than count + 1 labels.
std::string_view drop_leading_labels(std::string_view source, std::size_t count);

// A valid domain and n, the number of its trailing labels that form the public
// suffix (0 <= n <= label_count).
class SuffixMatch {
public:
    // Filled in place by match_domain; user-provided, so that std::optional's
    // in-place construction does not clear the record first.
    SuffixMatch() noexcept {}

    std::size_t label_count() const noexcept { return domain_.label_count; }
    std::size_t suffix_labels() const noexcept { return suffix_labels_; }

    bool is_public() const noexcept { return suffix_labels_ == label_count(); }
    // The domain is a private suffix or lies below one.
    bool is_private() const noexcept {
        return suffix_labels_ != 0 && suffix_labels_ < label_count();
    }
    // k, the labels left of the private suffix; only meaningful when is_private().
    std::size_t subdomain_count() const noexcept { return label_count() - suffix_labels_ - 1; }

    // Where the dots of the lowered text are, where it is short enough.
    const DotPositions& dots() const noexcept { return domain_.dots; }

    std::string_view source(bool keep_case) const noexcept {
        return keep_case ? domain_.trimmed : std::string_view(domain_.lowered);
    }
    // The last `count` labels (1 <= count <= label_count) of the source text.
    // The lowered text knows where its dots are, where it is short enough.
    std::string_view last_labels(std::size_t count, bool keep_case) const {
        if (!keep_case && domain_.dots.known()) {
            const std::string_view lowered = domain_.lowered;
            return lowered.substr(domain_.dots.last_labels_start(count));
        }
        return drop_leading_labels(source(keep_case), label_count() - count);
    }

private:
    friend std::optional<SuffixMatch> match_domain(std::string_view, MatchOptions, const RuleTables&);
    friend class SectionMatch;

    PreparedDomain domain_;
    std::size_t suffix_labels_ = 0;
};

// Prepares `domain` and counts its public-suffix labels, or returns nothing for
// an invalid domain (the matcher is then not consulted).  Inline, as the count's
// usual walk, so that an operation is one function with preparation its call.
inline std::optional<SuffixMatch> match_domain(std::string_view domain, MatchOptions options,
                                               const RuleTables& tables = compiled_rule_tables()) {
    // Prepared in place: the lowered text is never moved.
    std::optional<SuffixMatch> match(std::in_place);
    if (!prepare_domain_into(domain, match->domain_)) {
        match.reset();
        return match;
    }
    match->suffix_labels_ = suffix_label_count(match->domain_, options, tables);
    return match;
}

// Which part of the list decided a name's public suffix.
enum class RuleSection : std::uint8_t {
    none,              // no public suffix: an invalid name, or unknown without accept_unknown
    icann,             // the ICANN section: its rules alone give the same public suffix
    private_section,   // a rule of the PRIVATE section, deeper than what ICANN's rules give
    unknown,           // no rule applied; the last label is public by the default rule
};

// The three sections that can decide a public suffix, in the order of their names.
inline constexpr RuleSection DECIDING_SECTIONS[] = {RuleSection::icann, RuleSection::private_section,
                                                    RuleSection::unknown};

// The name of a section as answers give it ("icann", "private", "unknown"); empty
// for none.
constexpr std::string_view section_name(RuleSection section) noexcept {
    switch (section) {
    case RuleSection::icann: return "icann";
    case RuleSection::private_section: return "private";
    case RuleSection::unknown: return "unknown";
    case RuleSection::none: break;
    }
    return {};
}

// A SuffixMatch with the section that decided its count, from one preparation and
// one walk that reads the rules of both views.
class SectionMatch {
public:
    // User-provided, as SuffixMatch's: std::optional's in-place construction then
    // leaves the prepared text's room uncleared.
    SectionMatch() noexcept {}

    const SuffixMatch& match() const noexcept { return match_; }
    RuleSection section() const noexcept { return section_; }

    // Prepares `domain` and walks it once, or returns nothing for an invalid domain.
    static std::optional<SectionMatch> of(std::string_view domain, MatchOptions options,
                                          const RuleTables& tables = compiled_rule_tables());

private:
    SuffixMatch match_;
    RuleSection section_ = RuleSection::none;
};

// The answer of privateparts: the k subdomain labels of the source text, left to
// right, followed by the private suffix; size() is k + 1.
class PrivateParts {
public:
    // `dots`, where known, are those of `source` (the lowered text).
    PrivateParts(std::string_view source, std::size_t subdomain_count, DotPositions dots = {}) noexcept
        : source_(source), subdomain_count_(subdomain_count), dots_(dots) {}

    std::size_t size() const noexcept { return subdomain_count_ + 1; }
    // The text that the parts are cut from, dots between them included.
    std::string_view text() const noexcept { return source_; }

    // Calls `emit` with each part in order, in one forward scan of the source:
    // the parts' ends from the dot positions where they are known, else found by
    // searching the text.
    template <class Emit>
    void for_each(Emit&& emit) const {
        if (dots_.known()) {
            std::uint64_t remaining = dots_.bits();
            std::size_t start = 0;
            for (std::size_t i = 0; i < subdomain_count_; ++i) {
                if (remaining == 0) [[unlikely]] raise_fewer_labels_fault();
                const auto dot = static_cast<std::size_t>(std::countr_zero(remaining));
                emit(source_.substr(start, dot - start));
                start = dot + 1;
                remaining &= remaining - 1;
            }
            emit(source_.substr(start));
            return;
        }
        std::string_view rest = source_;
        for (std::size_t i = 0; i < subdomain_count_; ++i) emit(take_leading_label(rest));
        emit(rest);
    }

private:
    std::string_view source_;
    std::size_t subdomain_count_;
    DotPositions dots_;
};

// What an operation returns: the value that `Make` builds from an `Arg`, or
// nothing.
template <class Make, class Arg>
using OptionalResultOf = std::optional<std::remove_cvref_t<std::invoke_result_t<Make&, Arg>>>;

// Whether the whole domain is a public suffix.
inline bool is_public(std::string_view domain, const LookupOptions& options,
                      const RuleTables& tables = compiled_rule_tables()) {
    const auto match = match_domain(domain, options.match(), tables);
    return match && match->is_public();
}

// Whether the domain is a private suffix or lies below one.
inline bool is_private(std::string_view domain, const LookupOptions& options,
                       const RuleTables& tables = compiled_rule_tables()) {
    const auto match = match_domain(domain, options.match(), tables);
    return match && match->is_private();
}

// make_text(public suffix), or nothing when the domain has no public suffix.
template <class MakeText>
OptionalResultOf<MakeText, std::string_view> publicsuffix(
    std::string_view domain, const LookupOptions& options, MakeText&& make_text,
    const RuleTables& tables = compiled_rule_tables()) {
    const auto match = match_domain(domain, options.match(), tables);
    if (!match || match->suffix_labels() == 0) return std::nullopt;
    return make_text(match->last_labels(match->suffix_labels(), options.keep_case));
}

// make_text(private suffix), or nothing when the domain has no private suffix.
template <class MakeText>
OptionalResultOf<MakeText, std::string_view> privatesuffix(
    std::string_view domain, const LookupOptions& options, MakeText&& make_text,
    const RuleTables& tables = compiled_rule_tables()) {
    const auto match = match_domain(domain, options.match(), tables);
    if (!match || !match->is_private()) return std::nullopt;
    return make_text(match->last_labels(match->suffix_labels() + 1, options.keep_case));
}

// make_parts(PrivateParts), or nothing when the domain has no private suffix.
template <class MakeParts>
OptionalResultOf<MakeParts, const PrivateParts&> privateparts(
    std::string_view domain, const LookupOptions& options, MakeParts&& make_parts,
    const RuleTables& tables = compiled_rule_tables()) {
    const auto match = match_domain(domain, options.match(), tables);
    if (!match || !match->is_private()) return std::nullopt;
    const PrivateParts parts(match->source(options.keep_case), match->subdomain_count(),
                             options.keep_case ? DotPositions{} : match->dots());
    return make_parts(parts);
}

// make_text(the private suffix with `depth` more labels), or nothing when the
// domain has no private suffix or fewer than `depth` subdomain labels.
template <class MakeText>
OptionalResultOf<MakeText, std::string_view> subdomain(
    std::string_view domain, std::uint64_t depth, const LookupOptions& options,
    MakeText&& make_text, const RuleTables& tables = compiled_rule_tables()) {
    const auto match = match_domain(domain, options.match(), tables);
    if (!match || !match->is_private()) return std::nullopt;
    // Compared before any sum is formed, so no depth can wrap around.
    if (depth > match->subdomain_count()) return std::nullopt;
    const auto extra = static_cast<std::size_t>(depth);
    return make_text(match->last_labels(match->suffix_labels() + 1 + extra, options.keep_case));
}

// Every part of a domain at once, as one answer of nameparts: each text a view of
// the source text that lives as long as the call to the maker.
struct NamePartsView {
    std::optional<std::string_view> public_suffix;
    std::optional<std::string_view> private_suffix;
    // The labels left of the private suffix with the dots between them, empty when
    // there are none; present when the private suffix is.
    std::optional<std::string_view> prefix;
    RuleSection section = RuleSection::none;
};

// make_parts(NamePartsView) for any domain, from one preparation and one walk: the
// public suffix, the private suffix, the labels in front of it and the deciding
// section, each absent (RuleSection::none) where the six questions give no answer.
template <class MakeParts>
std::remove_cvref_t<std::invoke_result_t<MakeParts&, const NamePartsView&>> nameparts(
    std::string_view domain, const LookupOptions& options, MakeParts&& make_parts,
    const RuleTables& tables = compiled_rule_tables()) {
    NamePartsView view;
    const auto found = SectionMatch::of(domain, options.match(), tables);
    if (found && found->match().suffix_labels() != 0) {
        const SuffixMatch& match = found->match();
        const std::string_view source = match.source(options.keep_case);
        view.section = found->section();
        if (match.is_private()) {
            // The texts are cut from one source text: the private suffix ends it, the
            // public suffix is the private suffix without its first label, and the
            // prefix is what stands before the private suffix and its dot.
            std::string_view private_suffix =
                match.last_labels(match.suffix_labels() + 1, options.keep_case);
            const std::size_t start = source.size() - private_suffix.size();
            view.private_suffix = private_suffix;
            take_leading_label(private_suffix);
            view.public_suffix = private_suffix;
            view.prefix = start == 0 ? source.substr(0, 0) : source.substr(0, start - 1);
        } else {
            view.public_suffix = source;  // the whole name is public
        }
    }
    return make_parts(std::as_const(view));
}

}  // namespace pslookup
