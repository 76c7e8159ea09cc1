/*
 * Binds the arguments of a fast call to parameter slots, converts depth and flag objects to C++
 * values, and words the TypeErrors for arguments that do not fit. Binding stores borrowed pointers
 * and leaves the slot of an absent parameter null, so conversion comes second and either finds a
 * value or falls back to a default. A failed binding or conversion reports false or nothing with
 * the exception left pending, and add_argument_note can then name the parameter on it. The
 * type-name helpers instead swallow their own errors, as they only feed a message or a yes-or-no
 * test. On the way out, a name's private parts become a tuple.
 */
#include "binding.hpp"

#include <cstring>

#include "process_objects.hpp"
#include "py_errors.hpp"
#include "py_text.hpp"

namespace pslookup::python {
namespace {

// Stands in when type_name finds nothing, so that a TypeError can still be worded.
constexpr std::string_view UNKNOWN_TYPE_NAME = "<failed to extract type name>";

// A type's qualified name (`which` is AttributeName::qualname) or plain name
// (AttributeName::name), or nothing with the exception discarded.
// PyType_GetQualName and PyType_GetName exist from CPython 3.11 on, and not on
// PyPy; elsewhere the type's attributes give the same names.
std::optional<std::string> type_name(PyTypeObject* type, AttributeName which) {
#if defined(PYPY_VERSION) || PY_VERSION_HEX < 0x030B0000
    PyRef name{PyObject_GetAttr(reinterpret_cast<PyObject*>(type), attribute_name(which))};
#else
    PyRef name{which == AttributeName::qualname ? PyType_GetQualName(type) : PyType_GetName(type)};
#endif
    // The text is copied into a std::string because the view may point into `name` or `holder`,
    // both released on return.
    if (name && PyUnicode_Check(name.get())) {
        PyRef holder;
        if (const auto text = utf8_of(name.get(), holder)) return std::string(*text);
    }
    // A name that is not a str gets here with no exception pending, hence the test before
    // discarding.
    if (PyErr_Occurred()) discard_error_or_fault();
    return std::nullopt;
}

std::string function_label(const ParameterSpec& spec) {
    std::string label(spec.function_name);
    label.append("()");
    return label;
}

// Names each positional parameter whose slot is still null; keyword-only ones have defaults and
// are not looked at. One missing name gives "missing 1 required positional argument: 'domain'",
// two give "arguments: 'domain' and 'depth'".
void set_missing_arguments(const ParameterSpec& spec, const ArgumentSlots& slots) {
    std::array<std::string_view, MAX_SLOTS> missing{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < spec.positional_names.size(); ++i) {
        if (slots[i] == nullptr) missing[count++] = spec.slot_name(i);
    }
    std::string message = function_label(spec);
    message.append(" missing ").append(std::to_string(count)).append(" required positional ");
    message.append(count == 1 ? "argument: " : "arguments: ");
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            if (count == 2) {
                message.append(" and ");
            } else {
                // With three names, i = 1 puts ", " and i = 2 puts ", and ", giving 'a', 'b', and
                // 'c'.
                message.append(i + 1 == count ? ", and " : ", ");
            }
        }
        message.append("'").append(missing[i]).append("'");
    }
    set_type_error(message);
}

// Recognises the scalar by its type's module and name, so NumPy need not be imported. Any lookup
// error is dropped and counts as no, which leaves the caller free to set its own TypeError.
bool is_numpy_bool(PyObject* object) {
    auto* type = Py_TYPE(object);
    PyRef module{PyObject_GetAttr(reinterpret_cast<PyObject*>(type),
                                  attribute_name(AttributeName::module))};
    if (!module) {
        discard_error_or_fault();
        return false;
    }
    if (!PyUnicode_Check(module.get())) return false;
    PyRef holder;
    const auto module_name = utf8_of(module.get(), holder);
    if (!module_name) {
        discard_error_or_fault();
        return false;
    }
    if (*module_name != "numpy") return false;
    const auto name = type_name(type, AttributeName::name);
    return name && (*name == "bool_" || *name == "bool");
}

// Looks the conversion up on the type, not on the object, as the interpreter does for special
// methods, so an attribute set on the instance has no effect.
std::optional<bool> numpy_truth(PyObject* object) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
    PyRef method{PyObject_GetAttr(type, attribute_name(AttributeName::bool_))};
    if (!method) {
        FetchedError error = fetch_error_or_fault();
        // Only an absent method is reworded as a TypeError; any other exception from the lookup
        // goes back to the caller unchanged.
        if (!PyErr_GivenExceptionMatches(error.type.get(), PyExc_AttributeError)) {
            error.restore();
            return std::nullopt;
        }
        const auto type_text = object_text(type);
        if (!type_text) return std::nullopt;
        std::string message = "object of type '";
        message.append(*type_text).append("' does not define a '__bool__' conversion");
        set_type_error(message);
        return std::nullopt;
    }
    // What the type returns is not yet bound to the object. Binding it through the descriptor slot
    // lets the call below pass no arguments; a callable without that slot is called as it is.
    if (descrgetfunc bind = Py_TYPE(method.get())->tp_descr_get) {
        method = PyRef(bind(method.get(), object, type));
        if (!method) return std::nullopt;
    }
    PyRef result{PyObject_CallObject(method.get(), nullptr)};
    if (!result) return std::nullopt;
    // Compared by identity: a result such as 1 is refused with a TypeError, not tested for truth.
    if (result.get() == Py_True) return true;
    if (result.get() == Py_False) return false;
    set_type_error(not_an_instance_message(result.get(), "bool"));
    return std::nullopt;
}

}  // namespace

void set_type_error(std::string_view message) {
    PyRef text = make_str(message);
    PyErr_SetObject(PyExc_TypeError, text.get());
}

// None is quoted as a value, anything else by its type: an int where a str belongs gives "'int'
// object is not an instance of 'str'".
std::string not_an_instance_message(PyObject* object, std::string_view target) {
    std::string message;
    if (object == Py_None) {
        message.append("'None' is not an instance of '");
    } else {
        const auto name = type_name(Py_TYPE(object), AttributeName::qualname);
        message.append("'").append(name ? std::string_view(*name) : UNKNOWN_TYPE_NAME);
        message.append("' object is not an instance of '");
    }
    message.append(target).append("'");
    return message;
}

// Expects `slots` to be all null on entry, since a null slot is what marks a parameter as not
// given yet. On failure some slots may already be filled.
bool bind_arguments_with_keywords(const ParameterSpec& spec, PyObject* const* args,
                                  Py_ssize_t positional_count, PyObject* keyword_names,
                                  ArgumentSlots& slots) {
    const auto given = static_cast<std::size_t>(positional_count);
    const std::size_t positional = spec.positional_names.size();
    // Stops at the last positional slot, so surplus arguments never land in the slots of
    // keyword-only flags.
    for (std::size_t i = 0; i < given && i < positional; ++i) slots[i] = args[i];
    if (given > positional) {
        std::string message = function_label(spec);
        message.append(" takes ").append(std::to_string(positional));
        message.append(" positional arguments but ").append(std::to_string(given));
        message.append(given == 1 ? " was given" : " were given");
        set_type_error(message);
        return false;
    }
    if (keyword_names != nullptr) {
        const Py_ssize_t keyword_count = PyTuple_Size(keyword_names);
        for (Py_ssize_t i = 0; i < keyword_count; ++i) {
            PyObject* name = PyTuple_GetItem(keyword_names, i);
            if (name == nullptr) raise_null_object_fault();
            std::optional<std::size_t> slot;
            PyRef holder;
            if (const auto text = utf8_of(name, holder)) {
                slot = spec.slot_of(*text);
            } else {
                discard_error_or_fault();  // a name with a lone surrogate matches nothing
            }
            if (!slot) {
                const auto name_text = object_text(name);
                if (!name_text) {
                    fetch_error_or_fault().restore();
                    return false;
                }
                std::string message = function_label(spec);
                message.append(" got an unexpected keyword argument '");
                message.append(*name_text).append("'");
                set_type_error(message);
                return false;
            }
            // Filled already, either by position or by an earlier keyword: one positional argument
            // plus domain=... ends here.
            if (slots[*slot] != nullptr) {
                std::string message = function_label(spec);
                message.append(" got multiple values for argument '");
                message.append(spec.slot_name(*slot)).append("'");
                set_type_error(message);
                return false;
            }
            // Keyword values follow the positional ones in `args`: with one positional argument,
            // the first keyword's value is args[1].
            slots[*slot] = args[positional_count + i];
        }
    }
    // With every positional argument given, none of these slots can be null. With fewer, a keyword
    // may have filled the gap, so each slot is checked.
    if (given < positional) {
        for (std::size_t i = 0; i < positional; ++i) {
            if (slots[i] == nullptr) {
                set_missing_arguments(spec, slots);
                return false;
            }
        }
    }
    return true;
}

void set_not_a_str_error(PyObject* object) { set_type_error(not_an_instance_message(object, "str")); }

// An int is read directly; anything else goes through __index__, and `index` keeps that new object
// alive while it is read. A negative value or one above 2**64 - 1 fails with an OverflowError.
std::optional<std::uint64_t> to_depth(PyObject* object) {
    PyRef index;
    PyObject* number = object;
    if (!PyLong_Check(object)) {
        index = PyRef(PyNumber_Index(object));
        if (!index) return std::nullopt;
        number = index.get();
    }
    const unsigned long long depth = PyLong_AsUnsignedLongLong(number);
    // The error value -1 equals 2**64 - 1, itself a valid depth, so only a pending exception tells
    // failure from that number.
    if (depth == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
    return static_cast<std::uint64_t>(depth);
}

// No general truth test is made: None, 0 and 1 are all refused with a TypeError.
std::optional<bool> to_flag_of_other_type(PyObject* object) {
    if (is_numpy_bool(object)) return numpy_truth(object);
    set_type_error(not_an_instance_message(object, "bool"));
    return std::nullopt;
}

void add_argument_note(std::string_view parameter_name) {
    // The exception is taken out of the pending state first, because Python code must not be
    // called while one is set. Normalizing ensures that `value` is an exception instance whose
    // add_note can be looked up.
    FetchedError error = fetch_error_or_fault();
    error.normalize();

    std::string note = "while processing '";
    note.append(parameter_name).append("'");
    if (PyRef add_note{PyObject_GetAttr(error.value.get(), attribute_name(AttributeName::add_note))}) {
        PyRef arguments = object_or_fault(PyTuple_New(1));
        // PyTuple_SetItem takes over the reference, hence release().
        PyTuple_SetItem(arguments.get(), 0, make_str(note).release());
        // A failing add_note costs only the note; its error is dropped and the original exception
        // is still restored below.
        if (!PyRef(PyObject_CallObject(add_note.get(), arguments.get()))) discard_error_or_fault();
    } else {
        discard_error_or_fault();  // no add_note before Python 3.11
    }
    error.restore();
}

// Relies on for_each visiting exactly parts.size() parts, since the tuple is sized beforehand and
// its slots are written without a bounds check.
PyRef parts_result(const PrivateParts& parts) {
    PyRef tuple = object_or_fault(PyTuple_New(static_cast<Py_ssize_t>(parts.size())));
    // One test of the whole text for the common ASCII name, not one a part.
    const bool ascii = ascii::is_ascii(parts.text());
    Py_ssize_t position = 0;
    parts.for_each([&](std::string_view part) {
        // A new tuple of the right size: its slot is empty, and a null item (when a
        // str cannot be made) is one that its deallocation skips.
        PyTuple_SET_ITEM(tuple.get(), position++,
                         object_or_fault(ascii ? str_from_ascii(part) : new_result_str(part)).release());
    });
    return tuple;
}

}  // namespace pslookup::python
