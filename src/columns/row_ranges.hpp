// How a column's rows are cut into ranges, one per thread, and the threads run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace pslookup::columns {

// The most threads a column is cut into, and the fewest rows a thread is given.
inline constexpr unsigned MAX_THREADS = 256;
inline constexpr std::int64_t MIN_ROWS_PER_THREAD = 8192;

// Runs `work(index)` for index 0 to count - 1, each on a thread of its own (the
// calling thread takes index 0); rethrows the first failure after all have ended.
template <class Work>
void run_split(std::size_t count, Work&& work) {
    if (count == 1) {
        work(std::size_t{0});
        return;
    }
    std::vector<std::exception_ptr> failures(count);
    const auto guarded = [&](std::size_t index) {
        try {
            work(index);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(count - 1);
    try {
        for (std::size_t index = 1; index < count; ++index) workers.emplace_back(guarded, index);
    } catch (...) {
        for (std::thread& worker : workers) worker.join();
        throw;
    }
    guarded(0);
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

// The first row of range `index` of `ranges` over `length` rows: a multiple of 64,
// so that no two ranges share a byte of a bitmap.
inline std::int64_t range_start(std::int64_t length, std::size_t ranges, std::size_t index) {
    if (index >= ranges) return length;
    const auto count = static_cast<std::int64_t>(ranges);
    const auto at = static_cast<std::int64_t>(index);
    // length * index / ranges without overflow (ranges <= MAX_THREADS).
    const std::int64_t share = length / count * at + length % count * at / count;
    return share & ~std::int64_t{63};
}

// Runs `work(index, begin, end)` over `ranges` row ranges of `length` rows.
template <class Work>
void run_ranges(std::size_t ranges, std::int64_t length, Work&& work) {
    run_split(ranges, [&](std::size_t index) {
        work(index, range_start(length, ranges, index), range_start(length, ranges, index + 1));
    });
}

// How many ranges `length` rows are cut into for up to `threads` threads.
inline std::size_t range_count(std::int64_t length, unsigned threads) {
    const std::int64_t useful = std::max<std::int64_t>(1, length / MIN_ROWS_PER_THREAD);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(useful, 1, std::clamp(threads, 1U, MAX_THREADS)));
}

}  // namespace pslookup::columns
