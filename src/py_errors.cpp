#include "py_errors.hpp"

#include <cstdio>
#include <optional>

#include "internal_fault.hpp"
#include "process_objects.hpp"
#include "py_text.hpp"

namespace pslookup::python {
namespace {

constexpr std::string_view UNREADABLE_RESUMED =
    "an InternalFault raised by Python code could not be turned into text";

// object_text for a text that only describes a fault: nothing, with the
// exception cleared whatever it was, when str() fails.
std::optional<std::string> fault_text(PyObject* object) {
    auto text = object_text(object);
    if (!text) PyErr_Clear();
    return text;
}

}  // namespace

void raise_null_object_fault(std::source_location where) {
    PyErr_WriteUnraisable(nullptr);
    throw InternalFault("PyObject pointer is null", where);
}

std::string describe_error(FetchedError& error) {
    error.normalize();
    PyObject* type = error.type.get();
    std::string text = type != nullptr && PyType_Check(type)
                           ? reinterpret_cast<PyTypeObject*>(type)->tp_name
                           : "unknown exception";
    if (const auto value_text = fault_text(error.value.get())) {
        text.append(": ").append(*value_text);
    }
    return text;
}

FetchedError fetch_error_or_fault() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject* fault_type = internal_fault_class_if_made();
    if (fault_type == nullptr || type == nullptr ||
        !PyErr_GivenExceptionMatches(type, fault_type)) {
        return FetchedError{PyRef(type), PyRef(value), PyRef(traceback)};
    }

    // An InternalFault raised by Python code that the module called: show where it
    // came from, then resume it as a fault of this call with the same message.
    PyErr_NormalizeException(&type, &value, &traceback);
    FetchedError error{PyRef(type), PyRef(value), PyRef(traceback)};
    std::string message = fault_text(error.value.get()).value_or(std::string(UNREADABLE_RESUMED));
    std::fputs("pslookup: resuming an internal fault raised by Python code called from native code\n"
               "Python stack trace below:\n",
               stderr);
    std::fflush(stderr);
    error.restore();
    PyErr_PrintEx(0);
    throw InternalFault(std::move(message), std::source_location::current());
}

}  // namespace pslookup::python
