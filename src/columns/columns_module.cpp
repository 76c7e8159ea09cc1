// The _columns extension module: the six questions over columns of names, for the
// typed layer pslookup.columns, and the host of a URL (url_host.hpp), one at a
// time for pslookup.urlhost or a column at a time.  Entry points take the
// question's name and its converted options first, then the column in one of its
// forms; Arrow columns come and go as PyCapsules of the Arrow C data and stream
// interfaces.  The answers are worked out with the interpreter lock released.
#include <Python.h>

#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "call_guard.hpp"
#include "column_lookup.hpp"
#include "command_lines.hpp"
#include "name_parts_object.hpp"
#include "py_ref.hpp"
#include "py_text.hpp"
#include "result_text.hpp"
#include "url_host.hpp"

namespace pslookup::python {
namespace {

using columns::AnswerChunk;
using columns::AnswerKind;
using columns::AnswerType;
using columns::ColumnError;
using columns::ColumnQuery;
using columns::Question;

constexpr const char* ANSWERS_CAPSULE = "pslookup._columns.answers";
constexpr const char* SCHEMA_CAPSULE = "arrow_schema";
constexpr const char* ARRAY_CAPSULE = "arrow_array";
constexpr const char* STREAM_CAPSULE = "arrow_array_stream";

struct QuestionName {
    std::string_view name;
    Question question;
};
constexpr QuestionName QUESTIONS[] = {
    {"publicsuffix", Question::publicsuffix}, {"privatesuffix", Question::privatesuffix},
    {"is_public", Question::is_public},       {"is_private", Question::is_private},
    {"privateparts", Question::privateparts}, {"subdomain", Question::subdomain},
    {"nameparts", Question::nameparts},       {"urlhost", Question::urlhost},
};

// A question's name after this prefix asks it about the host of each URL.
constexpr std::string_view URL_PREFIX = "url:";

// The answers to a column: their type, the question's name (the exported field
// name) and one chunk per input chunk, shared with every export that is alive.
struct AnswerSet {
    AnswerType type;
    const char* field_name;
    std::vector<std::shared_ptr<const AnswerChunk>> chunks;
};

// --- Arguments -------------------------------------------------------------------

// The leading arguments of every answering entry point:
// (question, depth, accept_unknown, icann_only, keep_case, threads).
constexpr Py_ssize_t QUERY_ARGUMENTS = 6;

struct ColumnCall {
    ColumnQuery query;
    const char* field_name = "";
    unsigned threads = 1;
};

void set_value_error(const std::string& message) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
}

// The number of threads for a column: any whole number from 1 up, however
// large, taken as at most MAX_THREADS; nothing with an exception set otherwise.
std::optional<unsigned> to_threads(PyObject* object) {
    PyRef index;
    PyObject* number = object;
    if (!PyLong_Check(object)) {
        index = PyRef(PyNumber_Index(object));
        if (!index) {
            add_argument_note("threads");
            return std::nullopt;
        }
        number = index.get();
    }
    int overflow = 0;
    const long long threads = PyLong_AsLongLongAndOverflow(number, &overflow);
    if (threads == -1 && overflow == 0 && PyErr_Occurred()) {
        add_argument_note("threads");
        return std::nullopt;
    }
    if (overflow < 0 || (overflow == 0 && threads < 1)) {
        set_value_error("threads must be a whole number from 1 up");
        return std::nullopt;
    }
    if (overflow > 0) return columns::MAX_THREADS;
    return static_cast<unsigned>(std::min<long long>(threads, columns::MAX_THREADS));
}

std::optional<ColumnCall> bind_column_call(const char* function, PyObject* const* args, Py_ssize_t count,
                                           Py_ssize_t column_arguments) {
    if (count != QUERY_ARGUMENTS + column_arguments) {
        std::string message = function;
        message.append("() takes ").append(std::to_string(QUERY_ARGUMENTS + column_arguments));
        message.append(" positional arguments");
        set_type_error(message);
        return std::nullopt;
    }
    ColumnCall call;
    if (!PyUnicode_Check(args[0])) {
        set_type_error(not_an_instance_message(args[0], "str"));
        return std::nullopt;
    }
    PyRef holder = new_ref(args[0]);
    auto name = to_domain_text(args[0], holder);
    if (!name) return std::nullopt;
    if (name->starts_with(URL_PREFIX)) {
        name->remove_prefix(URL_PREFIX.size());
        call.query.url = true;
    }
    bool known = false;
    for (const QuestionName& entry : QUESTIONS) {
        if (entry.name == *name) {
            call.query.question = entry.question;
            call.field_name = entry.name.data();
            known = true;
        }
    }
    if (!known) {
        set_value_error("unknown question '" + std::string(*name) + "'");
        return std::nullopt;
    }
    const auto depth = to_depth(args[1]);
    if (!depth) {
        add_argument_note("depth");
        return std::nullopt;
    }
    call.query.depth = *depth;
    constexpr std::pair<const char*, bool LookupOptions::*> FLAGS[] = {
        {"accept_unknown", &LookupOptions::accept_unknown},
        {"icann_only", &LookupOptions::icann_only},
        {"keep_case", &LookupOptions::keep_case}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto flag = to_flag(args[2 + i], false);
        if (!flag) {
            add_argument_note(FLAGS[i].first);
            return std::nullopt;
        }
        call.query.options.*FLAGS[i].second = *flag;
    }
    const auto threads = to_threads(args[5]);
    if (!threads) return std::nullopt;
    call.threads = *threads;
    return call;
}

// Runs `work` with the interpreter lock released, and takes the lock back before
// passing any failure on.
template <class Work>
void without_interpreter_lock(Work&& work) {
    std::exception_ptr failure;
    PyThreadState* state = PyEval_SaveThread();
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    PyEval_RestoreThread(state);
    if (failure) std::rethrow_exception(failure);
}

// What the caller calls the column of `call`: its rows are names, or URLs.
std::string_view column_noun(const ColumnCall& call) {
    return call.query.url || call.query.question == Question::urlhost ? "urls" : "names";
}

// Turns a ColumnError into the matching Python exception, naming the column as
// the caller of `call` knows it; nothing else is caught.
template <class Body>
PyRef reporting_column_errors(const ColumnCall& call, Body&& body) {
    try {
        return body();
    } catch (const ColumnError& error) {
        PyObject* type = error.kind() == ColumnError::Kind::type       ? PyExc_TypeError
                         : error.kind() == ColumnError::Kind::overflow ? PyExc_OverflowError
                                                                       : PyExc_ValueError;
        std::string message = error.what();
        if (message.starts_with("names ")) message.replace(0, 5, column_noun(call));
        PyErr_SetString(type, message.c_str());
        return {};
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return {};
    }
}

// --- Arrow input -----------------------------------------------------------------

// Calls the producer's release of `structure`, if it has not been released.  A
// producer written in Python (a ctypes callback) must not find the exception
// that this call is about to raise pending, so it is put aside meanwhile.
template <class Structure>
void release_structure(Structure& structure) {
    if (structure.release == nullptr) return;
    if (!PyErr_Occurred()) {
        structure.release(&structure);
        return;
    }
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    structure.release(&structure);
    PyErr_Restore(type, value, traceback);
}

// Runs body() while this call owns `structure` (an Arrow structure moved out of
// its producer, or filled by one), then releases it: on return and on a C++
// exception alike, with the interpreter lock held.  A producer's release may run
// Python code, so no destructor calls it: when CPython ends a daemon thread at
// exit, the forced unwind passes through here with the structure leaked (older
// CPythons unwind such a thread; 3.14 and later leave it hanging instead).
template <class Structure, class Body>
auto owning(Structure& structure, Body&& body) -> decltype(body()) {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            release_structure(structure);
        } else {
            auto result = body();
            release_structure(structure);
            return result;
        }
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        release_structure(structure);
        throw;
    }
}

// `source`, moved out of its producer's structure: the source is left released.
template <class Structure>
Structure take_structure(Structure& source) noexcept {
    Structure taken = source;
    source.release = nullptr;
    return taken;
}

// The structure in a capsule of the Arrow PyCapsule interface, or null with a
// TypeError or ValueError set.
template <class Structure>
Structure* capsule_structure(PyObject* capsule, const char* name, const char* role) {
    if (!PyCapsule_IsValid(capsule, name)) {
        std::string message = role;
        message.append(" must be a PyCapsule named '").append(name).append("', not ");
        message.append(PyCapsule_CheckExact(capsule) ? "another capsule" : not_an_instance_message(capsule, "PyCapsule"));
        set_type_error(message);
        return nullptr;
    }
    auto* structure = static_cast<Structure*>(PyCapsule_GetPointer(capsule, name));
    if (structure == nullptr) return nullptr;
    if (structure->release == nullptr) {
        set_value_error(std::string(role) + " holds a released structure (was it consumed already?)");
        return nullptr;
    }
    return structure;
}

PyObject* new_answers_capsule(std::unique_ptr<AnswerSet> answers);

std::shared_ptr<const AnswerChunk> answer_chunk(const ColumnCall& call, const ArrowSchema& schema,
                                                const ArrowArray& array) {
    std::shared_ptr<const AnswerChunk> chunk;
    without_interpreter_lock([&] {
        chunk = std::make_shared<const AnswerChunk>(
            columns::answer_arrow(call.query, schema, array, call.threads));
    });
    return chunk;
}

// answer_arrow_array(question, depth, accept_unknown, icann_only, keep_case,
// threads, schema_capsule, array_capsule) -> answers
PyObject* answer_arrow_array(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_arrow_array", args, count, 2);
        if (!call) return {};
        auto* schema = capsule_structure<ArrowSchema>(args[6], SCHEMA_CAPSULE, "the schema capsule");
        if (schema == nullptr) return {};
        auto* source = capsule_structure<ArrowArray>(args[7], ARRAY_CAPSULE, "the array capsule");
        if (source == nullptr) return {};
        return reporting_column_errors(*call, [&]() -> PyRef {
            auto answers = std::make_unique<AnswerSet>();
            answers->type = columns::answer_type(call->query.question, *schema);
            answers->field_name = call->field_name;
            ArrowArray array = take_structure(*source);
            return owning(array, [&] {
                answers->chunks.push_back(answer_chunk(*call, *schema, array));
                return PyRef(new_answers_capsule(std::move(answers)));
            });
        });
    });
}

std::string stream_failure(ArrowArrayStream& stream, int code) {
    std::string message = "the Arrow stream failed (error ";
    message.append(std::to_string(code)).append(")");
    const char* detail = stream.get_last_error != nullptr ? stream.get_last_error(&stream) : nullptr;
    if (detail != nullptr) message.append(": ").append(detail);
    return message;
}

// The answers to each chunk of `input`, into an answer set of the type that
// type_of(schema) gives: chunk_of(schema, array) answers one chunk, or gives
// null with a Python exception set.  Null with that exception set, or throws
// ColumnError for a failing or malformed stream.
template <class TypeOf, class ChunkOf>
PyRef answer_stream_chunks(ArrowArrayStream& input, const char* field_name, TypeOf&& type_of,
                           ChunkOf&& chunk_of) {
    if (input.get_schema == nullptr || input.get_next == nullptr) {
        throw ColumnError(ColumnError::Kind::value, "malformed Arrow stream: no get_schema or get_next");
    }
    ArrowSchema schema{};
    return owning(schema, [&]() -> PyRef {
        if (const int code = input.get_schema(&input, &schema); code != 0) {
            throw ColumnError(ColumnError::Kind::value, stream_failure(input, code));
        }
        if (schema.release == nullptr) {
            throw ColumnError(ColumnError::Kind::value, "malformed Arrow stream: a released schema");
        }
        auto answers = std::make_unique<AnswerSet>();
        answers->type = type_of(schema);
        answers->field_name = field_name;
        while (true) {
            ArrowArray array{};
            // 1: a chunk answered; 0: the end of the stream; -1: a Python exception.
            const int step = owning(array, [&] {
                if (const int code = input.get_next(&input, &array); code != 0) {
                    throw ColumnError(ColumnError::Kind::value, stream_failure(input, code));
                }
                if (array.release == nullptr) return 0;
                auto chunk = chunk_of(schema, array);
                if (!chunk) return -1;
                answers->chunks.push_back(std::move(chunk));
                return 1;
            });
            if (step == 0) break;
            if (step < 0) return {};
        }
        return PyRef(new_answers_capsule(std::move(answers)));
    });
}

// answer_arrow_stream(question, ..., threads, stream_capsule) -> answers
PyObject* answer_arrow_stream(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_arrow_stream", args, count, 1);
        if (!call) return {};
        auto* source = capsule_structure<ArrowArrayStream>(args[6], STREAM_CAPSULE, "the stream capsule");
        if (source == nullptr) return {};
        ArrowArrayStream stream = take_structure(*source);
        return reporting_column_errors(*call, [&]() -> PyRef {
            return owning(stream, [&] {
                return answer_stream_chunks(
                    stream, call->field_name,
                    [&](const ArrowSchema& schema) { return columns::answer_type(call->query.question, schema); },
                    [&](const ArrowSchema& schema, const ArrowArray& array) {
                        return answer_chunk(*call, schema, array);
                    });
            });
        });
    });
}

// --- Hosts of URLs ---------------------------------------------------------------

// A new (host, is_address) pair.  Its parts go straight into the tuple: a column
// has more rows than a call holds references it let go of.
PyRef new_host_pair(std::string_view text, bool is_address) {
    PyRef pair = object_or_fault(PyTuple_New(2));
    PyTuple_SET_ITEM(pair.get(), 0, object_or_fault(new_result_str(text)).release());
    PyTuple_SET_ITEM(pair.get(), 1, new_ref(is_address ? Py_True : Py_False).release());
    return pair;
}

// url_host(text) -> (host, is_address) or None: the host of one URL, for
// pslookup.urlhost, which makes the pair a Host.
PyObject* url_host(PyObject*, PyObject* text) {
    return call_guard([&]() -> PyRef {
        if (!PyUnicode_Check(text)) {
            set_type_error(std::string("urlhost() argument must be str, not ") + Py_TYPE(text)->tp_name);
            return {};
        }
        PyRef holder;
        const auto url = utf8_of(text, holder);
        if (!url) {
            // A str with a lone surrogate has no UTF-8 form, and so no host.
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return {};
            PyErr_Clear();
            return new_ref(Py_None);
        }
        // One reader a thread, whose buffers last from call to call.
        thread_local columns::UrlHostReader reader;
        const std::optional<columns::UrlHost> host = reader.read(*url);
        if (!host) return new_ref(Py_None);
        return new_host_pair(host->text, host->is_address);
    });
}

// --- Lines and lists -------------------------------------------------------------

// A buffer view of a bytes-like object.  While it is held, a bytearray cannot
// change its size.  Releasing a view drops a reference, which can run Python
// code, so it is released by release() in ordinary code, never by the
// destructor: a view still held there (an internal fault, or a thread that the
// interpreter ends) is leaked, as the call guard leaks references then.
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

// answer_lines(question, ..., threads, data) -> bytes
PyObject* answer_lines(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_lines", args, count, 1);
        if (!call) return {};
        HeldBuffer data;
        if (!hold_lines(data, args[6])) return {};
        PyRef answer = reporting_column_errors(*call, [&]() -> PyRef {
            columns::Buffer out;
            without_interpreter_lock([&] { out = columns::answer_lines(call->query, data.text(), call->threads); });
            return object_or_fault(
                PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
        });
        data.release();
        return answer;
    });
}

// answer_command_lines(question, ..., threads, data, json, out)
//     -> (written, consumed, needed, stop_end)
// The output goes into `out`, a writable buffer that the caller keeps from call to
// call: on PyPy, a bytes object made here for each call would hold memory that
// the interpreter's collector does not count, and so frees late.
PyObject* answer_command_lines(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_command_lines", args, count, 3);
        if (!call) return {};
        HeldBuffer data;
        if (!hold_lines(data, args[6])) return {};
        const auto json = to_flag(args[7], false);
        HeldBuffer out;
        if (!json || !out.hold(args[8], PyBUF_WRITABLE)) {
            data.release();
            return {};
        }
        PyRef answer = reporting_column_errors(*call, [&]() -> PyRef {
            columns::CommandLines lines{columns::Buffer(), 0, 0, 0};
            without_interpreter_lock([&] {
                lines = columns::answer_command_lines(call->query, call->field_name, data.text(), *json,
                                                      out.size());
                if (lines.out.size() != 0) std::memcpy(out.data(), lines.out.data(), lines.out.size());
            });
            return PyRef(Py_BuildValue("(nnnn)", static_cast<Py_ssize_t>(lines.out.size()),
                                       static_cast<Py_ssize_t>(lines.consumed),
                                       static_cast<Py_ssize_t>(lines.needed),
                                       static_cast<Py_ssize_t>(lines.stop_end)));
        });
        out.release();
        data.release();
        return answer;
    });
}

// The UTF-8 text of a str element of `items` (a tuple that holds it for the
// call), or unreadable for one that has none.  On PyPy a subclass is encoded into
// a copy that the list `holders` keeps, as the per-name functions do.  The
// references of a row are dropped here, never let go to the call: a column has
// more rows than a call holds, and these drops run no Python code (the tuple and
// the list hold the objects).
std::optional<columns::NameSlot> read_name(PyObject* item, PyObject* holders) {
    using State = columns::NameSlot::State;
    if (item == Py_None) return columns::NameSlot{{}, State::null};
    if (PyUnicode_Check(item)) {
        PyRef holder;
        const auto text = utf8_of(item, holder);
        PyObject* copy = holder.release();  // on PyPy, the encoded copy of a subclass
        const bool kept = copy == nullptr || PyList_Append(holders, copy) == 0;
        Py_XDECREF(copy);
        if (!kept) return std::nullopt;
        if (!text) {
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::nullopt;
            PyErr_Clear();
            return columns::NameSlot{{}, State::unreadable};
        }
        return columns::NameSlot{*text, State::name};
    }
    if (PyFloat_CheckExact(item) && std::isnan(PyFloat_AS_DOUBLE(item))) {
        return columns::NameSlot{{}, State::null};
    }
    return std::nullopt;
}

PyRef text_object(std::string_view text) { return object_or_fault(new_result_str(text)); }

template <class Offset>
std::string_view text_at(const columns::Buffer& offsets, const columns::Buffer& data, std::int64_t index) {
    const auto* at = reinterpret_cast<const Offset*>(offsets.data());
    const char* bytes = data.data();
    return {bytes + at[index], static_cast<std::size_t>(at[index + 1] - at[index])};
}

bool valid_row(const AnswerChunk& chunk, std::int64_t row) {
    return (static_cast<unsigned char>(chunk.validity.data()[row >> 3]) >> (row & 7)) & 1U;
}

// The NameParts type of pslookup._parts, checked to have the size of the record
// that name_parts_object.hpp lays out (PyPy names a type made by PyType_FromSpec
// after the last dotted part of its full name only, so the name is not compared).
PyTypeObject* name_parts_type() {
    PyRef module = object_or_fault(PyImport_ImportModule("pslookup._parts"));
    PyRef type = object_or_fault(PyObject_GetAttrString(module.get(), "NameParts"));
    if (!PyType_Check(type.get()) ||
        reinterpret_cast<PyTypeObject*>(type.get())->tp_basicsize != sizeof(NamePartsObject)) {
        raise_internal_fault("pslookup._parts.NameParts is not the NameParts record type");
    }
    // The module holds the type for as long as the process runs.
    return reinterpret_cast<PyTypeObject*>(type.get());
}

// The NameParts records of a wide name_parts column: the texts as str or None,
// the section as one of three str objects shared by every record.
PyRef name_parts_objects(const AnswerChunk& chunk) {
    PyTypeObject* type = name_parts_type();
    std::array<PyRef, std::size(DECIDING_SECTIONS)> sections;
    for (std::size_t i = 0; i < sections.size(); ++i) sections[i] = text_object(section_name(DECIDING_SECTIONS[i]));
    const auto section_object = [&](std::string_view name) -> PyRef {
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (name == section_name(DECIDING_SECTIONS[i])) return new_ref(sections[i].get());
        }
        raise_internal_fault("an unknown section name in a nameparts column");
    };
    PyRef list = object_or_fault(PyList_New(static_cast<Py_ssize_t>(chunk.length)));
    for (std::int64_t row = 0; row < chunk.length; ++row) {
        PyRef answer;
        if (!valid_row(chunk, row)) {
            answer = new_ref(Py_None);
        } else {
            std::array<PyRef, 4> fields;
            for (std::size_t field = 0; field < fields.size(); ++field) {
                const AnswerChunk& column = chunk.fields[field];
                if (!valid_row(column, row)) {
                    fields[field] = new_ref(Py_None);
                } else if (field == 3) {
                    fields[field] = section_object(text_at<std::int64_t>(column.values, column.data, row));
                } else {
                    // As pslookup.nameparts makes its texts: an ASCII answer is one copy.
                    fields[field] = object_or_fault(str_from_new(text_at<std::int64_t>(column.values, column.data, row)));
                }
            }
            answer = object_or_fault(new_name_parts(type, fields).release());
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(row), answer.release());
    }
    return list;
}

// The (host, is_address) pairs of a wide host column, or None; pslookup.columns
// makes them Host tuples.
PyRef host_objects(const AnswerChunk& chunk) {
    PyRef list = object_or_fault(PyList_New(static_cast<Py_ssize_t>(chunk.length)));
    const AnswerChunk& text = chunk.fields[0];
    const AnswerChunk& is_address = chunk.fields[1];
    for (std::int64_t row = 0; row < chunk.length; ++row) {
        PyRef answer;
        if (!valid_row(chunk, row)) {
            answer = new_ref(Py_None);
        } else {
            const bool address = (static_cast<unsigned char>(is_address.values.data()[row >> 3]) >> (row & 7)) & 1U;
            answer = new_host_pair(text_at<std::int64_t>(text.values, text.data, row), address);
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(row), answer.release());
    }
    return list;
}

// The answer objects of a wide column: str, bool, tuple of str, NameParts, a
// (host, is_address) pair, or None.
PyRef answer_objects(const AnswerChunk& chunk) {
    if (chunk.type.kind == AnswerKind::name_parts) return name_parts_objects(chunk);
    if (chunk.type.kind == AnswerKind::host) return host_objects(chunk);
    PyRef list = object_or_fault(PyList_New(static_cast<Py_ssize_t>(chunk.length)));
    for (std::int64_t row = 0; row < chunk.length; ++row) {
        PyRef answer;
        if (!valid_row(chunk, row)) {
            answer = new_ref(Py_None);
        } else if (chunk.type.kind == AnswerKind::text) {
            answer = text_object(text_at<std::int64_t>(chunk.values, chunk.data, row));
        } else if (chunk.type.kind == AnswerKind::boolean) {
            answer = bool_result((static_cast<unsigned char>(chunk.values.data()[row >> 3]) >> (row & 7)) & 1U);
        } else {
            const auto* list_offsets = reinterpret_cast<const std::int64_t*>(chunk.values.data());
            const std::int64_t first = list_offsets[row];
            answer = object_or_fault(PyTuple_New(static_cast<Py_ssize_t>(list_offsets[row + 1] - first)));
            for (std::int64_t part = first; part < list_offsets[row + 1]; ++part) {
                PyTuple_SET_ITEM(answer.get(), static_cast<Py_ssize_t>(part - first),
                                 text_object(text_at<std::int64_t>(chunk.part_offsets, chunk.part_data, part))
                                     .release());
            }
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(row), answer.release());
    }
    return list;
}

// answer_names(question, ..., threads, names) -> list
PyObject* answer_names(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_names", args, count, 1);
        if (!call) return {};
        PyObject* given = args[6];
        if (PyUnicode_Check(given) || PyBytes_Check(given) || PyByteArray_Check(given)) {
            set_type_error(not_an_instance_message(given, "sequence of str"));
            return {};
        }
        // A tuple of its own: no other thread can drop an element while the lock
        // is released.
        PyRef items{PySequence_Tuple(given)};
        if (!items) return {};
        const Py_ssize_t length = PyTuple_GET_SIZE(items.get());
        std::vector<columns::NameSlot> names;
        names.reserve(static_cast<std::size_t>(length));
        PyRef holders = object_or_fault(PyList_New(0));
        for (Py_ssize_t index = 0; index < length; ++index) {
            PyObject* item = PyTuple_GET_ITEM(items.get(), index);
            const auto name = read_name(item, holders.get());
            if (!name) {
                if (PyErr_Occurred()) return {};
                std::string message(column_noun(*call));
                message.append("[").append(std::to_string(index)).append("] must be a str or None, not '");
                message.append(Py_TYPE(item)->tp_name).append("'");
                set_type_error(message);
                return {};
            }
            names.push_back(*name);
        }
        return reporting_column_errors(*call, [&]() -> PyRef {
            AnswerChunk chunk;
            without_interpreter_lock([&] { chunk = columns::answer_names(call->query, names, call->threads); });
            return answer_objects(chunk);
        });
    });
}

// --- Arrow output ----------------------------------------------------------------

const char ZERO_BYTES[8] = {};

const char* format_of(AnswerType type) {
    switch (type.kind) {
    case AnswerKind::text: return type.wide ? "U" : "u";
    case AnswerKind::boolean: return "b";
    case AnswerKind::parts: return type.wide ? "+L" : "+l";
    case AnswerKind::null: return "n";
    case AnswerKind::name_parts:
    case AnswerKind::host: return "+s";
    }
    return "";
}

// The most children an answer type has: the fields of nameparts.
constexpr std::size_t MAX_CHILDREN = std::size(columns::NAME_PARTS_FIELDS);

struct ExportedSchema {
    std::array<ArrowSchema, MAX_CHILDREN> child;
    std::array<ArrowSchema*, MAX_CHILDREN> children;
};

void release_schema(ArrowSchema* schema) {
    auto* exported = static_cast<ExportedSchema*>(schema->private_data);
    if (exported != nullptr) {
        for (std::int64_t i = 0; i < schema->n_children; ++i) {
            ArrowSchema& child = exported->child[static_cast<std::size_t>(i)];
            if (child.release != nullptr) child.release(&child);
        }
        delete exported;
    }
    schema->release = nullptr;
}

void release_leaf_schema(ArrowSchema* schema) { schema->release = nullptr; }

// The type of answers: a list holds its parts in a child "item" that is never
// null; a struct has a nullable child per field, of the struct's width.
void export_schema(AnswerType type, const char* name, ArrowSchema* out) {
    *out = ArrowSchema{format_of(type), name, nullptr, ARROW_FLAG_NULLABLE, 0, nullptr, nullptr,
                       release_schema, nullptr};
    const auto leaf = [](AnswerType child_type, const char* child_name, std::int64_t flags) {
        return ArrowSchema{format_of(child_type), child_name, nullptr, flags, 0, nullptr, nullptr,
                           release_leaf_schema, nullptr};
    };
    auto exported = std::make_unique<ExportedSchema>();
    if (type.kind == AnswerKind::parts) {
        exported->child[0] = leaf({AnswerKind::text, type.wide}, "item", 0);
        out->n_children = 1;
    }
    for (const columns::AnswerField& field : columns::answer_fields(type.kind)) {
        exported->child[static_cast<std::size_t>(out->n_children++)] =
            leaf({field.kind, type.wide}, field.name, ARROW_FLAG_NULLABLE);
    }
    if (out->n_children == 0) return;
    for (std::size_t i = 0; i < MAX_CHILDREN; ++i) exported->children[i] = &exported->child[i];
    out->children = exported->children.data();
    out->private_data = exported.release();
}

// What an exported array owns: a share of its chunk, and its buffer lists.
struct ExportedArray {
    std::shared_ptr<const AnswerChunk> chunk;
    const void* buffers[3];
    std::array<std::array<const void*, 3>, MAX_CHILDREN> child_buffers;
    std::array<ArrowArray, MAX_CHILDREN> child;
    std::array<ArrowArray*, MAX_CHILDREN> children;
};

void release_array(ArrowArray* array) {
    delete static_cast<ExportedArray*>(array->private_data);
    array->release = nullptr;
}

// The children of an array are released with their parent.
void release_child_array(ArrowArray* array) { array->release = nullptr; }

const void* data_pointer(const columns::Buffer& buffer) {
    return buffer.data() != nullptr ? buffer.data() : ZERO_BYTES;
}

// The buffer count of a text or boolean column.
std::int64_t leaf_buffer_count(AnswerKind kind) { return kind == AnswerKind::boolean ? 2 : 3; }

void export_array(std::shared_ptr<const AnswerChunk> chunk, ArrowArray* out) {
    auto exported = std::make_unique<ExportedArray>();
    const AnswerChunk& answers = *chunk;
    exported->chunk = std::move(chunk);
    exported->buffers[0] = data_pointer(answers.validity);
    exported->buffers[1] = data_pointer(answers.values);
    exported->buffers[2] = data_pointer(answers.data);
    *out = ArrowArray{answers.length, answers.null_count, 0,       3, 0, exported->buffers, nullptr,
                      nullptr,        release_array,      nullptr};
    if (answers.type.kind == AnswerKind::boolean) out->n_buffers = 2;
    if (answers.type.kind == AnswerKind::null) out->n_buffers = 0;
    if (answers.type.kind == AnswerKind::parts) {
        out->n_buffers = 2;
        exported->child_buffers[0] = {nullptr, data_pointer(answers.part_offsets), data_pointer(answers.part_data)};
        exported->child[0] = ArrowArray{answers.part_count, 0, 0, 3, 0, exported->child_buffers[0].data(),
                                        nullptr, nullptr, release_child_array, nullptr};
        out->n_children = 1;
    }
    if (!answers.fields.empty()) {
        out->n_buffers = 1;
        for (std::size_t i = 0; i < answers.fields.size(); ++i) {
            const AnswerChunk& field = answers.fields[i];
            exported->child_buffers[i] = {data_pointer(field.validity), data_pointer(field.values),
                                          data_pointer(field.data)};
            exported->child[i] = ArrowArray{field.length,
                                            field.null_count,
                                            0,
                                            leaf_buffer_count(field.type.kind),
                                            0,
                                            exported->child_buffers[i].data(),
                                            nullptr,
                                            nullptr,
                                            release_child_array,
                                            nullptr};
        }
        out->n_children = static_cast<std::int64_t>(answers.fields.size());
    }
    for (std::size_t i = 0; i < MAX_CHILDREN; ++i) exported->children[i] = &exported->child[i];
    if (out->n_children != 0) out->children = exported->children.data();
    out->private_data = exported.release();
}

// Capsule destructors may run while an exception is on its way out (a capsule
// dropped as a frame unwinds): PyCapsule_IsValid sets no error, so that exception
// stays as it is.  A structure that its consumer took over has no release left.
template <class Structure>
void free_structure(PyObject* capsule, const char* name) {
    if (!PyCapsule_IsValid(capsule, name)) return;
    auto* structure = static_cast<Structure*>(PyCapsule_GetPointer(capsule, name));
    if (structure->release != nullptr) structure->release(structure);
    delete structure;
}

void free_schema_capsule(PyObject* capsule) { free_structure<ArrowSchema>(capsule, SCHEMA_CAPSULE); }

void free_array_capsule(PyObject* capsule) { free_structure<ArrowArray>(capsule, ARRAY_CAPSULE); }

void free_stream_capsule(PyObject* capsule) { free_structure<ArrowArrayStream>(capsule, STREAM_CAPSULE); }

void free_answers_capsule(PyObject* capsule) {
    if (PyCapsule_IsValid(capsule, ANSWERS_CAPSULE)) {
        delete static_cast<AnswerSet*>(PyCapsule_GetPointer(capsule, ANSWERS_CAPSULE));
    }
}

PyObject* new_answers_capsule(std::unique_ptr<AnswerSet> answers) {
    PyObject* capsule = PyCapsule_New(answers.get(), ANSWERS_CAPSULE, free_answers_capsule);
    if (capsule != nullptr) answers.release();
    return capsule;
}

// A capsule owning `structure` (a new object whose release, if set, it calls).
template <class Structure>
PyRef owning_capsule(std::unique_ptr<Structure> structure, const char* name, PyCapsule_Destructor destructor) {
    PyRef capsule{PyCapsule_New(structure.get(), name, destructor)};
    if (!capsule) {
        if (structure->release != nullptr) structure->release(structure.get());
        return {};
    }
    structure.release();
    return capsule;
}

AnswerSet* answers_of(PyObject* capsule) {
    if (!PyCapsule_IsValid(capsule, ANSWERS_CAPSULE)) {
        set_type_error(not_an_instance_message(capsule, "pslookup answers capsule"));
        return nullptr;
    }
    return static_cast<AnswerSet*>(PyCapsule_GetPointer(capsule, ANSWERS_CAPSULE));
}

// export_array(answers) -> (schema capsule, array capsule); answers of one chunk.
PyObject* export_array_capsules(PyObject*, PyObject* answers_capsule) {
    return call_guard([&]() -> PyRef {
        AnswerSet* answers = answers_of(answers_capsule);
        if (answers == nullptr) return {};
        if (answers->chunks.size() != 1) {
            set_value_error("answers to a stream export as a stream, not as one array");
            return {};
        }
        auto schema = std::make_unique<ArrowSchema>();
        export_schema(answers->type, answers->field_name, schema.get());
        PyRef schema_capsule = owning_capsule(std::move(schema), SCHEMA_CAPSULE, free_schema_capsule);
        if (!schema_capsule) return {};
        auto array = std::make_unique<ArrowArray>();
        export_array(answers->chunks[0], array.get());
        PyRef array_capsule = owning_capsule(std::move(array), ARRAY_CAPSULE, free_array_capsule);
        if (!array_capsule) return {};
        return PyRef(PyTuple_Pack(2, schema_capsule.get(), array_capsule.get()));
    });
}

// A stream over the chunks of an answer set, which it shares.
struct ExportedStream {
    AnswerType type;
    const char* field_name;
    std::vector<std::shared_ptr<const AnswerChunk>> chunks;
    std::size_t next = 0;
};

int stream_schema(ArrowArrayStream* stream, ArrowSchema* out) {
    const auto* exported = static_cast<ExportedStream*>(stream->private_data);
    try {
        export_schema(exported->type, exported->field_name, out);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    return 0;
}

int stream_next(ArrowArrayStream* stream, ArrowArray* out) {
    auto* exported = static_cast<ExportedStream*>(stream->private_data);
    if (exported->next == exported->chunks.size()) {
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    try {
        export_array(exported->chunks[exported->next], out);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    ++exported->next;
    return 0;
}

const char* stream_error(ArrowArrayStream*) { return "out of memory"; }

void release_stream(ArrowArrayStream* stream) {
    delete static_cast<ExportedStream*>(stream->private_data);
    stream->release = nullptr;
}

// export_stream(answers) -> stream capsule
PyObject* export_stream_capsule(PyObject*, PyObject* answers_capsule) {
    return call_guard([&]() -> PyRef {
        AnswerSet* answers = answers_of(answers_capsule);
        if (answers == nullptr) return {};
        auto exported = std::make_unique<ExportedStream>();
        exported->type = answers->type;
        exported->field_name = answers->field_name;
        exported->chunks = answers->chunks;
        auto stream = std::make_unique<ArrowArrayStream>();
        *stream = ArrowArrayStream{stream_schema, stream_next, stream_error, release_stream, exported.release()};
        return owning_capsule(std::move(stream), STREAM_CAPSULE, free_stream_capsule);
    });
}

// answer_length(answers) -> (rows, chunks)
PyObject* answer_length(PyObject*, PyObject* answers_capsule) {
    return call_guard([&]() -> PyRef {
        AnswerSet* answers = answers_of(answers_capsule);
        if (answers == nullptr) return {};
        long long rows = 0;
        for (const auto& chunk : answers->chunks) rows += chunk->length;
        return PyRef(Py_BuildValue("(Ln)", rows, static_cast<Py_ssize_t>(answers->chunks.size())));
    });
}

// --- The module ------------------------------------------------------------------

PyCFunction as_method(PyObject* (*entry)(PyObject*, PyObject* const*, Py_ssize_t)) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

PyMethodDef method_table[] = {
    {"answer_arrow_array", as_method(answer_arrow_array), METH_FASTCALL,
     "answer_arrow_array(question, depth, accept_unknown, icann_only, keep_case, threads, schema, array, /)\n"
     "--\n\nAnswers an Arrow array given as PyCapsules; returns an answers capsule."},
    {"answer_arrow_stream", as_method(answer_arrow_stream), METH_FASTCALL,
     "answer_arrow_stream(question, depth, accept_unknown, icann_only, keep_case, threads, stream, /)\n"
     "--\n\nAnswers each chunk of an Arrow stream given as a PyCapsule; returns an answers capsule."},
    {"answer_lines", as_method(answer_lines), METH_FASTCALL,
     "answer_lines(question, depth, accept_unknown, icann_only, keep_case, threads, data, /)\n"
     "--\n\nAnswers each line of a bytes-like object; returns bytes, one answer line per line."},
    {"answer_command_lines", as_method(answer_command_lines), METH_FASTCALL,
     "answer_command_lines(question, depth, accept_unknown, icann_only, keep_case, threads, data, json, out, /)\n"
     "--\n\nAnswers the plain names among the lines of a bytes-like object as the pslookup\n"
     "command writes them, into the writable buffer out; stops before the first line that\n"
     "needs more than a lookup, and before a line whose output does not fit.  Returns the\n"
     "bytes written, the input bytes answered, the room that the next line needs when\n"
     "none fitted (else 0), and the end of the line it stopped before (else 0)."},
    {"answer_names", as_method(answer_names), METH_FASTCALL,
     "answer_names(question, depth, accept_unknown, icann_only, keep_case, threads, names, /)\n"
     "--\n\nAnswers a sequence of str and None; returns a list."},
    {"url_host", url_host, METH_O,
     "url_host(text, /)\n--\n\nThe host of a URL and whether it is an address, as a pair; or None."},
    {"export_array", export_array_capsules, METH_O,
     "export_array(answers, /)\n--\n\nThe answers as an Arrow schema capsule and array capsule."},
    {"export_stream", export_stream_capsule, METH_O,
     "export_stream(answers, /)\n--\n\nThe answers as an Arrow array stream capsule."},
    {"answer_length", answer_length, METH_O,
     "answer_length(answers, /)\n--\n\nThe number of rows and of chunks of the answers."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_columns",
    "The six questions over columns of names, and the hosts of URLs; used through pslookup.columns.",
    0,
    method_table,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace pslookup::python

PyMODINIT_FUNC PyInit__columns(void) {
    return PyModuleDef_Init(&pslookup::python::module_definition);
}
