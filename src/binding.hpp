// Argument binding and conversion for the six module functions, and the
// conversion of their answers into interpreter objects.
#pragma once

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "call_guard.hpp"
#include "operations.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"
#include "py_text.hpp"
#include "result_text.hpp"

namespace pslookup::python {

struct KeywordParameter {
    std::string_view name;
    bool default_value;
};

// How one function's parameters are passed: positional-or-keyword parameters,
// all required, then keyword-only flags with defaults.  Binding puts each
// parameter's argument into a slot: the positional parameters first, in order,
// then the keyword-only ones.  The function's text signature is made from it.
struct ParameterSpec {
    std::string_view function_name;
    std::span<const std::string_view> positional_names;
    std::span<const KeywordParameter> keyword_only;

    constexpr std::size_t slot_count() const noexcept {
        return positional_names.size() + keyword_only.size();
    }

    // The name of the parameter whose argument goes into `slot` (< slot_count()).
    constexpr std::string_view slot_name(std::size_t slot) const noexcept {
        const std::size_t positional = positional_names.size();
        return slot < positional ? positional_names[slot] : keyword_only[slot - positional].name;
    }

    // The slot of the parameter called `name`, keyword-only names compared first;
    // nothing when no parameter has that name.
    constexpr std::optional<std::size_t> slot_of(std::string_view name) const noexcept {
        const std::size_t positional = positional_names.size();
        for (std::size_t i = 0; i < keyword_only.size(); ++i) {
            if (keyword_only[i].name == name) return positional + i;
        }
        for (std::size_t i = 0; i < positional; ++i) {
            if (positional_names[i] == name) return i;
        }
        return std::nullopt;
    }
};

inline constexpr std::size_t MAX_SLOTS = 5;

// One borrowed argument object per parameter, in slot order; null when the
// parameter was not given.
using ArgumentSlots = std::array<PyObject*, MAX_SLOTS>;

// A flag parameter: its slot, the option it sets, and its default.
struct FlagSlot {
    std::size_t slot;
    bool LookupOptions::*option;
    bool default_value;
};

// Where one function's converted arguments come from, found by parameter name.
struct SlotLayout {
    std::size_t domain_slot;
    std::optional<std::size_t> depth_slot;
    std::array<FlagSlot, MAX_SLOTS> flags;  // in parameter order
    std::size_t flag_count;
};

// The layout of `spec`, worked out at compile time: a spec with more parameters
// than the slots hold, without `domain`, or with a parameter that no conversion
// knows does not compile.
consteval SlotLayout slot_layout(const ParameterSpec& spec) {
    constexpr std::array<std::string_view, 3> FLAG_NAMES{"accept_unknown", "icann_only",
                                                         "keep_case"};
    constexpr std::array<bool LookupOptions::*, 3> FLAG_OPTIONS{
        &LookupOptions::accept_unknown, &LookupOptions::icann_only, &LookupOptions::keep_case};

    if (spec.slot_count() > MAX_SLOTS) throw "more parameters than ArgumentSlots holds";
    SlotLayout layout{};
    const auto domain = spec.slot_of("domain");
    if (!domain || *domain >= spec.positional_names.size()) throw "no positional domain";
    layout.domain_slot = *domain;
    layout.depth_slot = spec.slot_of("depth");
    if (spec.positional_names.size() != (layout.depth_slot ? 2u : 1u)) {
        throw "a positional parameter other than domain and depth";
    }
    for (const KeywordParameter& parameter : spec.keyword_only) {
        std::size_t flag = 0;
        while (flag < FLAG_NAMES.size() && FLAG_NAMES[flag] != parameter.name) ++flag;
        if (flag == FLAG_NAMES.size()) throw "a keyword-only parameter that is no flag";
        layout.flags[layout.flag_count++] =
            FlagSlot{*spec.slot_of(parameter.name), FLAG_OPTIONS[flag], parameter.default_value};
    }
    return layout;
}

// Writes the text signature of `spec` piece by piece through `put`, in the form
// in which the interpreter reads it from a docstring:
// "(domain, depth, *, accept_unknown=True, icann_only=False)".
template <class Put>
constexpr void write_text_signature(const ParameterSpec& spec, Put&& put) {
    put("(");
    for (std::size_t i = 0; i < spec.positional_names.size(); ++i) {
        if (i != 0) put(", ");
        put(spec.positional_names[i]);
    }
    if (!spec.keyword_only.empty()) put(", *");
    for (const KeywordParameter& parameter : spec.keyword_only) {
        put(", ");
        put(parameter.name);
        put(parameter.default_value ? "=True" : "=False");
    }
    put(")");
}

// Whether the text signature made from `spec` is `expected`.
consteval bool text_signature_is(const ParameterSpec& spec, std::string_view expected) {
    std::size_t at = 0;
    bool same = true;
    write_text_signature(spec, [&](std::string_view piece) {
        same = same && expected.substr(std::min(at, expected.size())).starts_with(piece);
        at += piece.size();
    });
    return same && at == expected.size();
}

// bind_arguments for every call but the one it answers inline.
bool bind_arguments_with_keywords(const ParameterSpec& spec, PyObject* const* args,
                                  Py_ssize_t positional_count, PyObject* keyword_names,
                                  ArgumentSlots& slots);

// Fills `slots` from a fast call's arguments.  Returns false with an exception
// set when the arguments do not fit the parameters (a TypeError, or the exception
// of str() of an unexpected keyword's name); converts nothing, allocates nothing
// on success.  `slots` must hold spec.slot_count() slots.  The common call, every
// positional argument and no keyword, is bound here without a call.
inline bool bind_arguments(const ParameterSpec& spec, PyObject* const* args,
                           Py_ssize_t positional_count, PyObject* keyword_names,
                           ArgumentSlots& slots) {
    const std::size_t positional = spec.positional_names.size();
    if (keyword_names == nullptr && static_cast<std::size_t>(positional_count) == positional) {
        for (std::size_t i = 0; i < positional; ++i) slots[i] = args[i];
        return true;
    }
    return bind_arguments_with_keywords(spec, args, positional_count, keyword_names, slots);
}

// Sets the TypeError of an argument that should have been a str.
void set_not_a_str_error(PyObject* object);

// The UTF-8 text of a str (or subclass); `owner` receives a reference to the
// object that holds the text (the str itself, or on PyPy for a subclass an
// encoded copy), so that the text outlives any caller code run later in the call.
// Nothing with an exception set when the object is not a str or has no UTF-8 form.
inline std::optional<std::string_view> to_domain_text(PyObject* object, PyRef& owner) {
    if (!PyUnicode_Check(object)) {
        set_not_a_str_error(object);
        return std::nullopt;
    }
    // The caller's array need not own the object (functools.partial passes its
    // stored arguments without a reference of its own), and Python code run later
    // in the call can drop every other reference.
    owner = new_ref(object);
    return utf8_of(object, owner);
}

// An int (or subclass, or an object with __index__) as an unsigned 64-bit value;
// nothing with an exception set otherwise.
std::optional<std::uint64_t> to_depth(PyObject* object);

// to_flag for an object that is not exactly True or False.
std::optional<bool> to_flag_of_other_type(PyObject* object);

// A flag: `default_value` for an empty slot, the value of exactly True or False,
// or the truth of a NumPy boolean scalar; nothing with an exception set otherwise.
// The first two, what nearly every call passes, are answered inline.
inline std::optional<bool> to_flag(PyObject* object, bool default_value) {
    if (object == nullptr) return default_value;
    if (Py_TYPE(object) == &PyBool_Type) return object == Py_True;
    return to_flag_of_other_type(object);
}

// Attaches the note "while processing '{name}'" to the pending exception, where
// the interpreter's exceptions have add_note; the exception stays pending.
void add_argument_note(std::string_view parameter_name);

// A query's converted arguments.
struct QueryArguments {
    PyRef domain_owner;  // holds the text of `domain` for the whole call
    std::string_view domain;
    std::uint64_t depth = 0;
    LookupOptions options;
};

// The body's first steps for the function that `spec` describes: binding, then
// each conversion in parameter order.  Nothing, with the exception set and noted,
// on the first failure.  Made for each function, so that its slot layout is a
// constant and the conversions of its flags are unrolled.
template <const ParameterSpec& spec>
std::optional<QueryArguments> bind_query(PyObject* const* args, Py_ssize_t positional_count,
                                         PyObject* keyword_names) {
    static constexpr SlotLayout LAYOUT = slot_layout(spec);
    ArgumentSlots slots{};
    if (!bind_arguments(spec, args, positional_count, keyword_names, slots)) return std::nullopt;

    std::optional<QueryArguments> query{std::in_place};
    const auto domain = to_domain_text(slots[LAYOUT.domain_slot], query->domain_owner);
    if (!domain) {
        add_argument_note(spec.slot_name(LAYOUT.domain_slot));
        return std::nullopt;
    }
    query->domain = *domain;
    if constexpr (LAYOUT.depth_slot.has_value()) {
        const auto depth = to_depth(slots[*LAYOUT.depth_slot]);
        if (!depth) {
            add_argument_note(spec.slot_name(*LAYOUT.depth_slot));
            return std::nullopt;
        }
        query->depth = *depth;
    }
    // The flags are keyword-only: without keywords each has its default.
    const bool flags_given = keyword_names != nullptr;
#pragma GCC unroll 8  // MAX_SLOTS: each flag's slot and option become constants
    for (std::size_t i = 0; i < LAYOUT.flag_count; ++i) {
        const FlagSlot& flag_slot = LAYOUT.flags[i];
        if (!flags_given) {
            query->options.*flag_slot.option = flag_slot.default_value;
            continue;
        }
        const auto flag = to_flag(slots[flag_slot.slot], flag_slot.default_value);
        if (!flag) {
            add_argument_note(spec.slot_name(flag_slot.slot));
            return std::nullopt;
        }
        query->options.*flag_slot.option = *flag;
    }
    return query;
}

// The converted arguments of the plain call, the one nearly every caller makes:
// every positional argument and no keyword, `domain` an exact str with a UTF-8
// form, `depth` an exact int from 0 to 2**64 - 1.  Reading them runs no Python
// code.  Nothing, with no exception pending, for any other call, which
// bind_query then binds (and refuses) as usual.
template <const ParameterSpec& spec>
std::optional<QueryArguments> plain_query(PyObject* const* args, Py_ssize_t positional_count) {
    static constexpr SlotLayout LAYOUT = slot_layout(spec);
    if (static_cast<std::size_t>(positional_count) != spec.positional_names.size()) return std::nullopt;
    PyObject* domain = args[LAYOUT.domain_slot];
    if (!PyUnicode_CheckExact(domain)) return std::nullopt;
    PyRef no_holder;  // an exact str holds its own text
    const auto text = utf8_of(domain, no_holder);
    if (!text) {
        PyErr_Clear();  // no UTF-8 form, or no memory for it: bind_query raises it
        return std::nullopt;
    }
    std::optional<QueryArguments> query{std::in_place};
    if constexpr (LAYOUT.depth_slot.has_value()) {
        PyObject* depth = args[*LAYOUT.depth_slot];
        if (!PyLong_CheckExact(depth)) return std::nullopt;
        const unsigned long long value = PyLong_AsUnsignedLongLong(depth);
        if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            return std::nullopt;
        }
        query->depth = value;
    }
    // No reference of its own: the caller's text is read only while the name is
    // prepared, before any object is made (which could start a collection whose
    // finalizers drop the caller's last reference); the answers are cut from the
    // lower-cased copy, as keep_case, a keyword, is never given here.
    query->domain = *text;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < LAYOUT.flag_count; ++i) {
        query->options.*LAYOUT.flags[i].option = LAYOUT.flags[i].default_value;
    }
    return query;
}

// What an entry point of the function that `spec` describes returns: answer(query)
// for the call's converted arguments, or null with the exception set.  The plain
// call is read by plain_query and answered in plain_call_guard; every other call
// is bound by bind_query in call_guard.  `answer` runs no Python code on the plain
// call (see plain_call_guard).
template <const ParameterSpec& spec, class Answer>
PyObject* answer_query(PyObject* const* args, Py_ssize_t positional_count, PyObject* keyword_names,
                       Answer&& answer) {
    if (keyword_names == nullptr) {
        if (const auto query = plain_query<spec>(args, positional_count)) {
            return plain_call_guard([&]() -> PyRef { return answer(*query); });
        }
    }
    return call_guard([&]() -> PyRef {
        const auto query = bind_query<spec>(args, positional_count, keyword_names);
        if (!query) return {};
        return answer(*query);
    });
}

// Result conversion.
inline PyRef text_result(std::string_view text) { return object_or_fault(new_result_str(text)); }
PyRef parts_result(const PrivateParts& parts);
inline PyRef bool_result(bool value) { return new_ref(value ? Py_True : Py_False); }
template <class Answer>
PyRef optional_result(std::optional<Answer>&& answer) {
    return answer ? std::move(*answer) : new_ref(Py_None);
}

// The "'{type}' object is not an instance of '{target}'" message for `object`.
std::string not_an_instance_message(PyObject* object, std::string_view target);

// Sets a TypeError with `message` as its only argument.
void set_type_error(std::string_view message);

}  // namespace pslookup::python
