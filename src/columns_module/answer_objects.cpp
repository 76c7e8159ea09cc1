#include "answer_objects.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding.hpp"
#include "call_guard.hpp"
#include "column_call.hpp"
#include "column_lookup.hpp"
#include "name_parts_object.hpp"
#include "py_ref.hpp"
#include "py_text.hpp"
#include "result_text.hpp"
#include "url_host.hpp"

namespace pslookup::python::column_module {

using columns::AnswerChunk;
using columns::AnswerKind;
using columns::AnswerType;
using columns::ColumnError;

namespace {

// A new (host, is_address) pair.  Its parts go straight into the tuple: a column
// has more rows than a call holds references it let go of.
PyRef new_host_pair(std::string_view text, bool is_address) {
    PyRef pair = object_or_fault(PyTuple_New(2));
    PyTuple_SET_ITEM(pair.get(), 0, object_or_fault(new_result_str(text)).release());
    PyTuple_SET_ITEM(pair.get(), 1, new_ref(is_address ? Py_True : Py_False).release());
    return pair;
}

}  // namespace

PyObject* url_host(PyObject*, PyObject* text) {
    return call_guard([&]() -> PyRef {
        if (!PyUnicode_Check(text)) {
            set_type_error(std::string("urlhost() argument must be str, not ") + Py_TYPE(text)->tp_name);
            return {};
        }
        PyRef holder;
        const auto url = utf8_of(text, holder);
        if (!url) {
            // A str with a lone surrogate has no UTF-8 form, and so no host.
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return {};
            PyErr_Clear();
            return new_ref(Py_None);
        }
        // A reader of its own: one kept a thread would need glibc 2.18's
        // destructor registration for thread-local objects (manylinux_2_17).
        columns::UrlHostReader reader;
        const std::optional<columns::UrlHost> host = reader.read(*url);
        if (!host) return new_ref(Py_None);
        return new_host_pair(host->text, host->is_address);
    });
}

namespace {

// The UTF-8 text of a str element of `items` (a tuple that holds it for the
// call), or unreadable for one that has none.  On PyPy a subclass is encoded into
// a copy that the list `holders` keeps, as the per-name functions do.  A row's
// references are dropped here rather than let go to the call (a column has
// millions of rows): the tuple and the list still hold the objects.
std::optional<columns::NameSlot> read_name(PyObject* item, PyObject* holders) {
    using State = columns::NameSlot::State;
    if (item == Py_None) return columns::NameSlot{{}, State::null};
    if (PyUnicode_Check(item)) {
        PyRef holder;
        const auto text = utf8_of(item, holder);
        if (holder) {  // on PyPy, the encoded copy of a subclass
            if (PyList_Append(holders, holder.get()) != 0) return std::nullopt;
            drop_still_held(holder.release());
        }
        if (!text) {
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::nullopt;
            PyErr_Clear();
            return columns::NameSlot{{}, State::unreadable};
        }
        return columns::NameSlot{*text, State::name};
    }
    if (PyFloat_CheckExact(item) && std::isnan(PyFloat_AS_DOUBLE(item))) {
        return columns::NameSlot{{}, State::null};
    }
    return std::nullopt;
}

PyRef text_object(std::string_view text) { return object_or_fault(new_result_str(text)); }

template <class Offset>
std::string_view text_at(const columns::Buffer& offsets, const columns::Buffer& data, std::int64_t index) {
    const auto* at = reinterpret_cast<const Offset*>(offsets.data());
    const char* bytes = data.data();
    return {bytes + at[index], static_cast<std::size_t>(at[index + 1] - at[index])};
}

bool valid_row(const AnswerChunk& chunk, std::int64_t row) {
    return (static_cast<unsigned char>(chunk.validity.data()[row >> 3]) >> (row & 7)) & 1U;
}

// The NameParts type of pslookup._parts, checked to have the size of the record
// that name_parts_object.hpp lays out (PyPy names a type made by PyType_FromSpec
// after the last dotted part of its full name only, so the name is not compared).
PyTypeObject* name_parts_type() {
    PyRef module = object_or_fault(PyImport_ImportModule("pslookup._parts"));
    PyRef type = object_or_fault(PyObject_GetAttrString(module.get(), "NameParts"));
    if (!PyType_Check(type.get()) ||
        reinterpret_cast<PyTypeObject*>(type.get())->tp_basicsize != sizeof(NamePartsObject)) {
        raise_internal_fault("pslookup._parts.NameParts is not the NameParts record type");
    }
    // The module holds the type for as long as the process runs.
    return reinterpret_cast<PyTypeObject*>(type.get());
}

// The NameParts records of a wide name_parts column: the texts as str or None,
// the section as one of three str objects shared by every record.
PyRef name_parts_objects(const AnswerChunk& chunk) {
    PyTypeObject* type = name_parts_type();
    std::array<PyRef, std::size(DECIDING_SECTIONS)> sections;
    for (std::size_t i = 0; i < sections.size(); ++i) sections[i] = text_object(section_name(DECIDING_SECTIONS[i]));
    const auto section_object = [&](std::string_view name) -> PyRef {
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (name == section_name(DECIDING_SECTIONS[i])) return new_ref(sections[i].get());
        }
        raise_internal_fault("an unknown section name in a nameparts column");
    };
    PyRef list = object_or_fault(PyList_New(static_cast<Py_ssize_t>(chunk.length)));
    for (std::int64_t row = 0; row < chunk.length; ++row) {
        PyRef answer;
        if (!valid_row(chunk, row)) {
            answer = new_ref(Py_None);
        } else {
            std::array<PyRef, 4> fields;
            for (std::size_t field = 0; field < fields.size(); ++field) {
                const AnswerChunk& column = chunk.fields[field];
                if (!valid_row(column, row)) {
                    fields[field] = new_ref(Py_None);
                } else if (field == 3) {
                    fields[field] = section_object(text_at<std::int64_t>(column.values, column.data, row));
                } else {
                    // As pslookup.nameparts makes its texts: an ASCII answer is one copy.
                    fields[field] = object_or_fault(str_from_new(text_at<std::int64_t>(column.values, column.data, row)));
                }
            }
            answer = object_or_fault(new_name_parts(type, fields).release());
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(row), answer.release());
    }
    return list;
}

// The (host, is_address) pairs of a wide host column, or None; pslookup.columns
// makes them Host tuples.
PyRef host_objects(const AnswerChunk& chunk) {
    PyRef list = object_or_fault(PyList_New(static_cast<Py_ssize_t>(chunk.length)));
    const AnswerChunk& text = chunk.fields[0];
    const AnswerChunk& is_address = chunk.fields[1];
    for (std::int64_t row = 0; row < chunk.length; ++row) {
        PyRef answer;
        if (!valid_row(chunk, row)) {
            answer = new_ref(Py_None);
        } else {
            const bool address = (static_cast<unsigned char>(is_address.values.data()[row >> 3]) >> (row & 7)) & 1U;
            answer = new_host_pair(text_at<std::int64_t>(text.values, text.data, row), address);
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(row), answer.release());
    }
    return list;
}

// The answer objects of a wide column: str, bool, tuple of str, NameParts, a
// (host, is_address) pair, or None.
PyRef answer_objects(const AnswerChunk& chunk) {
    if (chunk.type.kind == AnswerKind::name_parts) return name_parts_objects(chunk);
    if (chunk.type.kind == AnswerKind::host) return host_objects(chunk);
    PyRef list = object_or_fault(PyList_New(static_cast<Py_ssize_t>(chunk.length)));
    for (std::int64_t row = 0; row < chunk.length; ++row) {
        PyRef answer;
        if (!valid_row(chunk, row)) {
            answer = new_ref(Py_None);
        } else if (chunk.type.kind == AnswerKind::text) {
            answer = text_object(text_at<std::int64_t>(chunk.values, chunk.data, row));
        } else if (chunk.type.kind == AnswerKind::boolean) {
            answer = bool_result((static_cast<unsigned char>(chunk.values.data()[row >> 3]) >> (row & 7)) & 1U);
        } else {
            const auto* list_offsets = reinterpret_cast<const std::int64_t*>(chunk.values.data());
            const std::int64_t first = list_offsets[row];
            answer = object_or_fault(PyTuple_New(static_cast<Py_ssize_t>(list_offsets[row + 1] - first)));
            for (std::int64_t part = first; part < list_offsets[row + 1]; ++part) {
                PyTuple_SET_ITEM(answer.get(), static_cast<Py_ssize_t>(part - first),
                                 text_object(text_at<std::int64_t>(chunk.part_offsets, chunk.part_data, part))
                                     .release());
            }
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(row), answer.release());
    }
    return list;
}

}  // namespace

PyObject* answer_names(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_names", args, count, 1);
        if (!call) return {};
        PyObject* given = args[QUERY_ARGUMENTS];
        if (PyUnicode_Check(given) || PyBytes_Check(given) || PyByteArray_Check(given)) {
            set_type_error(not_an_instance_message(given, "sequence of str"));
            return {};
        }
        // A tuple of its own: no other thread can drop an element while the lock
        // is released.
        PyRef items{PySequence_Tuple(given)};
        if (!items) return {};
        const Py_ssize_t length = PyTuple_GET_SIZE(items.get());
        std::vector<columns::NameSlot> names;
        names.reserve(static_cast<std::size_t>(length));
        PyRef holders = object_or_fault(PyList_New(0));
        for (Py_ssize_t index = 0; index < length; ++index) {
            PyObject* item = PyTuple_GET_ITEM(items.get(), index);
            const auto name = read_name(item, holders.get());
            if (!name) {
                if (PyErr_Occurred()) return {};
                std::string message(column_noun(*call));
                message.append("[").append(std::to_string(index)).append("] must be a str or None, not '");
                message.append(Py_TYPE(item)->tp_name).append("'");
                set_type_error(message);
                return {};
            }
            names.push_back(*name);
        }
        return reporting_column_errors(*call, [&]() -> PyRef {
            AnswerChunk chunk;
            without_interpreter_lock([&] { chunk = columns::answer_names(call->query, names, call->threads); });
            return answer_objects(chunk);
        });
    });
}

}  // namespace pslookup::python::column_module
