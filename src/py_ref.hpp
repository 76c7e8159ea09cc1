// Owning references to interpreter objects, and when they are let go.
//
// Dropping a reference can run any Python code (a __del__, a weak reference's
// callback, a collection), and Python code can end the thread: CPython ends a
// daemon thread that wants the interpreter lock back while the interpreter exits
// by unwinding it (pthread_exit), without the lock.  So no destructor drops a
// reference.  A PyRef that goes out of scope hands its reference to the call that
// is running (CallReferences); the call guard drops them once the call's body has
// ended by returning or by a C++ exception it caught, in ordinary code that a
// forced unwind may leave.  When the body ends in a forced unwind the guard drops
// nothing: the references of a thread being ended are leaked, never touched.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <utility>

namespace pslookup::python {

// The references let go during one call, in the order they were let go.  The
// call guard makes one per call and makes it the thread's current one for the
// call's length; calls back into the module from Python code that the call runs
// have their own.
class CallReferences {
public:
    // Holds more than any call of the module lets go between two drops (a loop
    // drops each round's, see drop_references_let_go); a call that lets go of
    // more leaks the rest and ends in an internal fault (see overflowed()).
    static constexpr std::size_t CAPACITY = 64;

    CallReferences() noexcept;
    ~CallReferences() { *current_ = outer_; }  // touches no object: anything not yet dropped is leaked
    CallReferences(const CallReferences&) = delete;
    CallReferences& operator=(const CallReferences&) = delete;

    // Takes over `owned` until drop_all().
    void add(PyObject* owned) noexcept {
        if (count_ < CAPACITY) {
            objects_[count_++] = owned;
        } else {
            overflowed_ = true;
        }
    }

    // Drops every reference taken over so far, oldest first.  Runs with the
    // interpreter lock held, outside any destructor; the Python code a drop runs
    // may call back into the module, or end the thread (the rest are then leaked).
    void drop_all() {
        // A drop may run Python code that calls back into the module: that call has
        // its own list, and this one is taken up again where it stopped.
        while (dropped_ < count_) {
            Py_DECREF(objects_[dropped_++]);
        }
        count_ = 0;
        dropped_ = 0;
    }

    // Whether some reference had no room and was leaked.
    bool overflowed() const noexcept { return overflowed_; }

private:
    std::array<PyObject*, CAPACITY> objects_;
    std::size_t count_ = 0;
    std::size_t dropped_ = 0;
    bool overflowed_ = false;
    CallReferences** current_;  // the thread's pointer to the running call's references
    CallReferences* outer_;
};

// Drops the references that the running call has let go of so far, as the call
// guard does at the end: for a call whose loop lets go of more than
// CallReferences holds.  Ordinary code only, never a destructor.
void drop_references_let_go();

// Owns one strong reference.  Letting go of it (destruction, assignment) hands it
// to the running call, which drops it when the call ends: see CallReferences.
class PyRef {
public:
    PyRef() noexcept = default;
    explicit PyRef(PyObject* owned) noexcept : object_(owned) {}
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    PyRef& operator=(PyRef&& other) noexcept {
        if (PyObject* old = std::exchange(object_, std::exchange(other.object_, nullptr))) {
            let_go(old);
        }
        return *this;
    }
    ~PyRef() {
        if (object_ != nullptr) let_go(object_);
    }

    PyObject* get() const noexcept { return object_; }
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    static void let_go(PyObject* owned) noexcept;  // `owned` is not null; below

    PyObject* object_ = nullptr;
};

namespace py_ref_detail {

// The running call's references on this thread; set and reset by CallReferences.
// Defined here, so that a call's entry point, which has every step of the call
// inlined, finds it once per call.
inline thread_local CallReferences* current_references = nullptr;

}  // namespace py_ref_detail

inline CallReferences::CallReferences() noexcept
    : current_(&py_ref_detail::current_references),
      outer_(std::exchange(*current_, this)) {}

inline void PyRef::let_go(PyObject* owned) noexcept {
    if (CallReferences* references = py_ref_detail::current_references) {
        references->add(owned);
    } else {
        // Outside every call (nothing of the module runs there today) no Python
        // code of a call can be ending the thread.
        Py_DECREF(owned);
    }
}

// A new reference to `object` (None, True, False and other borrowed objects).
inline PyRef new_ref(PyObject* object) noexcept {
    Py_INCREF(object);
    return PyRef(object);
}

}  // namespace pslookup::python
