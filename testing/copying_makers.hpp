// Makers for the operations that answer with plain C++ values, for the tests,
// the lookup fuzzer and the benchmark (the extension module makes str objects).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations.hpp"

namespace pslookup {

inline std::string copy_text(std::string_view text) { return std::string(text); }

inline std::vector<std::string> copy_parts(const PrivateParts& parts) {
    std::vector<std::string> copies;
    copies.reserve(parts.size());
    parts.for_each([&](std::string_view part) { copies.emplace_back(part); });
    return copies;
}

// The answer of nameparts as plain values.
struct CopiedNameParts {
    std::optional<std::string> public_suffix;
    std::optional<std::string> private_suffix;
    std::optional<std::string> prefix;
    RuleSection section = RuleSection::none;

    friend bool operator==(const CopiedNameParts&, const CopiedNameParts&) = default;
};

inline CopiedNameParts copy_name_parts(const NamePartsView& view) {
    CopiedNameParts copy;
    copy.public_suffix = view.public_suffix;
    copy.private_suffix = view.private_suffix;
    copy.prefix = view.prefix;
    copy.section = view.section;
    return copy;
}

}  // namespace pslookup
