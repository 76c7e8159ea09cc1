/*
 * Ends a failed native call by printing the fault to standard error and then making it the
 * interpreter's current exception. The report comes first, so it is out even if building the
 * exception fails. A C++ exception of another kind is wrapped as an InternalFault and takes the
 * same path. A second fault during the conversion aborts the process after a report of each known
 * fault.
 */
#include "call_guard.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "process_objects.hpp"

namespace pslookup::python {
namespace {

constexpr std::string_view NO_MESSAGE = "an internal fault occurred in native code";

// The path of a source file from its "src/" component on, for shorter reports.
std::string_view source_path(const char* file) {
    const std::string_view path = file;
    // The last "/src/" counts, and the added 1 drops its leading slash: "/a/src/b.cpp" gives
    // "src/b.cpp". A path without it is kept whole.
    const std::size_t at = path.rfind("/src/");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

void write_report(const InternalFault& fault) noexcept {
    const std::string_view message = fault.message().empty() ? NO_MESSAGE : fault.message();
    std::fprintf(stderr,
                 "pslookup: internal fault in native code, thread %lu\n"
                 "  at:      %.*s:%u (%s)\n"
                 "  message: %.*s\n"
                 "  to get a backtrace, run the program under gdb with 'catch throw' and\n"
                 "  type 'bt' when it stops\n",
                 static_cast<unsigned long>(pthread_self()),
                 static_cast<int>(source_path(fault.where().file_name()).size()),
                 source_path(fault.where().file_name()).data(),
                 static_cast<unsigned>(fault.where().line()), fault.where().function_name(),
                 static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

[[noreturn]] void abort_on_escaped_fault(const InternalFault& first, const InternalFault* second) {
    std::fputs(
        "pslookup: fatal: an internal fault escaped across the boundary between native\n"
        "code and the Python interpreter while another was being reported; aborting\n",
        stderr);
    write_report(first);
    if (second != nullptr) write_report(*second);
    std::abort();
}

// Steps that turn a fault into the interpreter's current exception; may fault.
void set_fault_exception(const InternalFault& fault) {
    const std::string_view message = fault.message().empty() ? NO_MESSAGE : fault.message();
    PyObject* fault_type = internal_fault_class();
    PyRef arguments = object_or_fault(PyTuple_New(1));
    // PyTuple_SetItem takes over the reference, so the string is released to it and must not be
    // dropped here as well.
    PyTuple_SetItem(arguments.get(), 0, make_str(message).release());
    PyRef instance = object_or_fault(PyObject_CallObject(fault_type, arguments.get()));
    // PyErr_Restore consumes a reference to the type, and this increment supplies it.
    Py_INCREF(fault_type);
    PyErr_Restore(fault_type, instance.release(), nullptr);
}

}  // namespace

PyObject* raise_fault_exception(const InternalFault& fault) {
    write_report(fault);
    try {
        set_fault_exception(fault);
    } catch (const abi::__forced_unwind&) {
        // This handler must stand before the catch-all, which would turn a thread's forced unwind
        // into an abort.
        throw;
    } catch (const InternalFault& second) {
        abort_on_escaped_fault(fault, &second);
    } catch (...) {
        abort_on_escaped_fault(fault, nullptr);
    }
    return nullptr;
}

void raise_references_out_of_memory() {
    // The body's own exception, if it ended in one, gives way to the fault.
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    raise_internal_fault("out of memory for the references a call let go of (leaked)");
}

PyObject* raise_foreign_exception(const std::exception* error) {
    std::string message = "unexpected C++ exception in native code";
    // Appending may itself run out of memory; the message then stays as far as it got, and the
    // fault is still reported.
    try {
        if (error != nullptr) message.append(": ").append(error->what());
    } catch (...) {
    }
    // The location reported is this line, not the place where the foreign exception was thrown.
    return raise_fault_exception(InternalFault(std::move(message), std::source_location::current()));
}

}  // namespace pslookup::python
