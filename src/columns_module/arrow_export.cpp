/*
 * Hands an answer set to consumers of the Arrow C data interface, as a schema and array pair or as
 * a stream. Buffers are not copied: each exported array holds a shared reference to its chunk, so
 * it outlives the answers capsule it came from. Every exported structure carries a release
 * callback that frees what its private_data owns, and the capsule destructors call that callback
 * unless a consumer has already taken the structure over.
 */
#include "arrow_export.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "answer_set.hpp"
#include "arrow_c_data.hpp"
#include "call_guard.hpp"
#include "column_call.hpp"
#include "py_ref.hpp"

namespace pslookup::python::column_module {

using columns::AnswerChunk;
using columns::AnswerKind;
using columns::AnswerType;
using columns::ColumnError;

namespace {

// Where a buffer without storage points, so that consumers never get a null pointer for it; eight
// bytes have room for one 64-bit offset of 0.
const char ZERO_BYTES[8] = {};

// The capital letters are Arrow's large variants with 64-bit offsets, which is what wide means.
// Booleans, nulls and structs have no offsets of their own, so wide changes nothing in their
// format.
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

// Types without children have a null private_data and nothing to free. A child that a consumer
// moved out has a null release and is skipped.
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
    // The name is kept as a pointer, not copied, so the string must outlive every schema made from
    // it.
    auto exported = std::make_unique<ExportedSchema>();
    if (type.kind == AnswerKind::parts) {
        exported->child[0] = leaf({AnswerKind::text, type.wide}, "item", 0);
        out->n_children = 1;
    }
    for (const columns::AnswerField& field : columns::answer_fields(type.kind)) {
        // n_children doubles as the next free slot: the second field goes into child[1] and leaves
        // the count at 2.
        exported->child[static_cast<std::size_t>(out->n_children++)] =
            leaf({field.kind, type.wide}, field.name, ARROW_FLAG_NULLABLE);
    }
    // A leaf type needs no storage; the allocation is dropped here and private_data stays null.
    if (out->n_children == 0) return;
    // The pointers lead into the heap allocation, not into out, so they stay valid when a consumer
    // moves the outer structure elsewhere.
    for (std::size_t i = 0; i < MAX_CHILDREN; ++i) exported->children[i] = &exported->child[i];
    out->children = exported->children.data();
    out->private_data = exported.release();
}

// What an exported array owns: a share of its chunk, and its buffer lists.
struct ExportedArray {
    std::shared_ptr<const AnswerChunk> chunk;
    // These pointers lead into the chunk's own buffers and are valid only while the share above is
    // held.
    const void* buffers[3];
    std::array<std::array<const void*, 3>, MAX_CHILDREN> child_buffers;
    std::array<ArrowArray, MAX_CHILDREN> child;
    std::array<ArrowArray*, MAX_CHILDREN> children;
};

// Drops this array's share of the chunk; the answers themselves go when the last share does.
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
    // Allocated before out is written, so a failed allocation leaves out untouched.
    auto exported = std::make_unique<ExportedArray>();
    // Refers to the chunk itself, not to the pointer, so it remains valid after the move below.
    const AnswerChunk& answers = *chunk;
    exported->chunk = std::move(chunk);
    exported->buffers[0] = data_pointer(answers.validity);
    exported->buffers[1] = data_pointer(answers.values);
    exported->buffers[2] = data_pointer(answers.data);
    *out = ArrowArray{answers.length, answers.null_count, 0,       3, 0, exported->buffers, nullptr,
                      nullptr,        release_array,      nullptr};
    // The buffer list has three entries for every kind; n_buffers tells the consumer how many
    // count. Text uses validity, offsets and bytes, a boolean has no third buffer, and the null
    // type has none at all.
    if (answers.type.kind == AnswerKind::boolean) out->n_buffers = 2;
    if (answers.type.kind == AnswerKind::null) out->n_buffers = 0;
    if (answers.type.kind == AnswerKind::parts) {
        out->n_buffers = 2;
        // Parts are never null, so their validity pointer may be null along with a null count of
        // 0.
        exported->child_buffers[0] = {nullptr, data_pointer(answers.part_offsets), data_pointer(answers.part_data)};
        // The child counts parts, not rows: two rows with 3 and 2 parts give a parent of length 2
        // and a child of length 5.
        exported->child[0] = ArrowArray{answers.part_count, 0, 0, 3, 0, exported->child_buffers[0].data(),
                                        nullptr, nullptr, release_child_array, nullptr};
        out->n_children = 1;
    }
    if (!answers.fields.empty()) {
        // A struct has only a validity buffer; its values are in the children, one per field and
        // in field order.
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
    // The structure is freed even when its contents were taken over, since a consumer moves the
    // contents out and leaves the allocation to the capsule.
    delete structure;
}

void free_schema_capsule(PyObject* capsule) { free_structure<ArrowSchema>(capsule, SCHEMA_CAPSULE); }

void free_array_capsule(PyObject* capsule) { free_structure<ArrowArray>(capsule, ARRAY_CAPSULE); }

void free_stream_capsule(PyObject* capsule) { free_structure<ArrowArrayStream>(capsule, STREAM_CAPSULE); }

// A capsule owning `structure` (a new object whose release, if set, it calls).
template <class Structure>
PyRef owning_capsule(std::unique_ptr<Structure> structure, const char* name, PyCapsule_Destructor destructor) {
    PyRef capsule{PyCapsule_New(structure.get(), name, destructor)};
    if (!capsule) {
        // No capsule means no destructor will run, so the contents are released here; the
        // unique_ptr then frees the structure.
        if (structure->release != nullptr) structure->release(structure.get());
        return {};
    }
    structure.release();
    return capsule;
}

}  // namespace

PyObject* export_array_capsules(PyObject*, PyObject* answers_capsule) {
    return call_guard([&]() -> PyRef {
        AnswerSet* answers = answers_of(answers_capsule);
        if (answers == nullptr) return {};
        // An answer set with no chunks is refused too, while a stream that had exactly one chunk
        // passes.
        if (answers->chunks.size() != 1) {
            set_value_error("answers to a stream export as a stream, not as one array");
            return {};
        }
        auto schema = std::make_unique<ArrowSchema>();
        export_schema(answers->type, answers->field_name, schema.get());
        // Held by a capsule before the array is built, so that a failure further on releases the
        // schema through the capsule's destructor.
        PyRef schema_capsule = owning_capsule(std::move(schema), SCHEMA_CAPSULE, free_schema_capsule);
        if (!schema_capsule) return {};
        auto array = std::make_unique<ArrowArray>();
        export_array(answers->chunks[0], array.get());
        PyRef array_capsule = owning_capsule(std::move(array), ARRAY_CAPSULE, free_array_capsule);
        if (!array_capsule) return {};
        // The tuple takes references of its own, and the two held here are dropped on return.
        return PyRef(PyTuple_Pack(2, schema_capsule.get(), array_capsule.get()));
    });
}

namespace {

// A stream over the chunks of an answer set, which it shares.
struct ExportedStream {
    AnswerType type;
    const char* field_name;
    std::vector<std::shared_ptr<const AnswerChunk>> chunks;
    // The index of the chunk to hand out next; equal to the number of chunks at the end.
    std::size_t next = 0;
};

int stream_schema(ArrowArrayStream* stream, ArrowSchema* out) {
    const auto* exported = static_cast<ExportedStream*>(stream->private_data);
    // Consumers call this through a C function pointer, so failure is reported as an errno value
    // and not as an exception.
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
        // A zeroed array has a null release, which is how the stream interface marks its end.
        // Further calls give the same answer.
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    try {
        export_array(exported->chunks[exported->next], out);
    } catch (const std::bad_alloc&) {
        // The position has not moved, so another call tries the same chunk again.
        return ENOMEM;
    }
    ++exported->next;
    return 0;
}

// Running out of memory is the only failure that the callbacks report, so one static text serves,
// and nobody has to free it.
const char* stream_error(ArrowArrayStream*) { return "out of memory"; }

// Arrays already handed out keep their own shares of their chunks and stay valid after this.
void release_stream(ArrowArrayStream* stream) {
    delete static_cast<ExportedStream*>(stream->private_data);
    stream->release = nullptr;
}

}  // namespace

PyObject* export_stream_capsule(PyObject*, PyObject* answers_capsule) {
    return call_guard([&]() -> PyRef {
        AnswerSet* answers = answers_of(answers_capsule);
        if (answers == nullptr) return {};
        auto exported = std::make_unique<ExportedStream>();
        exported->type = answers->type;
        exported->field_name = answers->field_name;
        // Copies the shared pointers, not the answers. Each export has its own position, so the
        // same answers can be streamed more than once.
        exported->chunks = answers->chunks;
        // Allocated while the unique_ptr still owns the exported state, so that a failure here
        // frees that state.
        auto stream = std::make_unique<ArrowArrayStream>();
        *stream = ArrowArrayStream{stream_schema, stream_next, stream_error, release_stream, exported.release()};
        return owning_capsule(std::move(stream), STREAM_CAPSULE, free_stream_capsule);
    });
}

// Returns the pair (rows, chunks): chunks of 3 and 2 rows give (5, 2).
PyObject* answer_length(PyObject*, PyObject* answers_capsule) {
    return call_guard([&]() -> PyRef {
        AnswerSet* answers = answers_of(answers_capsule);
        if (answers == nullptr) return {};
        long long rows = 0;
        for (const auto& chunk : answers->chunks) rows += chunk->length;
        return PyRef(Py_BuildValue("(Ln)", rows, static_cast<Py_ssize_t>(answers->chunks.size())));
    });
}

}  // namespace pslookup::python::column_module
