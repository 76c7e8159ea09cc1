// Fuzz target for domain preparation: any bytes in, and the prepared domain must
// keep its promises (dots where the caller's are, labels counted, no empty
// label, lower case stable under a second pass) without a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "prepare.hpp"
#include "utf8.hpp"

namespace {

using pslookup::fuzz::count_dots;
using pslookup::utf8::is_well_formed;

// Whether a text without its one trailing dot is non-empty and has no empty label.
bool is_valid_domain(std::string_view trimmed) {
    if (trimmed.empty() || trimmed.front() == '.' || trimmed.back() == '.') return false;
    return trimmed.find("..") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzzer's own buffer, exactly `size` bytes: a read past it is caught.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string_view expected_trimmed = text;
    if (!expected_trimmed.empty() && expected_trimmed.back() == '.') expected_trimmed.remove_suffix(1);

    const auto prepared = pslookup::prepare_domain(text);
    FUZZ_CHECK(prepared.has_value() == is_valid_domain(expected_trimmed));
    if (!prepared) return 0;

    const std::string_view lowered = prepared->lowered;
    FUZZ_CHECK(prepared->trimmed.data() == text.data() && prepared->trimmed == expected_trimmed);
    FUZZ_CHECK(prepared->label_count == count_dots(expected_trimmed) + 1);
    FUZZ_CHECK(prepared->label_count == count_dots(lowered) + 1);
    FUZZ_CHECK(is_valid_domain(lowered));
    // Only U+0130, U+023A and U+023E grow, each from two bytes to three.
    FUZZ_CHECK(lowered.size() <= expected_trimmed.size() + expected_trimmed.size() / 2);

    bool ascii = true;
    for (const char byte : expected_trimmed) ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
    if (ascii) {
        FUZZ_CHECK(lowered.size() == expected_trimmed.size());
        for (std::size_t i = 0; i < lowered.size(); ++i) {
            const char byte = expected_trimmed[i];
            FUZZ_CHECK(lowered[i] == (byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
        }
    }

    if (!is_well_formed(text)) return 0;
    FUZZ_CHECK(is_well_formed(lowered));
    // The lower case of a lower-case text is the text itself.
    const auto again = pslookup::prepare_domain(lowered);
    FUZZ_CHECK(again && again->lowered == lowered && again->label_count == prepared->label_count);

    // Without a capital sigma (the one character whose lower case depends on its
    // neighbours) every label lowers on its own as it does inside the name, so the
    // sixteen-byte ASCII blocks of a long name agree with the byte-wise path of a
    // short label.
    if (expected_trimmed.find("\xCE\xA3") != std::string_view::npos) return 0;
    std::string_view rest_trimmed = expected_trimmed;
    std::string_view rest_lowered = lowered;
    for (std::size_t label = 0; label < prepared->label_count; ++label) {
        const std::size_t dot_trimmed = rest_trimmed.find('.');
        const std::size_t dot_lowered = rest_lowered.find('.');
        FUZZ_CHECK((dot_trimmed == std::string_view::npos) == (dot_lowered == std::string_view::npos));
        const auto alone = pslookup::prepare_domain(rest_trimmed.substr(0, dot_trimmed));
        FUZZ_CHECK(alone && alone->label_count == 1 && alone->lowered == rest_lowered.substr(0, dot_lowered));
        if (dot_trimmed == std::string_view::npos) break;
        rest_trimmed.remove_prefix(dot_trimmed + 1);
        rest_lowered.remove_prefix(dot_lowered + 1);
    }
    return 0;
}
