// The entry points that answer in Python objects: a sequence of names into a
// list of answers, and the host of one URL.
#pragma once

#include <Python.h>

namespace pslookup::python::column_module {

// url_host(text) -> (host, is_address) or None: the host of one URL, for
// pslookup.urlhost, which makes the pair a Host.
PyObject* url_host(PyObject*, PyObject* text);

// answer_names(question, ..., threads, names) -> list
PyObject* answer_names(PyObject*, PyObject* const* args, Py_ssize_t count);

}  // namespace pslookup::python::column_module
