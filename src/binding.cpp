#include "binding.hpp"

#include <cstring>

#include "process_objects.hpp"

namespace pslookup::python {
namespace {

constexpr std::string_view kUnknownTypeName = "<failed to extract type name>";

// UTF-8 text of a str, or nothing with the interpreter's exception pending.  On
// PyPy the size that PyUnicode_AsUTF8AndSize reports for a str subclass is taken
// from the subclass's own __len__, which may lie (a larger one reads past the
// text), so a subclass is encoded into `holder` instead; the view lives as long
// as `holder`.
std::optional<std::string_view> utf8_of(PyObject* text, [[maybe_unused]] PyRef& holder) {
#if defined(PYPY_VERSION)
    if (!PyUnicode_CheckExact(text)) {
        holder = PyRef(PyUnicode_AsEncodedString(text, "utf-8", "strict"));
        if (!holder) return std::nullopt;
        const char* data = PyBytes_AsString(holder.get());
        if (data == nullptr) null_object_fault();
        return std::string_view(data, static_cast<std::size_t>(PyBytes_Size(holder.get())));
    }
#endif
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

// A type's qualified name (or plain name), or nothing with the exception discarded.
// PyType_GetQualName and PyType_GetName exist from CPython 3.11 on, and not on
// PyPy; elsewhere the type's attributes give the same names.
std::optional<std::string> type_name(PyTypeObject* type, bool qualified) {
#if defined(PYPY_VERSION) || PY_VERSION_HEX < 0x030B0000
    PyRef name{PyObject_GetAttr(reinterpret_cast<PyObject*>(type),
                                attribute_name(qualified ? AttributeName::qualname
                                                         : AttributeName::name))};
#else
    PyRef name{qualified ? PyType_GetQualName(type) : PyType_GetName(type)};
#endif
    if (name && PyUnicode_Check(name.get())) {
        PyRef holder;
        if (const auto text = utf8_of(name.get(), holder)) return std::string(*text);
    }
    if (PyErr_Occurred()) discard_error();
    return std::nullopt;
}

// Replaces every maximal ill-formed part of `bytes` with U+FFFD.
std::string replace_ill_formed_utf8(std::string_view bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte, per lead byte.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        std::size_t taken = 1;
        if (length != 0) {
            while (taken < length && i + taken < bytes.size()) {
                const auto next = static_cast<unsigned char>(bytes[i + taken]);
                if (next < low || next > high) break;
                low = 0x80;
                high = 0xBF;
                ++taken;
            }
        }
        if (length != 0 && taken == length) {
            text.append(bytes.substr(i, length));
        } else {
            text.append(kReplacement);
        }
        i += taken;
    }
    return text;
}

// str() of a keyword name as UTF-8, lone surrogates showing as U+FFFD.
std::string keyword_name_text(PyObject* name) {
    PyRef text = checked(PyObject_Str(name));
    PyRef encoded = checked(PyUnicode_AsEncodedString(text.get(), "utf-8", "surrogatepass"));
    const char* data = PyBytes_AsString(encoded.get());
    if (data == nullptr) null_object_fault();
    return replace_ill_formed_utf8(
        std::string_view(data, static_cast<std::size_t>(PyBytes_Size(encoded.get()))));
}

std::string function_label(const ParameterSpec& spec) {
    std::string label(spec.function_name);
    label.append("()");
    return label;
}

void set_missing_arguments(const ParameterSpec& spec, const ArgumentSlots& slots) {
    std::array<std::string_view, kMaxSlots> missing{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < spec.required_positional_count; ++i) {
        if (slots[i] == nullptr) missing[count++] = spec.positional_names[i];
    }
    std::string message = function_label(spec);
    message.append(" missing ").append(std::to_string(count)).append(" required positional ");
    message.append(count == 1 ? "argument: " : "arguments: ");
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            if (count == 2) {
                message.append(" and ");
            } else {
                message.append(i + 1 == count ? ", and " : ", ");
            }
        }
        message.append("'").append(missing[i]).append("'");
    }
    set_type_error(message);
}

// Index of the parameter called `name` (keyword-only names first), or nothing.
std::optional<std::size_t> parameter_index(const ParameterSpec& spec, std::string_view name) {
    const std::size_t positional = spec.positional_names.size();
    for (std::size_t i = 0; i < spec.keyword_only.size(); ++i) {
        if (spec.keyword_only[i].name == name) return positional + i;
    }
    for (std::size_t i = 0; i < positional; ++i) {
        if (spec.positional_names[i] == name) return i;
    }
    return std::nullopt;
}

bool is_numpy_bool(PyObject* object) {
    auto* type = Py_TYPE(object);
    PyRef module{PyObject_GetAttr(reinterpret_cast<PyObject*>(type),
                                  attribute_name(AttributeName::module))};
    if (!module) {
        discard_error();
        return false;
    }
    if (!PyUnicode_Check(module.get())) return false;
    PyRef holder;
    const auto module_name = utf8_of(module.get(), holder);
    if (!module_name) {
        discard_error();
        return false;
    }
    if (*module_name != "numpy") return false;
    const auto name = type_name(type, false);
    return name && (*name == "bool_" || *name == "bool");
}

std::optional<bool> numpy_truth(PyObject* object) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
    PyRef method{PyObject_GetAttr(type, attribute_name(AttributeName::bool_))};
    if (!method) {
        FetchedError error = fetch_error();
        if (!PyErr_GivenExceptionMatches(error.type.get(), PyExc_AttributeError)) {
            error.restore();
            return std::nullopt;
        }
        PyRef type_text = checked(PyObject_Str(type));
        PyRef holder;
        const auto text = utf8_of(type_text.get(), holder);
        if (!text) null_object_fault();
        std::string message = "object of type '";
        message.append(*text).append("' does not define a '__bool__' conversion");
        set_type_error(message);
        return std::nullopt;
    }
    if (descrgetfunc bind = Py_TYPE(method.get())->tp_descr_get) {
        method = PyRef(bind(method.get(), object, type));
        if (!method) return std::nullopt;
    }
    PyRef result{PyObject_CallObject(method.get(), nullptr)};
    if (!result) return std::nullopt;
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

std::string not_an_instance_message(PyObject* object, std::string_view target) {
    std::string message;
    if (object == Py_None) {
        message.append("'None' is not an instance of '");
    } else {
        const auto name = type_name(Py_TYPE(object), true);
        message.append("'").append(name ? std::string_view(*name) : kUnknownTypeName);
        message.append("' object is not an instance of '");
    }
    message.append(target).append("'");
    return message;
}

bool bind_arguments(const ParameterSpec& spec, PyObject* const* args, Py_ssize_t positional_count,
                    PyObject* keyword_names, ArgumentSlots& slots) {
    const auto given = static_cast<std::size_t>(positional_count);
    const std::size_t positional = spec.positional_names.size();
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
            if (name == nullptr) null_object_fault();
            std::optional<std::size_t> index;
            PyRef holder;
            if (const auto text = utf8_of(name, holder)) {
                index = parameter_index(spec, *text);
            } else {
                discard_error();  // a name with a lone surrogate matches nothing
            }
            if (!index) {
                std::string message = function_label(spec);
                message.append(" got an unexpected keyword argument '");
                message.append(keyword_name_text(name)).append("'");
                set_type_error(message);
                return false;
            }
            if (slots[*index] != nullptr) {
                std::string message = function_label(spec);
                message.append(" got multiple values for argument '");
                message.append(spec.positional_names[*index]).append("'");
                set_type_error(message);
                return false;
            }
            slots[*index] = args[positional_count + i];
        }
    }
    if (given < spec.required_positional_count) {
        for (std::size_t i = 0; i < spec.required_positional_count; ++i) {
            if (slots[i] == nullptr) {
                set_missing_arguments(spec, slots);
                return false;
            }
        }
    }
    return true;
}

std::optional<std::string_view> to_domain_text(PyObject* object, PyRef& holder) {
    if (!PyUnicode_Check(object)) {
        set_type_error(not_an_instance_message(object, "str"));
        return std::nullopt;
    }
    return utf8_of(object, holder);
}

std::optional<std::uint64_t> to_depth(PyObject* object) {
    PyRef index;
    PyObject* number = object;
    if (!PyLong_Check(object)) {
        index = PyRef(PyNumber_Index(object));
        if (!index) return std::nullopt;
        number = index.get();
    }
    const unsigned long long depth = PyLong_AsUnsignedLongLong(number);
    if (depth == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
    return static_cast<std::uint64_t>(depth);
}

std::optional<bool> to_flag(PyObject* object, bool default_value) {
    if (object == nullptr) return default_value;
    if (Py_TYPE(object) == &PyBool_Type) return object == Py_True;
    if (is_numpy_bool(object)) return numpy_truth(object);
    set_type_error(not_an_instance_message(object, "bool"));
    return std::nullopt;
}

void add_argument_note(std::string_view parameter_name) {
    FetchedError error = fetch_error();
    error.normalize();

    std::string note = "while processing '";
    note.append(parameter_name).append("'");
    if (PyRef add_note{PyObject_GetAttr(error.value.get(), attribute_name(AttributeName::add_note))}) {
        PyRef arguments = checked(PyTuple_New(1));
        PyTuple_SetItem(arguments.get(), 0, make_str(note).release());
        if (!PyRef(PyObject_CallObject(add_note.get(), arguments.get()))) discard_error();
    } else {
        discard_error();  // no add_note before Python 3.11
    }
    error.restore();
}

std::optional<QueryArguments> bind_query(const ParameterSpec& spec, PyObject* const* args,
                                         Py_ssize_t positional_count, PyObject* keyword_names) {
    ArgumentSlots slots{};
    if (!bind_arguments(spec, args, positional_count, keyword_names, slots)) return std::nullopt;

    QueryArguments query;
    const auto domain = to_domain_text(slots[0], query.domain_holder);
    if (!domain) {
        add_argument_note(spec.positional_names[0]);
        return std::nullopt;
    }
    query.domain = *domain;
    const std::size_t positional = spec.positional_names.size();
    if (positional == 2) {
        const auto depth = to_depth(slots[1]);
        if (!depth) {
            add_argument_note(spec.positional_names[1]);
            return std::nullopt;
        }
        query.depth = *depth;
    }
    std::array<bool*, 3> flags{&query.options.accept_unknown, &query.options.icann_only,
                               &query.options.keep_case};
    for (std::size_t i = 0; i < spec.keyword_only.size(); ++i) {
        const KeywordParameter& parameter = spec.keyword_only[i];
        const auto flag = to_flag(slots[positional + i], parameter.default_value);
        if (!flag) {
            add_argument_note(parameter.name);
            return std::nullopt;
        }
        *flags[i] = *flag;
    }
    return query;
}

PyRef parts_result(const PrivateParts& parts) {
    PyRef tuple = checked(PyTuple_New(static_cast<Py_ssize_t>(parts.size())));
    Py_ssize_t position = 0;
    parts.for_each([&](std::string_view part) {
        if (PyTuple_SetItem(tuple.get(), position++, make_str(part).release()) != 0) {
            null_object_fault();
        }
    });
    return tuple;
}

}  // namespace pslookup::python
