// The entry points that export answer sets through the Arrow PyCapsule
// interface, without a copy: every export shares the answers' buffers.
#pragma once

#include <Python.h>

namespace pslookup::python::column_module {

// export_array(answers) -> (schema capsule, array capsule); answers of one chunk.
PyObject* export_array_capsules(PyObject*, PyObject* answers_capsule);

// export_stream(answers) -> stream capsule
PyObject* export_stream_capsule(PyObject*, PyObject* answers_capsule);

// answer_length(answers) -> (rows, chunks)
PyObject* answer_length(PyObject*, PyObject* answers_capsule);

}  // namespace pslookup::python::column_module
