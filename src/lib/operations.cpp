#include "operations.hpp"

namespace pslookup {

std::string_view drop_leading_labels(std::string_view source, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t dot = source.find('.');
        if (dot == std::string_view::npos) {
            raise_internal_fault("domain has fewer labels than counted");
        }
        source.remove_prefix(dot + 1);
    }
    return source;
}

std::optional<SuffixMatch> match_domain(std::string_view domain, bool accept_unknown,
                                        bool icann_only, const RuleTables& tables) {
    std::optional<SuffixMatch> match;
    std::optional<PreparedDomain> prepared = prepare_domain(domain);
    if (!prepared) return match;
    const std::size_t suffix_labels = suffix_label_count(*prepared, accept_unknown, icann_only, tables);
    match.emplace(std::move(*prepared), suffix_labels);  // the text moves once
    return match;
}

}  // namespace pslookup
