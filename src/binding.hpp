// Argument binding and conversion for the six module functions, and the
// conversion of their answers into interpreter objects.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "operations.hpp"
#include "py_ref.hpp"
#include "result_text.hpp"

namespace pslookup::python {

struct KeywordParameter {
    std::string_view name;
    bool default_value;
};

// How one function's parameters are passed: positional-or-keyword parameters,
// all required, then keyword-only flags with defaults.
struct ParameterSpec {
    std::string_view function_name;
    std::span<const std::string_view> positional_names;
    std::size_t required_positional_count;
    std::span<const KeywordParameter> keyword_only;

    std::size_t slot_count() const noexcept { return positional_names.size() + keyword_only.size(); }
};

inline constexpr std::size_t kMaxSlots = 5;

// One borrowed argument object per parameter, positional ones first; null when
// the parameter was not given.
using ArgumentSlots = std::array<PyObject*, kMaxSlots>;

// Fills `slots` from a fast call's arguments.  Returns false with a TypeError set
// when the arguments do not fit the parameters; converts nothing, allocates
// nothing on success.
bool bind_arguments(const ParameterSpec& spec, PyObject* const* args, Py_ssize_t positional_count,
                    PyObject* keyword_names, ArgumentSlots& slots);

// The UTF-8 text of a str (or subclass), borrowed from the object, or on PyPy for
// a subclass from an encoded copy put into `holder`; nothing with an exception
// set otherwise.
std::optional<std::string_view> to_domain_text(PyObject* object, PyRef& holder);

// An int (or subclass, or an object with __index__) as an unsigned 64-bit value;
// nothing with an exception set otherwise.
std::optional<std::uint64_t> to_depth(PyObject* object);

// A flag: `default_value` for an empty slot, the value of exactly True or False,
// or the truth of a NumPy boolean scalar; nothing with an exception set otherwise.
std::optional<bool> to_flag(PyObject* object, bool default_value);

// Attaches the note "while processing '{name}'" to the pending exception, where
// the interpreter's exceptions have add_note; the exception stays pending.
void add_argument_note(std::string_view parameter_name);

// A query's converted arguments.
struct QueryArguments {
    PyRef domain_holder;  // keeps `domain` alive where it is a copy (PyPy, str subclass)
    std::string_view domain;
    std::uint64_t depth = 0;
    LookupOptions options;
};

// The body's first steps: binding, then each conversion in parameter order.
// Nothing, with the exception set and noted, on the first failure.
std::optional<QueryArguments> bind_query(const ParameterSpec& spec, PyObject* const* args,
                                         Py_ssize_t positional_count, PyObject* keyword_names);

// Result conversion.
inline PyRef text_result(std::string_view text) { return checked(new_result_str(text)); }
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
