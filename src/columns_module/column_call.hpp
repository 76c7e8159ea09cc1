// The arguments that every answering entry point of the column module begins
// with, bound into a column call, and the steps that every such entry shares:
// the work done without the interpreter lock, and column errors turned into
// Python exceptions.
#pragma once

#include <Python.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "column_query.hpp"
#include "py_ref.hpp"

namespace pslookup::python::column_module {

// The leading arguments of every answering entry point:
// (question, url, depth, accept_unknown, icann_only, keep_case, threads, psl),
// where question is an index into QUESTION_NAMES (the module's QUESTIONS tuple)
// and psl is None for the compiled list or a RuleList read at run time.
inline constexpr Py_ssize_t QUERY_ARGUMENTS = 8;

struct ColumnCall {
    columns::ColumnQuery query;
    const char* field_name = "";
    unsigned threads = 1;
};

void set_value_error(const std::string& message);

// The column call of the leading arguments of `args`, which must number
// QUERY_ARGUMENTS + column_arguments; nothing with an exception set otherwise.
std::optional<ColumnCall> bind_column_call(const char* function, PyObject* const* args, Py_ssize_t count,
                                           Py_ssize_t column_arguments);

// What the caller calls the column of `call`: its rows are names, or URLs.
std::string_view column_noun(const ColumnCall& call);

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

// Turns a columns::ColumnError into the matching Python exception, naming the column as
// the caller of `call` knows it; nothing else is caught.
template <class Body>
PyRef reporting_column_errors(const ColumnCall& call, Body&& body) {
    try {
        return body();
    } catch (const columns::ColumnError& error) {
        PyObject* type = error.kind() == columns::ColumnError::Kind::type       ? PyExc_TypeError
                         : error.kind() == columns::ColumnError::Kind::overflow ? PyExc_OverflowError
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

}  // namespace pslookup::python::column_module
