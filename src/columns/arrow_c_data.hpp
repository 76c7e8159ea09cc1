// The structures of the Arrow C data interface and the Arrow C stream interface,
// as the Arrow columnar format defines them: an ABI shared by every library that
// exchanges columns in one process (pyarrow, polars, DuckDB, nanoarrow).  The
// guard macros are the ones the format prescribes, so that a translation unit
// that also sees another copy of these definitions compiles.
#pragma once

#include <cstdint>

extern "C" {

#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

#define ARROW_FLAG_DICTIONARY_ORDERED 1
#define ARROW_FLAG_NULLABLE 2
#define ARROW_FLAG_MAP_KEYS_SORTED 4

// A type: a format string ("u" string, "U" large string, "vu" string view, "b"
// boolean, "+l" list, "+L" large list, ...), a field name, flags and children.
struct ArrowSchema {
    const char* format;
    const char* name;
    const char* metadata;
    int64_t flags;
    int64_t n_children;
    struct ArrowSchema** children;
    struct ArrowSchema* dictionary;
    void (*release)(struct ArrowSchema*);
    void* private_data;
};

// The data of one array: `length` slots from slot `offset` of its buffers.  A
// moved or released structure has a null `release`.
struct ArrowArray {
    int64_t length;
    int64_t null_count;
    int64_t offset;
    int64_t n_buffers;
    int64_t n_children;
    const void** buffers;
    struct ArrowArray** children;
    struct ArrowArray* dictionary;
    void (*release)(struct ArrowArray*);
    void* private_data;
};

#endif  // ARROW_C_DATA_INTERFACE

#ifndef ARROW_C_STREAM_INTERFACE
#define ARROW_C_STREAM_INTERFACE

// A pull-style source of arrays of one schema: get_next gives a released array
// (null `release`) at the end; both return 0 or an errno value, after which
// get_last_error may describe the failure.
struct ArrowArrayStream {
    int (*get_schema)(struct ArrowArrayStream*, struct ArrowSchema* out);
    int (*get_next)(struct ArrowArrayStream*, struct ArrowArray* out);
    const char* (*get_last_error)(struct ArrowArrayStream*);
    void (*release)(struct ArrowArrayStream*);
    void* private_data;
};

#endif  // ARROW_C_STREAM_INTERFACE

}  // extern "C"
