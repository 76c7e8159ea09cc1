// The interpreter's exceptions as the module meets them: requests that must
// succeed, exceptions fetched and restored, and an InternalFault raised by Python
// code that the module called.  Helpers whose names end in "_or_fault", and those
// that say "raise", can end the call in an internal fault.
#pragma once

#include <Python.h>

#include <source_location>
#include <string>
#include <string_view>

#include "py_ref.hpp"

namespace pslookup::python {

// For interpreter requests that must succeed: writes the pending exception out as
// unraisable and ends the call in the internal fault "PyObject pointer is null".
[[noreturn]] void raise_null_object_fault(
    std::source_location where = std::source_location::current());

// The result of an interpreter request that must succeed, owned; a null result
// ends the call as raise_null_object_fault does.
inline PyRef object_or_fault(PyObject* result,
                             std::source_location where = std::source_location::current()) {
    if (result == nullptr) raise_null_object_fault(where);
    return PyRef(result);
}

// A new str from UTF-8 text that is known to be valid; must succeed.
inline PyRef make_str(std::string_view text,
                      std::source_location where = std::source_location::current()) {
    return object_or_fault(
        PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())), where);
}

// The exception fetched from the interpreter, owned until it is restored.
struct FetchedError {
    PyRef type;
    PyRef value;
    PyRef traceback;

    // Replaces a lazily recorded exception with its exception object; the
    // exception class's own code may run.
    void normalize() {
        PyObject* raw_type = type.release();
        PyObject* raw_value = value.release();
        PyObject* raw_traceback = traceback.release();
        PyErr_NormalizeException(&raw_type, &raw_value, &raw_traceback);
        type = PyRef(raw_type);
        value = PyRef(raw_value);
        traceback = PyRef(raw_traceback);
    }

    // Makes it the interpreter's current exception again; gives up ownership.
    void restore() noexcept { PyErr_Restore(type.release(), value.release(), traceback.release()); }
};

// Fetches the pending exception after a request on a caller's object failed.  An
// InternalFault raised by Python code that the module called is not passed on: it
// is printed to standard error and the call ends in a fresh internal fault.
FetchedError fetch_error_or_fault();

// Discards the pending exception, resuming an InternalFault as
// fetch_error_or_fault does.
inline void discard_error_or_fault() { fetch_error_or_fault(); }

// "{type name}: {str(value)}" of a fetched exception, for fault messages; only
// the type name when str() fails.
std::string describe_error(FetchedError& error);

}  // namespace pslookup::python
