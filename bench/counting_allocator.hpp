// A replacement of the global operator new that counts every heap allocation
// made through it, so a benchmark can report allocations per lookup.
#pragma once

#include <cstdint>

namespace pslookup::bench {

// Allocations made through operator new since the program started (the
// benchmarks run on one thread).
std::uint64_t allocation_count() noexcept;

}  // namespace pslookup::bench
