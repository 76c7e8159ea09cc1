// The entry points that answer lines of text: the column face's lines, and the
// command-line tool's lines in its own output format.
#pragma once

#include <Python.h>

namespace pslookup::python::column_module {

// answer_lines(question, ..., threads, data) -> bytes
PyObject* answer_lines(PyObject*, PyObject* const* args, Py_ssize_t count);

// answer_command_lines(question, ..., threads, data, json, out, hosts)
//     -> (written, consumed, needed, stop_end)
PyObject* answer_command_lines(PyObject*, PyObject* const* args, Py_ssize_t count);

// command_hosts() -> a capsule that holds a URL host reader for
// answer_command_lines, kept by the caller from call to call
PyObject* command_hosts(PyObject*, PyObject*);

}  // namespace pslookup::python::column_module
