// What the native modules' definitions share: the execution step run inside the
// call guard, and for a module with a state, finding that state and the
// collector's functions over the objects it owns.
#pragma once

#include <Python.h>

#include "call_guard.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"

namespace pslookup::python {

// Runs a module's execution step, body(module) (false with an exception set),
// inside the call guard: the Py_mod_exec function of `body`.
template <bool (*body)(PyObject*)>
int execute_module_in_guard(PyObject* module) {
    PyObject* done = call_guard([&]() -> PyRef {
        if (!body(module)) return {};
        return new_ref(Py_None);
    });
    if (done == nullptr) return -1;
    Py_DECREF(done);  // None
    return 0;
}

// The state of `module`, a State; an internal fault where it has none.
template <class State>
State& module_state(PyObject* module) {
    void* state = PyModule_GetState(module);
    if (state == nullptr) raise_null_object_fault();
    return *static_cast<State*>(state);
}

// The collector's functions of a module whose State gives every object it owns
// to for_each_object(f), as a PyObject*& each (null where not made yet).
template <class State>
int traverse_module_state(PyObject* module, visitproc visit, void* arg) {
    auto* state = static_cast<State*>(PyModule_GetState(module));
    if (state == nullptr) return 0;
    int result = 0;
    state->for_each_object([&](PyObject*& object) {
        if (result == 0 && object != nullptr) result = visit(object, arg);
    });
    return result;
}

template <class State>
int clear_module_state(PyObject* module) {
    auto* state = static_cast<State*>(PyModule_GetState(module));
    if (state == nullptr) return 0;
    state->for_each_object([](PyObject*& object) { Py_CLEAR(object); });
    return 0;
}

template <class State>
void free_module_state(void* module) {
    clear_module_state<State>(static_cast<PyObject*>(module));
}

}  // namespace pslookup::python
