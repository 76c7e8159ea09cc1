#include "line_entries.hpp"

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "binding.hpp"
#include "call_guard.hpp"
#include "column_buffer.hpp"
#include "column_call.hpp"
#include "column_lines.hpp"
#include "command_lines.hpp"
#include "py_ref.hpp"
#include "url_host.hpp"

namespace pslookup::python::column_module {

namespace {

// A buffer view of a bytes-like object.  While it is held, a bytearray cannot
// change its size.  Releasing a view drops a reference, which can run Python
// code, so it is released by release() in ordinary code (releasing_after), never
// by the destructor: a view still held there (a thread that the interpreter ends)
// is leaked, as the call guard leaks references then.
class HeldBuffer {
public:
    HeldBuffer() noexcept { std::memset(&view_, 0, sizeof view_); }
    HeldBuffer(const HeldBuffer&) = delete;
    HeldBuffer& operator=(const HeldBuffer&) = delete;
    ~HeldBuffer() = default;
    void release() {
        if (held_) PyBuffer_Release(&view_);
        held_ = false;
    }
    bool hold(PyObject* object, int flags = PyBUF_SIMPLE) {
        if (PyObject_GetBuffer(object, &view_, flags) != 0) return false;
        held_ = true;
        return true;
    }
    std::string_view text() const noexcept {
        return {static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }
    char* data() const noexcept { return static_cast<char*>(view_.buf); }
    std::size_t size() const noexcept { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_;
    bool held_ = false;
};

// Holds the bytes-like `lines` in `data`; false with a TypeError naming bytes
// otherwise (a str is refused although it has no buffer either way).
bool hold_lines(HeldBuffer& data, PyObject* lines) {
    if (!PyUnicode_Check(lines) && data.hold(lines)) return true;
    if (PyErr_Occurred()) PyErr_Clear();
    set_type_error(not_an_instance_message(lines, "bytes"));
    return false;
}

}  // namespace

PyObject* answer_lines(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_lines", args, count, 1);
        if (!call) return {};
        HeldBuffer data;
        if (!hold_lines(data, args[QUERY_ARGUMENTS])) return {};
        return releasing_after([&] { data.release(); }, [&] {
            return reporting_column_errors(*call, [&]() -> PyRef {
                columns::Buffer out;
                without_interpreter_lock([&] { out = columns::answer_lines(call->query, data.text(), call->threads); });
                return object_or_fault(
                    PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
            });
        });
    });
}

namespace {

constexpr const char* HOSTS_CAPSULE = "pslookup._columns.command_hosts";

void free_hosts_capsule(PyObject* capsule) {
    if (PyCapsule_IsValid(capsule, HOSTS_CAPSULE)) {
        delete static_cast<columns::UrlHostReader*>(PyCapsule_GetPointer(capsule, HOSTS_CAPSULE));
    }
}

}  // namespace

PyObject* command_hosts(PyObject*, PyObject*) {
    return call_guard([&]() -> PyRef {
        auto hosts = std::make_unique<columns::UrlHostReader>();
        PyRef capsule(PyCapsule_New(hosts.get(), HOSTS_CAPSULE, free_hosts_capsule));
        if (capsule) hosts.release();
        return capsule;
    });
}

// The output goes into `out`, a writable buffer that the caller keeps from call to
// call: on PyPy, a bytes object made here for each call would hold memory that
// the interpreter's collector does not count, and so frees late.  `hosts` is a
// capsule of command_hosts(), which one thread at a time may use, or None for a
// reader of this call.
PyObject* answer_command_lines(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_command_lines", args, count, 4);
        if (!call) return {};
        PyObject* const held_hosts = args[QUERY_ARGUMENTS + 3];
        if (held_hosts != Py_None && !PyCapsule_IsValid(held_hosts, HOSTS_CAPSULE)) {
            set_type_error(not_an_instance_message(held_hosts, "pslookup command hosts capsule"));
            return {};
        }
        std::optional<columns::UrlHostReader> own_hosts;
        columns::UrlHostReader& hosts =
            held_hosts == Py_None
                ? own_hosts.emplace()
                : *static_cast<columns::UrlHostReader*>(PyCapsule_GetPointer(held_hosts, HOSTS_CAPSULE));
        HeldBuffer data;
        if (!hold_lines(data, args[QUERY_ARGUMENTS])) return {};
        return releasing_after([&] { data.release(); }, [&]() -> PyRef {
            const auto json = to_flag(args[QUERY_ARGUMENTS + 1], false);
            HeldBuffer out;
            if (!json || !out.hold(args[QUERY_ARGUMENTS + 2], PyBUF_WRITABLE)) return {};
            return releasing_after([&] { out.release(); }, [&] {
                return reporting_column_errors(*call, [&]() -> PyRef {
                    command::CommandLines lines{columns::Buffer(), 0, 0, 0};
                    without_interpreter_lock([&] {
                        lines = command::answer_command_lines(call->query, call->field_name, data.text(),
                                                              *json, out.size(), hosts);
                        if (lines.out.size() != 0) std::memcpy(out.data(), lines.out.data(), lines.out.size());
                    });
                    return PyRef(Py_BuildValue("(nnnn)", static_cast<Py_ssize_t>(lines.out.size()),
                                               static_cast<Py_ssize_t>(lines.consumed),
                                               static_cast<Py_ssize_t>(lines.needed),
                                               static_cast<Py_ssize_t>(lines.stop_end)));
                });
            });
        });
    });
}

}  // namespace pslookup::python::column_module
