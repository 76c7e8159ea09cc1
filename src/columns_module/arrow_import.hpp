// The entry points that answer Arrow columns given through the Arrow PyCapsule
// interface: an array, or a stream of chunks.
#pragma once

#include <Python.h>

namespace pslookup::python::column_module {

// answer_arrow_array(question, url, depth, accept_unknown, icann_only, keep_case,
// threads, schema_capsule, array_capsule) -> answers
PyObject* answer_arrow_array(PyObject*, PyObject* const* args, Py_ssize_t count);

// answer_arrow_stream(question, ..., threads, stream_capsule) -> answers
PyObject* answer_arrow_stream(PyObject*, PyObject* const* args, Py_ssize_t count);

}  // namespace pslookup::python::column_module
