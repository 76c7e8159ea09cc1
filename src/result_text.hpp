// Result strings: a new str of exact type from the UTF-8 text of an answer, made
// the way that costs least.
//
// PyUnicode_FromStringAndSize decodes and checks the text; on PyPy it goes the
// long way through the interpreter's own decoder and makes a C-level copy on
// top.  A str made with PyUnicode_New at the text's largest code point, with the
// characters written straight into its storage, is the same value and type for
// less than half the cost there (bench/floor measures both ways; BENCHMARKS.md
// has the figures).  On CPython the two cost about the same for a text that
// starts on a word boundary, as a str's own storage does; an answer starts
// wherever its label does, and CPython's ASCII decoder takes such a text a byte
// at a time, so there too the copy is cheaper (privatesuffix over the benchmark
// corpus: about 100 instructions less per call, callgrind).  The answer texts
// are valid UTF-8 (whole labels of a valid text); anything else goes to
// PyUnicode_FromStringAndSize, which fails on it as it should.
//
// Header-only, so that the call floor of bench/floor makes its strings the same
// way as the module.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ascii_pass.hpp"
#include "utf8.hpp"

namespace pslookup::python {

namespace result_text_detail {

// The number of characters and the largest code point of a UTF-8 text, or
// well_formed false where it is not well-formed UTF-8.
struct Utf8Summary {
    Py_ssize_t length = 0;
    Py_UCS4 largest = 0;
    bool well_formed = true;
};

inline Utf8Summary summarize_utf8(std::string_view text) noexcept {
    Utf8Summary summary;
    for (std::size_t position = 0; position < text.size();) {
        const pslookup::utf8::Decoded found = pslookup::utf8::decode(text, position);
        if (!found.well_formed) {
            summary.well_formed = false;
            return summary;
        }
        if (found.code_point > summary.largest) summary.largest = found.code_point;
        ++summary.length;
        position += found.length;
    }
    return summary;
}

}  // namespace result_text_detail

// A new str of `ascii`, text known to be ASCII: PyUnicode_New and one copy of
// the bytes.  Null with the interpreter's exception pending when the interpreter
// cannot make it.
inline PyObject* str_from_ascii(std::string_view ascii) {
    const auto length = static_cast<Py_ssize_t>(ascii.size());
    PyObject* text = PyUnicode_New(length, 127);
    if (text != nullptr && length != 0) std::memcpy(PyUnicode_DATA(text), ascii.data(), ascii.size());
    return text;
}

// A new str from `utf8` made with PyUnicode_New and filled in place: for ASCII
// text one copy of the bytes, otherwise the characters decoded once into the
// string's 1-, 2- or 4-byte form.  Null with the interpreter's exception pending
// when the interpreter cannot make it.
inline PyObject* str_from_new(std::string_view utf8) {
    namespace detail = result_text_detail;
    if (pslookup::ascii::is_ascii(utf8)) return str_from_ascii(utf8);
    const detail::Utf8Summary summary = detail::summarize_utf8(utf8);
    if (!summary.well_formed) {
        return PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size()));
    }
    PyObject* text = PyUnicode_New(summary.length, summary.largest);
    if (text == nullptr) return nullptr;
    const int kind = PyUnicode_KIND(text);
    void* data = PyUnicode_DATA(text);
    Py_ssize_t index = 0;
    for (std::size_t position = 0; position < utf8.size(); ++index) {
        const pslookup::utf8::Decoded found = pslookup::utf8::decode(utf8, position);
        PyUnicode_WRITE(kind, data, index, found.code_point);
        position += found.length;
    }
    return text;
}

// A new str from `utf8` made with PyUnicode_FromStringAndSize.
inline PyObject* str_from_utf8(std::string_view utf8) {
    return PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size()));
}

// The answer's str, made the cheaper way.
inline PyObject* new_result_str(std::string_view utf8) { return str_from_new(utf8); }

}  // namespace pslookup::python
