#include "py_ref.hpp"

namespace pslookup::python {

void drop_references_let_go() {
    if (CallReferences* references = py_ref_detail::current_references) references->drop_all();
}

}  // namespace pslookup::python
