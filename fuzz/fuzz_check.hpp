// Helpers shared by the fuzz targets: a check that stops the run with a message,
// and small facts about byte strings (well-formed UTF-8 is src/lib/utf8.hpp's).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pslookup::fuzz {

[[noreturn]] inline void check_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

// Like assert, but kept in every build: a failed check is a finding of the fuzzer.
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::pslookup::fuzz::check_failed(#condition, __FILE__, __LINE__))

inline std::size_t count_dots(std::string_view text) noexcept {
    std::size_t dots = 0;
    for (const char byte : text) dots += byte == '.';
    return dots;
}

}  // namespace pslookup::fuzz
