#include "process_objects.hpp"

#include <pthread.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "internal_fault.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"

namespace pslookup::python {
namespace {

constexpr const char* INTERNAL_FAULT_NAME = "_lookup_support.InternalFault";
constexpr const char* INTERNAL_FAULT_DOC =
    "\n"
    "Raised when the native code of the pslookup._lookup module meets an internal\n"
    "fault while it is called from Python: a condition that correct code never\n"
    "meets, such as a failed consistency check of the compiled rule tables.\n"
    "\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so that\n"
    "it normally travels all the way up the stack and makes the interpreter exit.\n";

// One object per process.  make() runs with the interpreter lock held and returns
// a new reference or null with an exception set; it may run Python code, which
// may release the interpreter lock, fork, or call back into the module.
class ProcessObject {
public:
    template <class Make>
    PyObject* get(Make make) {
        if (PyObject* object = object_.load(std::memory_order_acquire)) return object;
        if (maker_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            raise_internal_fault("a once-per-process object was needed while this thread made it");
        }
        PyThreadState* state = PyEval_SaveThread();
        std::unique_lock<std::mutex> step(mutex_);
        PyEval_RestoreThread(state);
        PyObject* object = object_.load(std::memory_order_relaxed);
        if (object == nullptr) {
            // Set and cleared with the interpreter lock held, before and after any
            // Python code the making runs.
            maker_.store(std::this_thread::get_id(), std::memory_order_relaxed);
            struct ClearMaker {
                std::atomic<std::thread::id>& maker;
                ~ClearMaker() { maker.store(std::thread::id(), std::memory_order_relaxed); }
            } clear_maker{maker_};
            object = make();
            if (object != nullptr) object_.store(object, std::memory_order_release);
        }
        step.unlock();
        if (object == nullptr) raise_null_object_fault();
        return object;
    }

    PyObject* peek() const noexcept { return object_.load(std::memory_order_acquire); }

    // In a forked child, where only the forking thread lives: a step that another
    // thread of the parent held (or was entering) is free again.  The forking
    // thread's own step, if it forked from inside one, stays its own.
    void reset_in_child() noexcept {
        if (maker_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
        maker_.store(std::thread::id(), std::memory_order_relaxed);
        std::construct_at(&mutex_);  // the old mutex may be held by a thread the child lacks
    }

private:
    std::atomic<PyObject*> object_{nullptr};
    std::atomic<std::thread::id> maker_{};
    std::mutex mutex_;
};

constexpr std::array<std::string_view, static_cast<std::size_t>(AttributeName::count)>
    ATTRIBUTE_NAMES{"__all__", "__name__", "__module__", "__bool__", "add_note", "__qualname__"};

std::array<ProcessObject, ATTRIBUTE_NAMES.size()> attribute_names;
ProcessObject fault_class;

void reset_steps_in_child() noexcept {
    for (ProcessObject& object : attribute_names) object.reset_in_child();
    fault_class.reset_in_child();
}

// Registered when the module file is loaded.
[[maybe_unused]] const int fork_handler_registered =
    pthread_atfork(nullptr, nullptr, reset_steps_in_child);

}  // namespace

PyObject* attribute_name(AttributeName name) {
    const auto index = static_cast<std::size_t>(name);
    return attribute_names[index].get([index]() -> PyObject* {
        const std::string_view text = ATTRIBUTE_NAMES[index];
        PyObject* object =
            PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        if (object != nullptr) PyUnicode_InternInPlace(&object);
        return object;
    });
}

PyObject* internal_fault_class() {
    return fault_class.get([]() -> PyObject* {
        return PyErr_NewExceptionWithDoc(INTERNAL_FAULT_NAME, INTERNAL_FAULT_DOC,
                                         PyExc_BaseException, nullptr);
    });
}

PyObject* internal_fault_class_if_made() noexcept { return fault_class.peek(); }

}  // namespace pslookup::python
