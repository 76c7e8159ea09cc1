#include "py_ref.hpp"

namespace pslookup::python {
namespace {

// The running call's references on this thread; set and reset by CallReferences.
thread_local CallReferences* current_references = nullptr;

}  // namespace

CallReferences::CallReferences() noexcept : outer_(current_references) {
    current_references = this;
}

CallReferences::~CallReferences() { current_references = outer_; }

void CallReferences::drop_all() {
    // A drop may run Python code that calls back into the module: that call has
    // its own list, and this one is taken up again where it stopped.
    while (dropped_ < count_) {
        PyObject* object = std::exchange(objects_[dropped_++], nullptr);
        Py_DECREF(object);
    }
    count_ = 0;
    dropped_ = 0;
}

void PyRef::let_go(PyObject* object) noexcept {
    if (object == nullptr) return;
    if (CallReferences* references = current_references) {
        references->add(object);
    } else {
        // Outside every call (nothing of the module runs there today) no Python
        // code of a call can be ending the thread.
        Py_DECREF(object);
    }
}

}  // namespace pslookup::python
