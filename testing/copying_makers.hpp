// Makers for the operations that answer with plain C++ values, for the tests,
// the lookup fuzzer and the benchmark (the extension module makes str objects).
#pragma once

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

}  // namespace pslookup
