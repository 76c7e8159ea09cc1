// Owning references to interpreter objects, and when they are let go.
//
// Dropping a reference can run any Python code (a __del__, a weak reference's
// callback, a collection), and Python code can end the thread: CPython before
// 3.14 ends a daemon thread that wants the interpreter lock back while the
// interpreter exits by unwinding it (pthread_exit), without the lock; 3.14 and
// later leave such a thread hanging instead, so the forced unwind below is met
// on the older interpreters only.  So no destructor drops a reference.  A PyRef
// that goes out of scope hands its reference to the call that is running
// (CallReferences); the call guard drops them once the call's body has ended by
// returning or by a C++ exception it caught, in ordinary code that a forced
// unwind may leave.  When the body ends in a forced unwind the guard drops
// nothing: the references of a thread being ended are leaked, never touched.
//
// Every other release that can run Python code (a buffer view, an Arrow
// producer's release) has the same form: releasing_after runs a body and then
// the release, in ordinary code.  A loop that lets go of something each round
// wraps its round in dropping_after, so that a long loop does not keep every
// round's objects alive to the end of the call; one that does not is still
// correct, as the call's list grows.
#pragma once

#include <Python.h>

#include <cxxabi.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace pslookup::python {

// The references let go during one call, in the order they were let go.  The
// call guard makes one per call and makes it the thread's current one for the
// call's length; calls back into the module from Python code that the call runs
// have their own.
class CallReferences {
public:
    // Held in place; more spill into storage that grows.
    static constexpr std::size_t INLINE_CAPACITY = 16;

    CallReferences() noexcept;
    ~CallReferences() {  // touches no object: anything not yet dropped is leaked
        *current_ = outer_;
        if (objects_ != inline_.data()) std::free(objects_);
    }
    CallReferences(const CallReferences&) = delete;
    CallReferences& operator=(const CallReferences&) = delete;

    // Takes over `owned` until drop_all().
    void add(PyObject* owned) noexcept {
        if (count_ == capacity_ && !grow()) {
            out_of_memory_ = true;  // leaked: the call ends in an internal fault
            return;
        }
        objects_[count_++] = owned;
    }

    // Drops every reference taken over so far, oldest first.  Runs with the
    // interpreter lock held, outside any destructor; the Python code a drop runs
    // may call back into the module, let go of more (dropped here too), or end the
    // thread (the rest are then leaked).
    void drop_all() {
        // A drop may run Python code that calls back into the module: that call has
        // its own list, and this one is taken up again where it stopped.
        while (dropped_ < count_) {
            Py_DECREF(objects_[dropped_++]);
        }
        count_ = 0;
        dropped_ = 0;
    }

    // Whether some reference found no memory to be held in, and was leaked.
    bool out_of_memory() const noexcept { return out_of_memory_; }

private:
    bool grow() noexcept;  // false when no memory is left

    std::array<PyObject*, INLINE_CAPACITY> inline_;
    PyObject** objects_ = inline_.data();
    std::size_t capacity_ = INLINE_CAPACITY;
    std::size_t count_ = 0;
    std::size_t dropped_ = 0;
    bool out_of_memory_ = false;
    CallReferences** current_;  // the thread's pointer to the running call's references
    CallReferences* outer_;
};

// Drops the references that the running call has let go of so far, as the call
// guard does at the end.  Ordinary code only, never a destructor.
void drop_references_let_go();

// Runs body(), then release(): when the body returns and when it ends in a C++
// exception, in ordinary code with the interpreter lock held.  The forced unwind
// that ends a thread passes through without the release (what it would release
// is leaked).  Gives what the body gives.
template <class Release, class Body>
auto releasing_after(Release&& release, Body&& body) -> decltype(body()) {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            release();
        } else {
            decltype(body()) result = body();
            release();
            return result;
        }
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        release();
        throw;
    }
}

// Runs one round of a loop, body(), then drops what the call has let go of so
// far, the round's objects among them.
template <class Body>
auto dropping_after(Body&& body) -> decltype(body()) {
    return releasing_after(drop_references_let_go, std::forward<Body>(body));
}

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
// inlined, finds it once per call; initial-exec, so that finding it is a load
// from the thread pointer rather than a call into the dynamic linker (a pointer
// takes 8 bytes of the static TLS room that the C library keeps for modules
// loaded later).
[[gnu::tls_model("initial-exec")]] inline thread_local CallReferences* current_references = nullptr;

}  // namespace py_ref_detail

inline CallReferences::CallReferences() noexcept
    : current_(&py_ref_detail::current_references),
      outer_(std::exchange(*current_, this)) {}

inline void PyRef::let_go(PyObject* owned) noexcept {
    if (CallReferences* references = py_ref_detail::current_references) {
        references->add(owned);
    } else {
        // Outside every guarded call: in a plain call (plain_call_guard), which
        // lets go only of objects whose drop runs no Python code.
        Py_DECREF(owned);
    }
}

// Drops a reference to an object that something the call keeps (a list, a tuple)
// still holds: the drop cannot free the object, so it runs no Python code and is
// safe anywhere.  For loops over many objects, where letting each go to the call
// would cost a round of dropping_after per object.
inline void drop_still_held(PyObject* object) noexcept { Py_DECREF(object); }

// A new reference to `object` (None, True, False and other borrowed objects).
inline PyRef new_ref(PyObject* object) noexcept {
    Py_INCREF(object);
    return PyRef(object);
}

}  // namespace pslookup::python
