// Domain preparation: one trailing dot dropped, empty names and empty labels
// rejected, the text lower-cased into an owned copy, the labels counted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pslookup {

// A valid domain ready for the matcher.  `lowered` and `trimmed` hold the same
// number of dots, so label i of one corresponds to label i of the other; their
// byte lengths may differ, so positions move between them only as label numbers.
struct PreparedDomain {
    std::string lowered;        // `trimmed` in Unicode default lower case; owned
    std::string_view trimmed;   // the caller's text without its trailing dot; borrowed
    std::size_t label_count;    // one more than the number of dots
};

// Prepares `text` (valid UTF-8, any characters), or returns nothing when the
// domain is invalid: empty once one trailing dot is removed, or holding an empty
// label.  Makes one allocation, `lowered`, reserved at the trimmed length and
// enlarged only when U+0130, U+023A or U+023E makes the lowered text longer.
std::optional<PreparedDomain> prepare_domain(std::string_view text);

}  // namespace pslookup
