#include "operations.hpp"

namespace pslookup {

std::string_view drop_leading_labels(std::string_view source, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) take_leading_label(source);
    return source;
}

std::optional<SuffixMatch> match_domain(std::string_view domain, MatchOptions options,
                                        const RuleTables& tables) {
    // Prepared in place: the lowered text is never moved.
    std::optional<SuffixMatch> match(std::in_place);
    if (!prepare_domain_into(domain, match->domain_)) {
        match.reset();
        return match;
    }
    match->suffix_labels_ = suffix_label_count(match->domain_, options, tables);
    return match;
}

}  // namespace pslookup
