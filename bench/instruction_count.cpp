// Repeatable cost figures for the lookup core where wall-clock time is noisy:
// runs one operation over the benchmark corpus a given number of times, for
// counting under `valgrind --tool=callgrind` (or `perf stat -e instructions`
// where the machine has the counter).  Two runs with different pass counts give
// the instructions per name without the cost of loading the corpus:
//
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null instruction_count privatesuffix 1
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null instruction_count privatesuffix 3
//   (difference of the two totals) / 2 / names
//
// tools/instruction_count.sh does this for every operation.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "matcher.hpp"
#include "operations.hpp"
#include "prepare.hpp"

namespace {

using namespace pslookup;

volatile std::size_t sink;

template <class Lookup>
std::size_t run(const std::vector<std::string>& names, int passes, Lookup lookup) {
    std::size_t total = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (const std::string& name : names) total += lookup(name);
    }
    return total;
}

std::size_t text_length(std::string_view text) { return text.size(); }

std::size_t parts_length(const PrivateParts& parts) {
    std::size_t total = 0;
    parts.for_each([&](std::string_view part) { total += part.size(); });
    return total;
}

std::size_t run(std::string_view operation, const std::vector<std::string>& names, int passes) {
    const LookupOptions defaults{};
    if (operation == "prepare") {
        return run(names, passes, [](const std::string& name) -> std::size_t {
            const auto prepared = prepare_domain(name);
            return prepared ? prepared->label_count : 0;
        });
    }
    if (operation == "count") {
        return run(names, passes, [](const std::string& name) -> std::size_t {
            const auto prepared = prepare_domain(name);
            return prepared ? suffix_label_count(*prepared, MatchOptions{}) : 0;
        });
    }
    if (operation == "privatesuffix") {
        return run(names, passes, [&](const std::string& name) {
            return privatesuffix(name, defaults, text_length).value_or(0);
        });
    }
    if (operation == "publicsuffix") {
        return run(names, passes, [&](const std::string& name) {
            return publicsuffix(name, defaults, text_length).value_or(0);
        });
    }
    if (operation == "privateparts") {
        return run(names, passes, [&](const std::string& name) {
            return privateparts(name, defaults, parts_length).value_or(0);
        });
    }
    if (operation == "is_private") {
        return run(names, passes, [&](const std::string& name) -> std::size_t {
            return is_private(name, defaults);
        });
    }
    std::fprintf(stderr, "instruction_count: unknown operation\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: instruction_count CORPUS OPERATION PASSES\n");
        return 2;
    }
    std::vector<std::string> names;
    std::ifstream file(argv[1]);
    for (std::string line; std::getline(file, line);) names.push_back(line);
    sink = run(argv[2], names, std::atoi(argv[3]));
    std::printf("%zu names\n", names.size());
    return 0;
}
