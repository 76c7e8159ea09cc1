// The _columns extension module: the six questions over columns of names, for the
// typed layer pslookup.columns.  Entry points take the question's name and its
// converted options first, then the column in one of its forms; Arrow columns
// come and go as PyCapsules of the Arrow C data and stream interfaces.  The
// answers are worked out with the interpreter lock released.
#include <Python.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "call_guard.hpp"
#include "column_lookup.hpp"
#include "command_lines.hpp"
#include "py_ref.hpp"
#include "result_text.hpp"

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
};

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
    const auto name = to_domain_text(args[0], holder);
    if (!name) return std::nullopt;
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
    const auto threads = to_depth(args[5]);
    if (!threads || *threads == 0) {
        if (!threads && !PyErr_ExceptionMatches(PyExc_OverflowError)) {
            add_argument_note("threads");
            return std::nullopt;
        }
        if (PyErr_Occurred()) PyErr_Clear();
        set_value_error("threads must be a whole number from 1 up");
        return std::nullopt;
    }
    call.threads = static_cast<unsigned>(std::min<std::uint64_t>(*threads, columns::MAX_THREADS));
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

// Turns a ColumnError into the matching Python exception; nothing else is caught.
template <class Body>
PyRef reporting_column_errors(Body&& body) {
    try {
        return body();
    } catch (const ColumnError& error) {
        PyObject* type = error.kind() == ColumnError::Kind::type       ? PyExc_TypeError
                         : error.kind() == ColumnError::Kind::overflow ? PyExc_OverflowError
                                                                       : PyExc_ValueError;
        PyErr_SetString(type, error.what());
        return {};
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return {};
    }
}

// --- Arrow input -----------------------------------------------------------------

// An array moved out of its producer's structure, released on every path.
class OwnedArray {
public:
    OwnedArray() noexcept { std::memset(&array_, 0, sizeof array_); }
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;
    ~OwnedArray() {
        if (array_.release != nullptr) array_.release(&array_);
    }
    void take(ArrowArray& source) noexcept {
        array_ = source;
        source.release = nullptr;
    }
    ArrowArray* get() noexcept { return &array_; }

private:
    ArrowArray array_;
};

class OwnedSchema {
public:
    OwnedSchema() noexcept { std::memset(&schema_, 0, sizeof schema_); }
    OwnedSchema(const OwnedSchema&) = delete;
    OwnedSchema& operator=(const OwnedSchema&) = delete;
    ~OwnedSchema() {
        if (schema_.release != nullptr) schema_.release(&schema_);
    }
    ArrowSchema* get() noexcept { return &schema_; }

private:
    ArrowSchema schema_;
};

class OwnedStream {
public:
    explicit OwnedStream(ArrowArrayStream& source) noexcept : stream_(source) { source.release = nullptr; }
    OwnedStream(const OwnedStream&) = delete;
    OwnedStream& operator=(const OwnedStream&) = delete;
    ~OwnedStream() {
        if (stream_.release != nullptr) stream_.release(&stream_);
    }
    ArrowArrayStream* get() noexcept { return &stream_; }

private:
    ArrowArrayStream stream_;
};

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
        return reporting_column_errors([&]() -> PyRef {
            auto answers = std::make_unique<AnswerSet>();
            answers->type = columns::answer_type(call->query.question, *schema);
            answers->field_name = call->field_name;
            OwnedArray array;
            array.take(*source);
            answers->chunks.push_back(answer_chunk(*call, *schema, *array.get()));
            return PyRef(new_answers_capsule(std::move(answers)));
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

// answer_arrow_stream(question, ..., threads, stream_capsule) -> answers
PyObject* answer_arrow_stream(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_arrow_stream", args, count, 1);
        if (!call) return {};
        auto* source = capsule_structure<ArrowArrayStream>(args[6], STREAM_CAPSULE, "the stream capsule");
        if (source == nullptr) return {};
        OwnedStream stream(*source);
        return reporting_column_errors([&]() -> PyRef {
            ArrowArrayStream& input = *stream.get();
            if (input.get_schema == nullptr || input.get_next == nullptr) {
                throw ColumnError(ColumnError::Kind::value, "malformed Arrow stream: no get_schema or get_next");
            }
            OwnedSchema schema;
            if (const int code = input.get_schema(&input, schema.get()); code != 0) {
                throw ColumnError(ColumnError::Kind::value, stream_failure(input, code));
            }
            if (schema.get()->release == nullptr) {
                throw ColumnError(ColumnError::Kind::value, "malformed Arrow stream: a released schema");
            }
            auto answers = std::make_unique<AnswerSet>();
            answers->type = columns::answer_type(call->query.question, *schema.get());
            answers->field_name = call->field_name;
            while (true) {
                OwnedArray array;
                if (const int code = input.get_next(&input, array.get()); code != 0) {
                    throw ColumnError(ColumnError::Kind::value, stream_failure(input, code));
                }
                if (array.get()->release == nullptr) break;
                answers->chunks.push_back(answer_chunk(*call, *schema.get(), *array.get()));
            }
            return PyRef(new_answers_capsule(std::move(answers)));
        });
    });
}

// --- Lines and lists -------------------------------------------------------------

// A buffer view of a bytes-like object, released on every path.  While it is
// held, a bytearray cannot change its size.
class HeldBuffer {
public:
    HeldBuffer() noexcept { std::memset(&view_, 0, sizeof view_); }
    HeldBuffer(const HeldBuffer&) = delete;
    HeldBuffer& operator=(const HeldBuffer&) = delete;
    ~HeldBuffer() {
        if (held_ && may_touch_objects()) PyBuffer_Release(&view_);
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

// answer_lines(question, ..., threads, data) -> bytes
PyObject* answer_lines(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_lines", args, count, 1);
        if (!call) return {};
        HeldBuffer data;
        if (PyUnicode_Check(args[6]) || !data.hold(args[6])) {
            if (PyErr_Occurred()) PyErr_Clear();
            set_type_error(not_an_instance_message(args[6], "bytes"));
            return {};
        }
        return reporting_column_errors([&]() -> PyRef {
            columns::Buffer out;
            without_interpreter_lock([&] { out = columns::answer_lines(call->query, data.text(), call->threads); });
            return object_or_fault(
                PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
        });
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
        if (PyUnicode_Check(args[6]) || !data.hold(args[6])) {
            if (PyErr_Occurred()) PyErr_Clear();
            set_type_error(not_an_instance_message(args[6], "bytes"));
            return {};
        }
        const auto json = to_flag(args[7], false);
        if (!json) return {};
        HeldBuffer out;
        if (!out.hold(args[8], PyBUF_WRITABLE)) return {};
        return reporting_column_errors([&]() -> PyRef {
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
    });
}

// The UTF-8 text of a str element, or unreadable for one that has none.  On PyPy
// a subclass is encoded into `holders`, as the per-name functions do.
std::optional<columns::NameSlot> read_name(PyObject* item, std::vector<PyRef>& holders) {
    using State = columns::NameSlot::State;
    if (item == Py_None) return columns::NameSlot{{}, State::null};
    if (PyUnicode_Check(item)) {
        PyRef holder = new_ref(item);
        const auto text = to_domain_text(item, holder);
        if (!text) {
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::nullopt;
            PyErr_Clear();
            return columns::NameSlot{{}, State::unreadable};
        }
        if (holder.get() != item) holders.push_back(std::move(holder));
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

// The answer objects of a wide column: str, bool, tuple of str, or None.
PyRef answer_objects(const AnswerChunk& chunk) {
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
        std::vector<PyRef> holders;
        for (Py_ssize_t index = 0; index < length; ++index) {
            PyObject* item = PyTuple_GET_ITEM(items.get(), index);
            const auto name = read_name(item, holders);
            if (!name) {
                if (PyErr_Occurred()) return {};
                std::string message = "names[" + std::to_string(index) + "] must be a str or None, not '";
                message.append(Py_TYPE(item)->tp_name).append("'");
                set_type_error(message);
                return {};
            }
            names.push_back(*name);
        }
        return reporting_column_errors([&]() -> PyRef {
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
    }
    return "";
}

struct ExportedSchema {
    ArrowSchema child;
    ArrowSchema* children[1];
};

void release_schema(ArrowSchema* schema) {
    auto* exported = static_cast<ExportedSchema*>(schema->private_data);
    if (exported != nullptr) {
        if (exported->child.release != nullptr) exported->child.release(&exported->child);
        delete exported;
    }
    schema->release = nullptr;
}

void release_leaf_schema(ArrowSchema* schema) { schema->release = nullptr; }

void export_schema(AnswerType type, const char* name, ArrowSchema* out) {
    *out = ArrowSchema{format_of(type), name, nullptr, ARROW_FLAG_NULLABLE, 0, nullptr, nullptr,
                       release_schema, nullptr};
    if (type.kind == AnswerKind::parts) {
        auto* exported = new ExportedSchema;
        exported->child = ArrowSchema{type.wide ? "U" : "u", "item", nullptr, 0, 0, nullptr, nullptr,
                                      release_leaf_schema, nullptr};
        exported->children[0] = &exported->child;
        out->n_children = 1;
        out->children = exported->children;
        out->private_data = exported;
    }
}

// What an exported array owns: a share of its chunk, and its buffer lists.
struct ExportedArray {
    std::shared_ptr<const AnswerChunk> chunk;
    const void* buffers[3];
    const void* child_buffers[3];
    ArrowArray child;
    ArrowArray* children[1];
};

void release_array(ArrowArray* array) {
    delete static_cast<ExportedArray*>(array->private_data);
    array->release = nullptr;
}

// The child of a parts array is released with its parent.
void release_child_array(ArrowArray* array) { array->release = nullptr; }

const void* data_pointer(const columns::Buffer& buffer) {
    return buffer.data() != nullptr ? buffer.data() : ZERO_BYTES;
}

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
        exported->child_buffers[0] = nullptr;
        exported->child_buffers[1] = data_pointer(answers.part_offsets);
        exported->child_buffers[2] = data_pointer(answers.part_data);
        exported->child = ArrowArray{answers.part_count,       0,       0,       3, 0,
                                     exported->child_buffers, nullptr, nullptr, release_child_array,
                                     nullptr};
        exported->children[0] = &exported->child;
        out->n_children = 1;
        out->children = exported->children;
    }
    out->private_data = exported.release();
}

void free_schema_capsule(PyObject* capsule) {
    auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(capsule, SCHEMA_CAPSULE));
    if (schema == nullptr) {
        PyErr_Clear();
        return;
    }
    if (schema->release != nullptr) schema->release(schema);
    delete schema;
}

void free_array_capsule(PyObject* capsule) {
    auto* array = static_cast<ArrowArray*>(PyCapsule_GetPointer(capsule, ARRAY_CAPSULE));
    if (array == nullptr) {
        PyErr_Clear();
        return;
    }
    if (array->release != nullptr) array->release(array);
    delete array;
}

void free_stream_capsule(PyObject* capsule) {
    auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, STREAM_CAPSULE));
    if (stream == nullptr) {
        PyErr_Clear();
        return;
    }
    if (stream->release != nullptr) stream->release(stream);
    delete stream;
}

void free_answers_capsule(PyObject* capsule) {
    delete static_cast<AnswerSet*>(PyCapsule_GetPointer(capsule, ANSWERS_CAPSULE));
    if (PyErr_Occurred()) PyErr_Clear();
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
    "The six questions over columns of names; used through pslookup.columns.",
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
