// Helpers shared by the fuzz targets: a check that stops the run with a message,
// and small facts about byte strings.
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

// Whether `text` is well-formed UTF-8 (no surrogates, nothing past U+10FFFF, no
// overlong forms), as the module's callers always pass it.
inline bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < low || next > high) return false;
            low = 0x80;
            high = 0xBF;
        }
        i += length;
    }
    return true;
}

}  // namespace pslookup::fuzz
