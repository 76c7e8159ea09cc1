// The call floor: an extension module `_floor` with the six functions of
// pslookup._lookup, same names, same calling convention (fast call with keyword
// names, made by PyCMethod_New in the execution step), same parameters, same
// result types, but no lookup.  Each function
//   - checks the positional count (1, or 2 for subdomain) and that `domain` is a
//     str, raising TypeError otherwise; keyword arguments are accepted unread;
//   - reads the domain's UTF-8 text in place (PyUnicode_AsUTF8AndSize), as the
//     real binding does;
//   - returns a result of the real function's type: the text functions a new str
//     made from the whole UTF-8 text (the way the module makes its answers,
//     src/result_text.hpp), the predicates True, privateparts a new 1-tuple
//     holding such a str.
// Besides them, each taking one str and doing nothing else, for measuring one
// step of a call at a time:
//   str_by_utf8      a new str of the text made by PyUnicode_FromStringAndSize
//   str_by_new       the same made by PyUnicode_New and filled in place
//   read_utf8        reads the text with PyUnicode_AsUTF8AndSize, returns True
//   read_ascii_data  reads an ASCII str's characters in place (PyUnicode_DATA),
//                    any other str with PyUnicode_AsUTF8AndSize, returns True
//   just_true        returns True without reading the text
// Built only by tools/bench.sh, once per interpreter; never installed.
#include <Python.h>

#include <string_view>

#include "result_text.hpp"

using pslookup::python::new_result_str;
using pslookup::python::str_from_new;
using pslookup::python::str_from_utf8;

namespace {

// The domain's UTF-8 text, or null with an exception set.
const char* domain_text(PyObject* const* args, Py_ssize_t positional_count, Py_ssize_t expected,
                        Py_ssize_t* size) {
    if (positional_count != expected || !PyUnicode_Check(args[0])) {
        PyErr_SetString(PyExc_TypeError, "_floor: bad arguments");
        return nullptr;
    }
    return PyUnicode_AsUTF8AndSize(args[0], size);
}

template <PyObject* (*Make)(std::string_view) = new_result_str>
PyObject* text(PyObject* const* args, Py_ssize_t positional_count, Py_ssize_t expected) {
    Py_ssize_t size = 0;
    const char* data = domain_text(args, positional_count, expected, &size);
    if (data == nullptr) return nullptr;
    return Make(std::string_view(data, static_cast<std::size_t>(size)));
}

PyObject* text_entry(PyObject*, PyObject* const* args, Py_ssize_t positional_count, PyObject*) {
    return text(args, positional_count, 1);
}

PyObject* depth_text_entry(PyObject*, PyObject* const* args, Py_ssize_t positional_count,
                           PyObject*) {
    return text(args, positional_count, 2);
}

PyObject* predicate_entry(PyObject*, PyObject* const* args, Py_ssize_t positional_count,
                          PyObject*) {
    Py_ssize_t size = 0;
    if (domain_text(args, positional_count, 1, &size) == nullptr) return nullptr;
    Py_INCREF(Py_True);
    return Py_True;
}

PyObject* parts_entry(PyObject*, PyObject* const* args, Py_ssize_t positional_count, PyObject*) {
    PyObject* part = text(args, positional_count, 1);
    if (part == nullptr) return nullptr;
    PyObject* tuple = PyTuple_New(1);
    if (tuple == nullptr) {
        Py_DECREF(part);
        return nullptr;
    }
    PyTuple_SetItem(tuple, 0, part);
    return tuple;
}

template <PyObject* (*Make)(std::string_view)>
PyObject* str_entry(PyObject*, PyObject* const* args, Py_ssize_t positional_count, PyObject*) {
    return text<Make>(args, positional_count, 1);
}

PyObject* read_ascii_data_entry(PyObject*, PyObject* const* args, Py_ssize_t positional_count,
                                PyObject*) {
    if (positional_count != 1 || !PyUnicode_Check(args[0])) {
        PyErr_SetString(PyExc_TypeError, "_floor: bad arguments");
        return nullptr;
    }
    Py_ssize_t size = 0;
    if (PyUnicode_CheckExact(args[0]) && PyUnicode_IS_ASCII(args[0])) {
        size = PyUnicode_GET_LENGTH(args[0]);
        if (size < 0 || PyUnicode_DATA(args[0]) == nullptr) return nullptr;
    } else if (PyUnicode_AsUTF8AndSize(args[0], &size) == nullptr) {
        return nullptr;
    }
    Py_INCREF(Py_True);
    return Py_True;
}

PyObject* just_true_entry(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
    Py_INCREF(Py_True);
    return Py_True;
}

using FastCallWithKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

PyCFunction as_method(FastCallWithKeywords entry) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

constexpr int METHOD_FLAGS = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

PyMethodDef method_table[] = {
    {"publicsuffix", as_method(text_entry), METHOD_FLAGS, nullptr},
    {"privatesuffix", as_method(text_entry), METHOD_FLAGS, nullptr},
    {"is_public", as_method(predicate_entry), METHOD_FLAGS, nullptr},
    {"is_private", as_method(predicate_entry), METHOD_FLAGS, nullptr},
    {"privateparts", as_method(parts_entry), METHOD_FLAGS, nullptr},
    {"subdomain", as_method(depth_text_entry), METHOD_FLAGS, nullptr},
    {"str_by_utf8", as_method(str_entry<str_from_utf8>), METHOD_FLAGS, nullptr},
    {"str_by_new", as_method(str_entry<str_from_new>), METHOD_FLAGS, nullptr},
    {"read_utf8", as_method(predicate_entry), METHOD_FLAGS, nullptr},
    {"read_ascii_data", as_method(read_ascii_data_entry), METHOD_FLAGS, nullptr},
    {"just_true", as_method(just_true_entry), METHOD_FLAGS, nullptr},
};

int module_exec(PyObject* module) {
    PyObject* name = PyObject_GetAttrString(module, "__name__");
    if (name == nullptr) return -1;
    for (PyMethodDef& entry : method_table) {
        PyObject* function = PyCMethod_New(&entry, module, name, nullptr);
        if (function == nullptr || PyModule_AddObject(module, entry.ml_name, function) != 0) {
            Py_XDECREF(function);
            Py_DECREF(name);
            return -1;
        }
    }
    Py_DECREF(name);
    return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_floor", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__floor(void) { return PyModuleDef_Init(&module_definition); }
