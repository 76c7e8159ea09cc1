// The layout of a NameParts record: _parts defines the type and makes one record
// per call, _columns fills a list of them from a column of answers.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "py_ref.hpp"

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

}  // namespace pslookup::python
