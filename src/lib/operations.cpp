#include "operations.hpp"

namespace pslookup {

std::string_view drop_leading_labels(std::string_view source, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) take_leading_label(source);
    return source;
}

std::optional<SectionMatch> SectionMatch::of(std::string_view domain, MatchOptions options,
                                             const RuleTables& tables) {
    std::optional<SectionMatch> found(std::in_place);
    SuffixMatch& match = found->match_;
    if (!prepare_domain_into(domain, match.domain_)) {
        found.reset();
        return found;
    }
    const SuffixCounts counts = suffix_label_counts(match.domain_, tables);
    const std::size_t count = options.icann_only ? counts.icann : counts.all;
    const bool found_rule = options.icann_only ? counts.icann_found : counts.all_found;
    if (!found_rule) {
        match.suffix_labels_ = options.accept_unknown ? 1 : 0;
        found->section_ = options.accept_unknown ? RuleSection::unknown : RuleSection::none;
    } else {
        match.suffix_labels_ = count;
        // A count that the ICANN rules give too is theirs, also when a PRIVATE rule
        // on the same walk gives it as well.
        const bool icann = counts.icann_found && counts.icann == count;
        found->section_ = icann ? RuleSection::icann : RuleSection::private_section;
    }
    return found;
}

}  // namespace pslookup
