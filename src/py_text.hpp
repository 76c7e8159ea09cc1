// Texts of interpreter objects: the UTF-8 of a str, and str() of any object for
// messages.
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "py_ref.hpp"

namespace pslookup::python {

#if defined(PYPY_VERSION)
// utf8_of for a str subclass on PyPy: an encoded copy, held by `holder`.
std::optional<std::string_view> encoded_utf8_of(PyObject* text, PyRef& holder);
#endif

// UTF-8 text of a str (or subclass), or nothing with the interpreter's exception
// pending.  The view lives as long as the str, or as `holder` where it holds an
// encoded copy: on PyPy the size that PyUnicode_AsUTF8AndSize reports for a str
// subclass is taken from the subclass's own __len__, which may lie (a larger one
// reads past the text), so a subclass is encoded instead.  Inline: every call of
// the module reads its domain this way.
inline std::optional<std::string_view> utf8_of(PyObject* text, [[maybe_unused]] PyRef& holder) {
#if defined(PYPY_VERSION)
    if (!PyUnicode_CheckExact(text)) return encoded_utf8_of(text, holder);
#else
    // An ASCII str is its own UTF-8 text.
    if (PyUnicode_IS_COMPACT_ASCII(text)) {
        return std::string_view(static_cast<const char*>(PyUnicode_DATA(text)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)));
    }
#endif
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

// str() of `object` as UTF-8, for messages: a character without a UTF-8 form (a
// lone surrogate) shows as U+FFFD, one per maximal ill-formed part of its bytes,
// as the interpreter's decoder replaces them.  Nothing, with the exception of
// str() pending, when str() fails.
std::optional<std::string> object_text(PyObject* object);

}  // namespace pslookup::python
