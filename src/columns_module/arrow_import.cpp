#include "arrow_import.hpp"

#include <memory>
#include <string>
#include <utility>

#include "answer_set.hpp"
#include "arrow_c_data.hpp"
#include "binding.hpp"
#include "call_guard.hpp"
#include "column_call.hpp"
#include "column_lookup.hpp"
#include "py_ref.hpp"

namespace pslookup::python::column_module {

using columns::AnswerChunk;
using columns::AnswerKind;
using columns::AnswerType;
using columns::ColumnError;

namespace {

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
// its producer, or filled by one), then releases it, in ordinary code: a
// producer's release may run Python code (see releasing_after).
template <class Structure, class Body>
auto owning(Structure& structure, Body&& body) -> decltype(body()) {
    return releasing_after([&] { release_structure(structure); }, std::forward<Body>(body));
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

std::shared_ptr<const AnswerChunk> answer_chunk(const ColumnCall& call, const ArrowSchema& schema,
                                                const ArrowArray& array) {
    std::shared_ptr<const AnswerChunk> chunk;
    without_interpreter_lock([&] {
        chunk = std::make_shared<const AnswerChunk>(
            columns::answer_arrow(call.query, schema, array, call.threads));
    });
    return chunk;
}

}  // namespace

PyObject* answer_arrow_array(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_arrow_array", args, count, 2);
        if (!call) return {};
        auto* schema = capsule_structure<ArrowSchema>(args[QUERY_ARGUMENTS], SCHEMA_CAPSULE, "the schema capsule");
        if (schema == nullptr) return {};
        auto* source = capsule_structure<ArrowArray>(args[QUERY_ARGUMENTS + 1], ARRAY_CAPSULE, "the array capsule");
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

namespace {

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

}  // namespace

PyObject* answer_arrow_stream(PyObject*, PyObject* const* args, Py_ssize_t count) {
    return call_guard([&]() -> PyRef {
        const auto call = bind_column_call("answer_arrow_stream", args, count, 1);
        if (!call) return {};
        auto* source = capsule_structure<ArrowArrayStream>(args[QUERY_ARGUMENTS], STREAM_CAPSULE, "the stream capsule");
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

}  // namespace pslookup::python::column_module
