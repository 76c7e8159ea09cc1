// The _parts extension module: nameparts, every part of a name from one lookup,
// and its result type NameParts.  It shares the lookup core, the argument binding
// and the call guard with _lookup, whose own attributes stay as they are.
#include <Python.h>

#include <structmember.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "binding.hpp"
#include "call_guard.hpp"
#include "module_definition.hpp"
#include "name_parts_object.hpp"
#include "operations.hpp"
#include "py_ref.hpp"
#include "query_functions.hpp"

namespace pslookup::python {
namespace {

// In the order of NamePartsObject::fields: name_parts_new indexes its arguments with the same i
// for both, and the keyword list and __match_args__ take their order from here. The member table
// spells the names again, so a change has to be made in both.
constexpr std::array<const char*, 4> FIELD_NAMES{"publicsuffix", "privatesuffix", "prefix",
                                                 "section"};

// The byte offset of fields[index] from the start of the object. With 8-byte pointers, index 2
// lies 16 bytes past the start of the array.
template <std::size_t index>
constexpr Py_ssize_t field_offset() {
    return static_cast<Py_ssize_t>(offsetof(NamePartsObject, fields) + index * sizeof(PyObject*));
}

PyMemberDef name_parts_members[] = {
    {"publicsuffix", T_OBJECT_EX, field_offset<0>(), READONLY,
     "The public suffix, or None (as publicsuffix() gives it)."},
    {"privatesuffix", T_OBJECT_EX, field_offset<1>(), READONLY,
     "The private suffix, or None (as privatesuffix() gives it)."},
    {"prefix", T_OBJECT_EX, field_offset<2>(), READONLY,
     "The labels left of the private suffix, with the dots between them: 'a.b' for\n"
     "a.b.example.co.uk, '' for example.co.uk; None when there is no private suffix."},
    {"section", T_OBJECT_EX, field_offset<3>(), READONLY,
     "Which rule decided the public suffix: 'icann' when the ICANN section's rules\n"
     "give it, 'private' when a PRIVATE rule gives a longer one, 'unknown' when no\n"
     "rule applies (the last label, as accept_unknown allows); None when there is no\n"
     "public suffix."},
    {nullptr, 0, 0, 0, nullptr},
};

// The objects of one module instance: the result type and the section names.
struct PartsState {
    // Owned. Null until execute makes it, since the interpreter hands out module state zeroed; a
    // failed execute can therefore still be cleared.
    PyObject* name_parts_type;
    SectionNames section_names;  // owned

    // Passes each pointer by reference so that the clear function can null it in place. An owned
    // object added to the state must be visited here as well, or the collector won't see it and
    // clearing will leak it.
    template <class Visit>
    void for_each_object(Visit&& visit) {
        visit(name_parts_type);
        for (PyObject*& name : section_names) visit(name);
    }
};

PartsState& state_of(PyObject* module) { return module_state<PartsState>(module); }

void name_parts_dealloc(PyObject* self) {
    // Read before tp_free, because the type is still needed once self's memory is gone.
    PyTypeObject* type = Py_TYPE(self);
    for (PyObject*& field : as_name_parts(self)->fields) Py_CLEAR(field);
    type->tp_free(self);
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

// The four fields as a new tuple.
PyObject* fields_tuple(PyObject* self) {
    // PyTuple_Pack takes its own references, so the record keeps its fields. Null with an
    // exception set when memory runs out, which each caller passes on.
    const auto& fields = as_name_parts(self)->fields;
    return PyTuple_Pack(4, fields[0], fields[1], fields[2], fields[3]);
}

PyObject* name_parts_repr(PyObject* self) {
    const auto& fields = as_name_parts(self)->fields;
    // %R gives each field's repr, so text is quoted and None is not: prefix='' and prefix=None
    // stay distinct.
    return PyUnicode_FromFormat("NameParts(publicsuffix=%R, privatesuffix=%R, prefix=%R, section=%R)",
                                fields[0], fields[1], fields[2], fields[3]);
}

// Hashing the same tuple that comparison uses keeps equal records at equal hashes. -1 signals an
// error with an exception set.
Py_hash_t name_parts_hash(PyObject* self) {
    PyRef tuple{fields_tuple(self)};
    return tuple ? PyObject_Hash(tuple.get()) : -1;
}

PyObject* name_parts_richcompare(PyObject* self, PyObject* other, int operation) {
    // NotImplemented leaves the decision to the interpreter: record < record ends in a TypeError,
    // and comparing with a plain tuple of the same values is unequal.
    if (Py_TYPE(other) != Py_TYPE(self) || (operation != Py_EQ && operation != Py_NE)) {
        return new_ref(Py_NotImplemented).release();
    }
    PyRef mine{fields_tuple(self)};
    PyRef theirs{fields_tuple(other)};
    if (!mine || !theirs) return nullptr;
    return PyObject_RichCompare(mine.get(), theirs.get(), operation);
}

// Gives (type, arguments), so unpickling calls the type with the four fields and goes through the
// checks of name_parts_new again.
PyObject* name_parts_reduce(PyObject* self, PyObject*) {
    PyRef arguments{fields_tuple(self)};
    if (!arguments) return nullptr;
    return PyTuple_Pack(2, reinterpret_cast<PyObject*>(Py_TYPE(self)), arguments.get());
}

// Every attribute is read-only, also one the record does not have: PyPy would
// otherwise give an instance a dictionary of its own.
int name_parts_setattro(PyObject* self, PyObject* name, PyObject*) {
    // The slot also serves deletion, so del record.prefix raises the same error.
    PyErr_Format(PyExc_AttributeError, "cannot set attribute %R of immutable '%s' object", name,
                 Py_TYPE(self)->tp_name);
    return -1;
}

PyMethodDef name_parts_methods[] = {
    {"__reduce__", name_parts_reduce, METH_NOARGS, "Return the state for pickling."},
    {nullptr, nullptr, 0, nullptr},
};

// NameParts(publicsuffix, privatesuffix, prefix, section), as pickling remakes
// one: each text a str or None, the section one of the three names or None.
PyObject* name_parts_new(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    static const char* keyword_names[] = {FIELD_NAMES[0], FIELD_NAMES[1], FIELD_NAMES[2],
                                          FIELD_NAMES[3], nullptr};
    // Borrowed from the call's arguments; references are taken only after every check has passed,
    // so the early returns have nothing to release.
    std::array<PyObject*, 4> given{};
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "OOOO:NameParts",
                                     const_cast<char**>(keyword_names), &given[0], &given[1],
                                     &given[2], &given[3])) {
        return nullptr;
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        // Exact str only: an instance of a subclass could carry attributes that lead back to the
        // record, a cycle the collector could not find through this type.
        if (given[i] != Py_None && !PyUnicode_CheckExact(given[i])) {
            PyErr_Format(PyExc_TypeError, "NameParts() argument '%s' must be str or None, not %s",
                         FIELD_NAMES[i], Py_TYPE(given[i])->tp_name);
            return nullptr;
        }
    }
    if (given[3] != Py_None) {
        Py_ssize_t size = 0;
        // The buffer belongs to the str and lives as long as it does. Null for text that has no
        // UTF-8 form, such as a lone surrogate. Comparing with the size means 'icann\0', six
        // bytes, does not pass as 'icann'.
        const char* text = PyUnicode_AsUTF8AndSize(given[3], &size);
        if (text == nullptr) return nullptr;
        const std::string_view section(text, static_cast<std::size_t>(size));
        bool known = false;
        for (const RuleSection deciding : DECIDING_SECTIONS) known = known || section == section_name(deciding);
        if (!known) {
            PyErr_SetString(PyExc_ValueError,
                            "NameParts() argument 'section' must be 'icann', 'private', 'unknown' or None");
            return nullptr;
        }
    }
    std::array<PyRef, 4> fields;
    for (std::size_t i = 0; i < given.size(); ++i) fields[i] = new_ref(given[i]);
    return new_name_parts(type, fields).release();
}

// The "--" line after the signature lets CPython split the docstring into __text_signature__ and
// __doc__.
PyType_Slot name_parts_slots[] = {
    {Py_tp_doc, const_cast<char*>(
        "NameParts(publicsuffix, privatesuffix, prefix, section)\n"
        "--\n"
        "\n"
        "Every part of a name, as nameparts() answers: an immutable record compared\n"
        "and hashed by value.")},
    {Py_tp_new, reinterpret_cast<void*>(name_parts_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(name_parts_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(name_parts_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(name_parts_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(name_parts_richcompare)},
    {Py_tp_setattro, reinterpret_cast<void*>(name_parts_setattro)},
    {Py_tp_members, name_parts_members},
    {Py_tp_methods, name_parts_methods},
    {0, nullptr},
};

// The part before the dot becomes __module__, where pickle looks the class up, so pslookup must
// offer NameParts. Without Py_TPFLAGS_BASETYPE the type can't be subclassed, which lets the
// comparison test for the exact type.
PyType_Spec name_parts_spec = {
    "pslookup.NameParts",
    static_cast<int>(sizeof(NamePartsObject)),
    0,
    Py_TPFLAGS_DEFAULT,
    name_parts_slots,
};

PyObject* nameparts_entry(PyObject* module, PyObject* const* args, Py_ssize_t positional_count,
                          PyObject* keyword_names) {
    return answer_query<NAMEPARTS>(args, positional_count, keyword_names, [&](const QueryArguments& query) {
        const PartsState& state = state_of(module);
        return nameparts(query.domain, query.options,
                         [&](const NamePartsView& view) { return name_parts_result(state, view); });
    });
}

PyMethodDef method_table[] = {
    {NAMEPARTS.function_name.data(),
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(nameparts_entry)),
     METH_FASTCALL | METH_KEYWORDS, DOCSTRING<NAMEPARTS, NAMEPARTS_SUMMARY>.data()},
    {nullptr, nullptr, 0, nullptr},
};

// The order matters: __match_args__ is set while the type still accepts attributes, then the type
// is frozen, and the module gets NameParts last. After a failure, whatever was made stays in the
// state for the module's clear to release.
bool execute(PyObject* module) {
    PartsState& state = state_of(module);
    state.name_parts_type = PyType_FromSpec(&name_parts_spec);
    if (state.name_parts_type == nullptr) return false;
    // Lets a match statement take the fields by position, as in case NameParts(suffix, private,
    // prefix, section).
    PyRef match_arguments{Py_BuildValue("(ssss)", FIELD_NAMES[0], FIELD_NAMES[1],
                                        FIELD_NAMES[2], FIELD_NAMES[3])};
    if (!match_arguments ||
        PyObject_SetAttrString(state.name_parts_type, "__match_args__", match_arguments.get()) != 0) {
        return false;
    }
#if !defined(PYPY_VERSION) && PY_VERSION_HEX >= 0x030A0000
    // Made, the class is frozen too.
    reinterpret_cast<PyTypeObject*>(state.name_parts_type)->tp_flags |= Py_TPFLAGS_IMMUTABLETYPE;
    // The flags were changed directly, so the interpreter has to be told to drop what it cached
    // about the type.
    PyType_Modified(reinterpret_cast<PyTypeObject*>(state.name_parts_type));
#endif
    if (!make_section_names(state.section_names)) return false;
    // The module attribute takes its own reference; the state keeps the one from PyType_FromSpec,
    // so rebinding the attribute leaves nameparts working.
    return PyObject_SetAttrString(module, "NameParts", state.name_parts_type) == 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(execute_module_in_guard<execute>)},
    {0, nullptr},
};

// A non-zero m_size gives each module instance its own PartsState. Free runs the clear again,
// harmless after an earlier one because Py_CLEAR leaves nulls.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_parts",
    "Every part of a name from one lookup: nameparts() and its result type NameParts.",
    sizeof(PartsState),
    method_table,
    module_slots,
    traverse_module_state<PartsState>,
    clear_module_state<PartsState>,
    free_module_state<PartsState>,
};

}  // namespace
}  // namespace pslookup::python

// Returns only the definition; the import machinery then creates the module, with its state and
// methods, and runs the Py_mod_exec slot.
PyMODINIT_FUNC PyInit__parts(void) {
    return PyModuleDef_Init(&pslookup::python::module_definition);
}
