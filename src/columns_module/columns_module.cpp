// The _columns extension module: the six questions over columns of names, for the
// typed layer pslookup.columns, and the host of a URL (url_host.hpp), one at a
// time for pslookup.urlhost or a column at a time.  Entry points take the
// question's index and its converted options first, then the column in one of its
// forms; Arrow columns come and go as PyCapsules of the Arrow C data and stream
// interfaces.  The answers are worked out with the interpreter lock released.
#include <Python.h>

#include "answer_objects.hpp"
#include "arrow_export.hpp"
#include "arrow_import.hpp"
#include "column_query.hpp"
#include "line_entries.hpp"
#include "module_definition.hpp"
#include "py_ref.hpp"

namespace pslookup::python {
namespace {

using column_module::answer_arrow_array;
using column_module::answer_arrow_stream;
using column_module::answer_command_lines;
using column_module::answer_length;
using column_module::answer_lines;
using column_module::answer_names;
using column_module::command_hosts;
using column_module::export_array_capsules;
using column_module::export_stream_capsule;
using column_module::url_host;

PyCFunction as_method(PyObject* (*entry)(PyObject*, PyObject* const*, Py_ssize_t)) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

PyMethodDef method_table[] = {
    {"answer_arrow_array", as_method(answer_arrow_array), METH_FASTCALL,
     "answer_arrow_array(question, url, depth, accept_unknown, icann_only, keep_case, threads, psl, schema, array, /)\n"
     "--\n\nAnswers an Arrow array given as PyCapsules; returns an answers capsule."},
    {"answer_arrow_stream", as_method(answer_arrow_stream), METH_FASTCALL,
     "answer_arrow_stream(question, url, depth, accept_unknown, icann_only, keep_case, threads, psl, stream, /)\n"
     "--\n\nAnswers each chunk of an Arrow stream given as a PyCapsule; returns an answers capsule."},
    {"answer_lines", as_method(answer_lines), METH_FASTCALL,
     "answer_lines(question, url, depth, accept_unknown, icann_only, keep_case, threads, psl, data, /)\n"
     "--\n\nAnswers each line of a bytes-like object; returns bytes, one answer line per line."},
    {"answer_command_lines", as_method(answer_command_lines), METH_FASTCALL,
     "answer_command_lines(question, url, depth, accept_unknown, icann_only, keep_case, threads, psl, data, json, out, "
     "hosts, /)\n"
     "--\n\nAnswers the plain names among the lines of a bytes-like object as the pslookup\n"
     "command writes them, into the writable buffer out; stops before the first line that\n"
     "needs more than a lookup, and before a line whose output does not fit.  Returns the\n"
     "bytes written, the input bytes answered, the room that the next line needs when\n"
     "none fitted (else 0), and the end of the line it stopped before (else 0).  hosts is\n"
     "a capsule of command_hosts(), kept from call to call by one thread, or None."},
    {"command_hosts", command_hosts, METH_NOARGS,
     "command_hosts()\n--\n\nA capsule that holds a URL host reader for answer_command_lines."},
    {"answer_names", as_method(answer_names), METH_FASTCALL,
     "answer_names(question, url, depth, accept_unknown, icann_only, keep_case, threads, psl, names, /)\n"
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

// QUESTIONS: the questions' names, in the order of the indexes that the answering
// entry points take as their first argument.
bool execute(PyObject* module) {
    PyRef questions{PyTuple_New(columns::QUESTION_COUNT)};
    if (!questions) return false;
    for (Py_ssize_t index = 0; index < columns::QUESTION_COUNT; ++index) {
        PyObject* name = PyUnicode_InternFromString(columns::QUESTION_NAMES[index]);
        if (name == nullptr) return false;
        PyTuple_SET_ITEM(questions.get(), index, name);
    }
    return PyObject_SetAttrString(module, "QUESTIONS", questions.get()) == 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(execute_module_in_guard<execute>)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_columns",
    "The six questions over columns of names, and the hosts of URLs; used through pslookup.columns.",
    0,
    method_table,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace pslookup::python

PyMODINIT_FUNC PyInit__columns(void) {
    return PyModuleDef_Init(&pslookup::python::module_definition);
}
