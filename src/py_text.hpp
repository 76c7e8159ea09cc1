// Texts of interpreter objects: the UTF-8 of a str, and str() of any object for
// messages.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

#include "py_ref.hpp"

namespace pslookup::python {

// UTF-8 text of a str (or subclass), or nothing with the interpreter's exception
// pending.  The view lives as long as the str, or as `holder` where it holds an
// encoded copy: on PyPy the size that PyUnicode_AsUTF8AndSize reports for a str
// subclass is taken from the subclass's own __len__, which may lie (a larger one
// reads past the text), so a subclass is encoded instead.
std::optional<std::string_view> utf8_of(PyObject* text, PyRef& holder);

// str() of `object` as UTF-8, for messages: a character without a UTF-8 form (a
// lone surrogate) shows as U+FFFD, one per maximal ill-formed part of its bytes,
// as the interpreter's decoder replaces them.  Nothing, with the exception of
// str() pending, when str() fails.
std::optional<std::string> object_text(PyObject* object);

}  // namespace pslookup::python
