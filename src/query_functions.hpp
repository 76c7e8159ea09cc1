// The six query functions, described once for every place that offers them (the
// functions of _lookup and the methods of a run-time list): each one's
// parameters, from which its text signature and docstring are made, its summary,
// and its answer from the converted arguments and a set of rule tables.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "binding.hpp"
#include "operations.hpp"
#include "py_ref.hpp"
#include "rule_tables.hpp"

namespace pslookup::python {
// Internal to each module that includes it: a binding instantiated for one of
// these descriptions then has one caller, its module's entry point, and is
// inlined there, where a shared (vague-linkage) instantiation is called.
namespace {

inline constexpr std::array<std::string_view, 1> DOMAIN_ONLY{"domain"};
inline constexpr std::array<std::string_view, 2> DOMAIN_AND_DEPTH{"domain", "depth"};
inline constexpr std::array<KeywordParameter, 3> TEXT_OPTIONS{
    {{"accept_unknown", true}, {"icann_only", false}, {"keep_case", false}}};
inline constexpr std::array<KeywordParameter, 2> PREDICATE_OPTIONS{
    {{"accept_unknown", true}, {"icann_only", false}}};

// Writes a function's docstring piece by piece through `put`: its name and text
// signature on one line ("$self, " first for a method), a line holding only "--",
// an empty line, then the summary; the interpreter takes such a head as the
// function's text signature.
template <class Put>
constexpr void write_docstring(const ParameterSpec& spec, std::string_view summary, bool method, Put&& put) {
    put(spec.function_name);
    if (method) {
        put("($self, ");
        bool first = true;
        write_text_signature(spec, [&](std::string_view piece) {
            if (first) piece.remove_prefix(1);  // the "(" already written
            first = false;
            put(piece);
        });
    } else {
        write_text_signature(spec, put);
    }
    put("\n--\n\n");
    put(summary);
}

consteval std::size_t docstring_size(const ParameterSpec& spec, std::string_view summary, bool method) {
    std::size_t size = 0;
    write_docstring(spec, summary, method, [&](std::string_view piece) { size += piece.size(); });
    return size;
}

// The docstring of `spec`'s function (or method), null-terminated, made when compiled.
template <const ParameterSpec& spec, const std::string_view& summary, bool method = false>
constexpr auto DOCSTRING = [] {
    std::array<char, docstring_size(spec, summary, method) + 1> text{};
    std::size_t at = 0;
    write_docstring(spec, summary, method, [&](std::string_view piece) {
        for (const char character : piece) text[at++] = character;
    });
    return text;
}();

// The six functions, in the order of __all__: each one's parameters (its text
// signature is made from them and checked here against the one it must have),
// its summary, and its answer from the converted arguments.
inline constexpr ParameterSpec PUBLICSUFFIX{"publicsuffix", DOMAIN_ONLY, TEXT_OPTIONS};
static_assert(text_signature_is(
    PUBLICSUFFIX, "(domain, *, accept_unknown=True, icann_only=False, keep_case=False)"));
inline constexpr std::string_view PUBLICSUFFIX_SUMMARY =
    "Return the longest public suffix of *domain*, or None if it has none.";
inline PyRef publicsuffix_answer(const QueryArguments& query, const RuleTables& tables) {
    return optional_result(publicsuffix(query.domain, query.options, text_result, tables));
}

inline constexpr ParameterSpec PRIVATESUFFIX{"privatesuffix", DOMAIN_ONLY, TEXT_OPTIONS};
static_assert(text_signature_is(
    PRIVATESUFFIX, "(domain, *, accept_unknown=True, icann_only=False, keep_case=False)"));
inline constexpr std::string_view PRIVATESUFFIX_SUMMARY =
    "Return the private suffix of *domain*: the public suffix plus one label.\n"
    "None if *domain* is entirely public, or invalid.";
inline PyRef privatesuffix_answer(const QueryArguments& query, const RuleTables& tables) {
    return optional_result(privatesuffix(query.domain, query.options, text_result, tables));
}

inline constexpr ParameterSpec IS_PUBLIC{"is_public", DOMAIN_ONLY, PREDICATE_OPTIONS};
static_assert(text_signature_is(IS_PUBLIC, "(domain, *, accept_unknown=True, icann_only=False)"));
inline constexpr std::string_view IS_PUBLIC_SUMMARY =
    "Return whether *domain* is entirely a public suffix.";
inline PyRef is_public_answer(const QueryArguments& query, const RuleTables& tables) {
    return bool_result(is_public(query.domain, query.options, tables));
}

inline constexpr ParameterSpec IS_PRIVATE{"is_private", DOMAIN_ONLY, PREDICATE_OPTIONS};
static_assert(text_signature_is(IS_PRIVATE, "(domain, *, accept_unknown=True, icann_only=False)"));
inline constexpr std::string_view IS_PRIVATE_SUMMARY =
    "Return whether *domain* is a private suffix or a subdomain of one.";
inline PyRef is_private_answer(const QueryArguments& query, const RuleTables& tables) {
    return bool_result(is_private(query.domain, query.options, tables));
}

inline constexpr ParameterSpec PRIVATEPARTS{"privateparts", DOMAIN_ONLY, TEXT_OPTIONS};
static_assert(text_signature_is(
    PRIVATEPARTS, "(domain, *, accept_unknown=True, icann_only=False, keep_case=False)"));
inline constexpr std::string_view PRIVATEPARTS_SUMMARY =
    "Return a tuple of the subdomain labels of *domain* followed by its private\n"
    "suffix, or None if it has no private suffix.";
inline PyRef privateparts_answer(const QueryArguments& query, const RuleTables& tables) {
    return optional_result(privateparts(query.domain, query.options, parts_result, tables));
}

inline constexpr ParameterSpec SUBDOMAIN{"subdomain", DOMAIN_AND_DEPTH, TEXT_OPTIONS};
static_assert(text_signature_is(
    SUBDOMAIN, "(domain, depth, *, accept_unknown=True, icann_only=False, keep_case=False)"));
inline constexpr std::string_view SUBDOMAIN_SUMMARY =
    "Return the suffix of *domain* reaching *depth* labels beyond its private\n"
    "suffix, or None if *domain* has too few labels. Depth 0 is the private\n"
    "suffix itself.";
inline PyRef subdomain_answer(const QueryArguments& query, const RuleTables& tables) {
    return optional_result(subdomain(query.domain, query.depth, query.options, text_result, tables));
}

// One of the six as a type, for the tables made from the list below.
template <const ParameterSpec& function_spec, const std::string_view& function_summary,
          PyRef (*function_answer)(const QueryArguments&, const RuleTables&)>
struct QueryFunction {
    static constexpr const ParameterSpec& spec = function_spec;
    static constexpr const std::string_view& summary = function_summary;
    static constexpr auto answer = function_answer;
};

template <class... Functions>
struct QueryFunctionList {};

// The six, in the order of _lookup's __all__: the method tables of _lookup and of a
// run-time list are made from this list, one entry each.
using QUERY_FUNCTIONS = QueryFunctionList<
    QueryFunction<PUBLICSUFFIX, PUBLICSUFFIX_SUMMARY, publicsuffix_answer>,
    QueryFunction<PRIVATESUFFIX, PRIVATESUFFIX_SUMMARY, privatesuffix_answer>,
    QueryFunction<IS_PUBLIC, IS_PUBLIC_SUMMARY, is_public_answer>,
    QueryFunction<IS_PRIVATE, IS_PRIVATE_SUMMARY, is_private_answer>,
    QueryFunction<PRIVATEPARTS, PRIVATEPARTS_SUMMARY, privateparts_answer>,
    QueryFunction<SUBDOMAIN, SUBDOMAIN_SUMMARY, subdomain_answer>>;

// The table of `make`'s entry for each of the six, in order, followed by `more`.
template <class Entry, class Make, class... Functions, class... More>
std::array<Entry, sizeof...(Functions) + sizeof...(More)> query_function_table(QueryFunctionList<Functions...>,
                                                                               Make make, More... more) {
    return {make(Functions{})..., more...};
}

inline constexpr ParameterSpec NAMEPARTS{"nameparts", DOMAIN_ONLY, TEXT_OPTIONS};
inline constexpr std::string_view NAMEPARTS_SUMMARY =
    "Return every part of *domain* from one lookup, as a NameParts: the public\n"
    "suffix, the private suffix, the labels left of it, and the section of the\n"
    "list whose rule decided the public suffix.";

}  // namespace
}  // namespace pslookup::python
