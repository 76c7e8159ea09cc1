// The guard through which every call from the interpreter enters native code.
#pragma once

#include <Python.h>

#include <cxxabi.h>

#include <exception>
#include <new>

#include "internal_fault.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"

namespace pslookup::python {

// Turns a fault that ended a body into the current exception: writes the fault
// report to standard error, raises an InternalFault instance carrying the
// message, and returns null.  A further fault on the way aborts the process.
PyObject* raise_fault_exception(const InternalFault& fault);

// The same for a C++ exception that is not an InternalFault (running out of
// memory is the only one the code can meet).
PyObject* raise_foreign_exception(const std::exception* error);

// The fault of a call whose let-go references found no memory to be held in.
[[noreturn]] void raise_references_out_of_memory();

// Runs `body`, which returns a new reference to its result, or an empty PyRef with
// the interpreter's exception set, or ends in an internal fault.  Returns the
// result or null with an exception set: never null without one.  The references
// that the call let go of are dropped here, after the body: see CallReferences.
//
// The one thing that passes through is the forced unwind with which CPython ends
// a daemon thread that wants the interpreter lock back while the interpreter
// exits (pthread_exit); stopping it would end the process.  Nothing on the way
// may stop it either, so nothing that can run Python code is noexcept, and the
// references are then left as they are.
template <class Body>
PyObject* call_guard(Body&& body) {
    CallReferences references;
    PyObject* result = nullptr;
    try {
        PyRef answer = body();
        if (!answer && !PyErr_Occurred()) {
            raise_internal_fault("native code failed without setting an exception");
        }
        if (references.out_of_memory()) raise_references_out_of_memory();
        result = answer.release();
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (const InternalFault& fault) {
        result = raise_fault_exception(fault);
    } catch (const std::exception& error) {
        result = raise_foreign_exception(&error);
    } catch (...) {
        result = raise_foreign_exception(nullptr);
    }
    references.drop_all();
    return result;
}

// call_guard for a body that runs no Python code: it reads its arguments, runs a
// lookup and makes an answer of new objects, and lets go of nothing whose drop
// could run Python code (a new str, an exact str).  So it needs no list of
// references let go of, which is most of the guard's cost on such a call;
// letting go of one drops it at once, or hands it to a call further up the
// thread that is running.  Anything but an answer (an exception set, a fault)
// is handed on to call_guard, which turns it into the exception as usual.
template <class Body>
PyObject* plain_call_guard(Body&& body) {
    try {
        PyRef answer = body();
        if (answer) return answer.release();
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        return call_guard([&]() -> PyRef { std::rethrow_exception(failure); });
    }
    // No answer: the exception the body set, or the fault of none.
    return call_guard([]() -> PyRef { return {}; });
}

}  // namespace pslookup::python
