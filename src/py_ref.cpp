#include "py_ref.hpp"

namespace pslookup::python {
namespace {

// The running call's references on this thread; set and reset by CallReferences.
thread_local CallReferences* current_references = nullptr;

}  // namespace

CallReferences::CallReferences() noexcept
    : current_(&current_references), outer_(std::exchange(*current_, this)) {}

CallReferences::~CallReferences() { *current_ = outer_; }

void CallReferences::drop_all() {
    // A drop may run Python code that calls back into the module: that call has
    // its own list, and this one is taken up again where it stopped.
    while (dropped_ < count_) {
        Py_DECREF(objects_[dropped_++]);
    }
    count_ = 0;
    dropped_ = 0;
}

void drop_references_let_go() {
    if (CallReferences* references = current_references) references->drop_all();
}

void PyRef::let_go(PyObject* owned) noexcept {
    if (CallReferences* references = current_references) {
        references->add(owned);
    } else {
        // Outside every call (nothing of the module runs there today) no Python
        // code of a call can be ending the thread.
        Py_DECREF(owned);
    }
}

}  // namespace pslookup::python
