// Benchmarks of the lookup core over the seeded corpus (bench/make_corpus.py),
// side by side with libpsl over the same names and the same list file.
//
// Every benchmark iteration runs one function over the whole corpus; the
// counters give the CPU time per name (time_per_name) and the heap allocations per
// name (allocations_per_name, counted by the replacement operator new of
// counting_allocator.cpp), and allocations_max is the most that any single name
// needed.  Text answers are handed to a maker that only reads their length, so
// what is counted is the lookup's own work and allocations, not the caller's copy
// of the answer.
#include <benchmark/benchmark.h>
#include <libpsl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "copying_makers.hpp"
#include "counting_allocator.hpp"
#include "matcher.hpp"
#include "operations.hpp"
#include "prepare.hpp"
#include "rule_tables.hpp"

namespace {

using namespace pslookup;
using bench::allocation_count;

struct Corpus {
    std::vector<std::string> names;     // as written in the corpus file
    std::vector<std::string> lowered;   // lower-cased as libpsl needs them
};

// The corpus file's lines, and each line lower-cased (by prepare_domain, so the
// Unicode lower-casing is the same; an invalid name is kept as it is).
const Corpus& corpus() {
    static const Corpus loaded = [] {
        Corpus result;
        std::ifstream file(PSLOOKUP_BENCH_CORPUS);
        if (!file) {
            std::fprintf(stderr, "core_bench: cannot read %s\n", PSLOOKUP_BENCH_CORPUS);
            std::exit(1);
        }
        for (std::string line; std::getline(file, line);) result.names.push_back(line);
        for (const std::string& name : result.names) {
            const std::optional<PreparedDomain> prepared = prepare_domain(name);
            result.lowered.emplace_back(prepared ? std::string_view(prepared->lowered) : name);
        }
        return result;
    }();
    return loaded;
}

psl_ctx_t* libpsl_context() {
    static psl_ctx_t* const context = [] {
        psl_ctx_t* loaded = psl_load_file(PSLOOKUP_BENCH_LIST);
        if (loaded == nullptr) {
            std::fprintf(stderr, "core_bench: libpsl cannot load %s\n", PSLOOKUP_BENCH_LIST);
            std::exit(1);
        }
        return loaded;
    }();
    return context;
}

const LookupOptions DEFAULTS{};

std::size_t text_length(std::string_view text) { return text.size(); }

std::size_t parts_length(const PrivateParts& parts) {
    std::size_t total = 0;
    parts.for_each([&](std::string_view part) { total += part.size(); });
    return total;
}

// Runs `lookup` once per name per iteration and sets the counters.
template <class Lookup>
void run_over(benchmark::State& state, const std::vector<std::string>& names, Lookup lookup) {
    std::uint64_t most = 0;
    for (const std::string& name : names) {
        const std::uint64_t before = allocation_count();
        benchmark::DoNotOptimize(lookup(name));
        if (allocation_count() - before > most) most = allocation_count() - before;
    }
    const std::uint64_t start = allocation_count();
    for (auto _ : state) {
        for (const std::string& name : names) benchmark::DoNotOptimize(lookup(name));
    }
    const auto per_pass = static_cast<double>(names.size());
    const double total = per_pass * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(total));
    // Seconds per name, shown with its SI prefix (n for nanoseconds).
    state.counters["time_per_name"] = benchmark::Counter(
        per_pass, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_name"] = static_cast<double>(allocation_count() - start) / total;
    state.counters["allocations_max"] = static_cast<double>(most);
}

void prepare_only(benchmark::State& state) {
    run_over(state, corpus().names, [](const std::string& name) -> std::size_t {
        const std::optional<PreparedDomain> prepared = prepare_domain(name);
        return prepared ? prepared->label_count : 0;
    });
}

void prepare_and_count(benchmark::State& state) {
    run_over(state, corpus().names, [](const std::string& name) -> std::size_t {
        const std::optional<PreparedDomain> prepared = prepare_domain(name);
        if (!prepared) return 0;
        return suffix_label_count(*prepared, MatchOptions{});
    });
}

void op_publicsuffix(benchmark::State& state) {
    run_over(state, corpus().names,
             [](const std::string& name) { return publicsuffix(name, DEFAULTS, text_length); });
}

void op_privatesuffix(benchmark::State& state) {
    run_over(state, corpus().names,
             [](const std::string& name) { return privatesuffix(name, DEFAULTS, text_length); });
}

void op_is_public(benchmark::State& state) {
    run_over(state, corpus().names, [](const std::string& name) { return is_public(name, DEFAULTS); });
}

void op_is_private(benchmark::State& state) {
    run_over(state, corpus().names, [](const std::string& name) { return is_private(name, DEFAULTS); });
}

void op_privateparts(benchmark::State& state) {
    run_over(state, corpus().names,
             [](const std::string& name) { return privateparts(name, DEFAULTS, parts_length); });
}

void op_subdomain(benchmark::State& state) {
    run_over(state, corpus().names,
             [](const std::string& name) { return subdomain(name, 1, DEFAULTS, text_length); });
}

// The same privatesuffix over the lower-cased names that libpsl is given.
void op_privatesuffix_lowered(benchmark::State& state) {
    run_over(state, corpus().lowered,
             [](const std::string& name) { return privatesuffix(name, DEFAULTS, text_length); });
}

void libpsl_registrable_domain(benchmark::State& state) {
    psl_ctx_t* context = libpsl_context();
    run_over(state, corpus().lowered, [context](const std::string& name) {
        return psl_registrable_domain(context, name.c_str());
    });
}

void libpsl_is_public_suffix(benchmark::State& state) {
    psl_ctx_t* context = libpsl_context();
    run_over(state, corpus().lowered, [context](const std::string& name) {
        return psl_is_public_suffix(context, name.c_str());
    });
}

// How many lower-cased names get the same private suffix from both libraries.
std::string agreement_with_libpsl() {
    const Corpus& names = corpus();
    std::size_t same = 0;
    for (const std::string& name : names.lowered) {
        const auto ours = privatesuffix(name, DEFAULTS, copy_text);
        const char* theirs = psl_registrable_domain(libpsl_context(), name.c_str());
        if ((!ours && theirs == nullptr) || (ours && theirs != nullptr && *ours == theirs)) ++same;
    }
    return std::to_string(same) + " of " + std::to_string(names.lowered.size());
}

std::string table_bytes() {
    const RuleTables& tables = compiled_rule_tables();
    const std::size_t nodes = tables.node_total() * sizeof(RuleNode);
    const std::size_t edges = tables.edge_total() * sizeof(RuleEdge);
    const std::size_t labels = tables.labels().size();
    const std::size_t keys = tables.edge_keys().size_bytes();
    const std::size_t index = tables.edge_index().size_bytes();
    return std::to_string(nodes + edges + labels + keys + index) + " (nodes " + std::to_string(nodes) +
           ", edges " + std::to_string(edges) + ", labels " + std::to_string(labels) + ", edge keys " +
           std::to_string(keys) + ", edge index " + std::to_string(index) + ")";
}

}  // namespace

BENCHMARK(prepare_only);
BENCHMARK(prepare_and_count);
BENCHMARK(op_publicsuffix);
BENCHMARK(op_privatesuffix);
BENCHMARK(op_is_public);
BENCHMARK(op_is_private);
BENCHMARK(op_privateparts);
BENCHMARK(op_subdomain);
BENCHMARK(op_privatesuffix_lowered);
BENCHMARK(libpsl_registrable_domain);
BENCHMARK(libpsl_is_public_suffix);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("corpus_names", std::to_string(corpus().names.size()));
    benchmark::AddCustomContext("table_bytes", table_bytes());
    benchmark::AddCustomContext("libpsl_version", PSL_VERSION);
    benchmark::AddCustomContext("libpsl_same_private_suffix", agreement_with_libpsl());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
