// The layout of a NameParts record: _parts defines the type and makes one record
// per call, _columns fills a list of them from a column of answers.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "operations.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"
#include "result_text.hpp"

namespace pslookup::python {

// A frozen record of four fields, without a __dict__, compared and hashed by
// value.  Its fields hold only exact str objects, None and the section names, so
// no instance can be part of a reference cycle, and the type needs no part in the
// cycle collector: an answer costs one small block.
struct NamePartsObject {
    PyObject_HEAD
    std::array<PyObject*, 4> fields;  // all owned, never null
};

inline NamePartsObject* as_name_parts(PyObject* object) { return reinterpret_cast<NamePartsObject*>(object); }

// A new NameParts of `type` taking over the four `fields`; null with an
// exception set when there is no memory.
inline PyRef new_name_parts(PyTypeObject* type, std::array<PyRef, 4>& fields) {
    PyRef object{reinterpret_cast<PyObject*>(PyObject_New(NamePartsObject, type))};
    if (!object) return {};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        as_name_parts(object.get())->fields[i] = fields[i].release();
    }
    return object;
}

// The section names that NameParts holds, interned, in the order of
// DECIDING_SECTIONS ('icann', 'private', 'unknown'): one set per module state,
// each name owned by it.
using SectionNames = std::array<PyObject*, std::size(DECIDING_SECTIONS)>;

// Makes the interned section names into `names`; false with an exception set
// when one cannot be made (those made stay in `names`, for the module's clear).
inline bool make_section_names(SectionNames& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = section_name(DECIDING_SECTIONS[i]);
        names[i] = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
        if (names[i] == nullptr) return false;
        PyUnicode_InternInPlace(&names[i]);
    }
    return true;
}

// Internal to each module that includes it, as its own functions would be.
namespace {

// The section's name as NameParts holds it, or None: one of the `section_names`
// ('icann', 'private', 'unknown') of `holder`, the module's state or an object
// that keeps its own references.
template <class Holder>
PyRef section_result(const Holder& holder, RuleSection section) {
    switch (section) {
    case RuleSection::icann: return new_ref(holder.section_names[0]);
    case RuleSection::private_section: return new_ref(holder.section_names[1]);
    case RuleSection::unknown: return new_ref(holder.section_names[2]);
    case RuleSection::none: break;
    }
    return new_ref(Py_None);
}

// An answer's str, made with PyUnicode_New on every interpreter: an ASCII answer,
// the common case, is then one copy of its bytes, where decoding it as UTF-8 costs
// CPython about three times as many instructions (bench/parts_bench.py counts
// them); a NameParts holds up to three.
template <class Text>
PyRef optional_text(const std::optional<Text>& text) {
    return text ? object_or_fault(str_from_new(*text)) : new_ref(Py_None);
}

// A new NameParts holding the answer of `view`, of `holder`'s name_parts_type.
template <class Holder>
PyRef name_parts_result(const Holder& holder, const NamePartsView& view) {
    std::array<PyRef, 4> fields{optional_text(view.public_suffix), optional_text(view.private_suffix),
                                optional_text(view.prefix), section_result(holder, view.section)};
    return object_or_fault(
        new_name_parts(reinterpret_cast<PyTypeObject*>(holder.name_parts_type), fields).release());
}

}  // namespace
}  // namespace pslookup::python
