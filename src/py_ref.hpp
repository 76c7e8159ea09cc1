// Owning references to interpreter objects, and the helpers every piece of the
// extension uses to talk to the interpreter.
#pragma once

#include <Python.h>

#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace pslookup::python {

// Owns one strong reference; releases it on every path.
class PyRef {
public:
    PyRef() noexcept = default;
    explicit PyRef(PyObject* owned) noexcept : object_(owned) {}
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    PyRef& operator=(PyRef&& other) noexcept {
        PyRef dropped(std::exchange(object_, std::exchange(other.object_, nullptr)));
        return *this;
    }
    ~PyRef() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

// A new reference to `object` (None, True, False and other borrowed objects).
inline PyRef new_ref(PyObject* object) noexcept {
    Py_INCREF(object);
    return PyRef(object);
}

// For interpreter requests that must succeed: a null result writes the pending
// exception out as unraisable and ends the call in the internal fault
// "PyObject pointer is null".
[[noreturn]] void null_object_fault(std::source_location where = std::source_location::current());

inline PyRef checked(PyObject* result, std::source_location where = std::source_location::current()) {
    if (result == nullptr) null_object_fault(where);
    return PyRef(result);
}

// A new str from UTF-8 text that is known to be valid; must succeed.
inline PyRef make_str(std::string_view text,
                      std::source_location where = std::source_location::current()) {
    return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())),
                   where);
}

// The exception fetched from the interpreter, owned until it is restored.
struct FetchedError {
    PyRef type;
    PyRef value;
    PyRef traceback;

    // Replaces a lazily recorded exception with its exception object.
    void normalize() noexcept {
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

// Fetches the pending exception after a request on a caller's object failed.
// An InternalFault raised by Python code that the module called is not passed
// on: it is printed to standard error and resumed as a fresh internal fault.
FetchedError fetch_error();

// "{type name}: {str(value)}" of a fetched exception, for fault messages.
std::string describe_error(FetchedError& error);

// Discards the pending exception (resuming an InternalFault as fetch_error does).
inline void discard_error() { fetch_error(); }

}  // namespace pslookup::python
