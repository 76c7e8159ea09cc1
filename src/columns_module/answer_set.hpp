// The answers to an Arrow column as the column module holds them until they are
// exported: an answer set in a capsule of its own, and the names of the capsules
// of the Arrow PyCapsule interface.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "answer_chunk.hpp"

namespace pslookup::python::column_module {

inline constexpr const char* ANSWERS_CAPSULE = "pslookup._columns.answers";
inline constexpr const char* SCHEMA_CAPSULE = "arrow_schema";
inline constexpr const char* ARRAY_CAPSULE = "arrow_array";
inline constexpr const char* STREAM_CAPSULE = "arrow_array_stream";

// The answers to a column: their type, the question's name (the exported field
// name) and one chunk per input chunk, shared with every export that is alive.
struct AnswerSet {
    columns::AnswerType type;
    const char* field_name;
    std::vector<std::shared_ptr<const columns::AnswerChunk>> chunks;
};

// A new capsule that owns `answers`; null with an exception set (and the answers
// freed) when it cannot be made.
PyObject* new_answers_capsule(std::unique_ptr<AnswerSet> answers);

// The answer set in `capsule`; null with a TypeError set for any other object.
AnswerSet* answers_of(PyObject* capsule);

}  // namespace pslookup::python::column_module
