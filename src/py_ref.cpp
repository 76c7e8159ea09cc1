#include "py_ref.hpp"

#include <cstring>

namespace pslookup::python {

bool CallReferences::grow() noexcept {
    // Twice the room each time; the inline array's entries move to the heap once.
    const std::size_t capacity = capacity_ * 2;
    void* grown = objects_ == inline_.data() ? std::malloc(capacity * sizeof(PyObject*))
                                             : std::realloc(objects_, capacity * sizeof(PyObject*));
    if (grown == nullptr) return false;
    if (objects_ == inline_.data()) std::memcpy(grown, inline_.data(), count_ * sizeof(PyObject*));
    objects_ = static_cast<PyObject**>(grown);
    capacity_ = capacity;
    return true;
}

void drop_references_let_go() {
    if (CallReferences* references = py_ref_detail::current_references) references->drop_all();
}

}  // namespace pslookup::python
