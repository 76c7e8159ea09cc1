/*
 * Binds the leading arguments of an answering entry point into a ColumnCall. The argument count is
 * checked first, then each argument is converted in positional order, and the first failure ends
 * the binding with an empty optional and a Python exception set. The converters call the Python
 * API, so binding needs the interpreter lock and comes before any work done without it. The column
 * noun is used afterwards, when a column error is worded for the caller.
 */
#include "column_call.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "binding.hpp"
#include "row_ranges.hpp"
#include "rule_list_tables.hpp"

namespace pslookup::python::column_module {

void set_value_error(const std::string& message) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
}

namespace {

// The number of threads for a column: any whole number from 1 up, however
// large, taken as at most MAX_THREADS; nothing with an exception set otherwise.
std::optional<unsigned> to_threads(PyObject* object) {
    // Owns the integer that PyNumber_Index makes, while number only borrows it; it is declared out
    // here so that the integer outlives the conversion below.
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
    // -1 can be a real value as well as the error result, so only a pending exception tells them
    // apart.
    if (threads == -1 && overflow == 0 && PyErr_Occurred()) {
        add_argument_note("threads");
        return std::nullopt;
    }
    // The sign of overflow gives the direction: 0, -5 and -10**30 are all refused here, while
    // 10**30 passes on and becomes MAX_THREADS.
    if (overflow < 0 || (overflow == 0 && threads < 1)) {
        set_value_error("threads must be a whole number from 1 up");
        return std::nullopt;
    }
    if (overflow > 0) return columns::MAX_THREADS;
    // The minimum is taken as long long, before narrowing; otherwise 2**32 + 1 could wrap to 1
    // thread.
    return static_cast<unsigned>(std::min<long long>(threads, columns::MAX_THREADS));
}

// The question at `object`, an index into QUESTION_NAMES; nothing with an
// exception set otherwise.
std::optional<columns::Question> to_question(PyObject* object) {
    if (!PyLong_Check(object)) {
        set_type_error(not_an_instance_message(object, "int"));
        add_argument_note("question");
        return std::nullopt;
    }
    int overflow = 0;
    const long long index = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (index == -1 && overflow == 0 && PyErr_Occurred()) return std::nullopt;
    if (overflow != 0 || index < 0 || index >= columns::QUESTION_COUNT) {
        std::string message = "question must be an index into QUESTIONS, from 0 to ";
        message.append(std::to_string(columns::QUESTION_COUNT - 1));
        // After an overflow index holds just -1, not the caller's number, so the message leaves it
        // out.
        if (overflow == 0) message.append(", not ").append(std::to_string(index));
        set_value_error(message);
        return std::nullopt;
    }
    return static_cast<columns::Question>(index);
}

}  // namespace

std::optional<ColumnCall> bind_column_call(const char* function, PyObject* const* args, Py_ssize_t count,
                                           Py_ssize_t column_arguments) {
    // Everything below reads args[0] to args[7] unchecked and relies on this test; with two column
    // arguments, for example, count must be 10.
    if (count != QUERY_ARGUMENTS + column_arguments) {
        std::string message = function;
        message.append("() takes ").append(std::to_string(QUERY_ARGUMENTS + column_arguments));
        message.append(" positional arguments");
        set_type_error(message);
        return std::nullopt;
    }
    ColumnCall call;
    const auto question = to_question(args[0]);
    if (!question) return std::nullopt;
    call.query.question = *question;
    call.field_name = columns::QUESTION_NAMES[static_cast<std::size_t>(*question)];
    const auto url = to_flag(args[1], false);
    if (!url) {
        add_argument_note("url");
        return std::nullopt;
    }
    call.query.url = *url;
    const auto depth = to_depth(args[2]);
    if (!depth) {
        add_argument_note("depth");
        return std::nullopt;
    }
    call.query.depth = *depth;
    // The order must match the positions of the flags: entry i is bound from args[3 + i].
    constexpr std::pair<const char*, bool LookupOptions::*> FLAGS[] = {
        {"accept_unknown", &LookupOptions::accept_unknown},
        {"icann_only", &LookupOptions::icann_only},
        {"keep_case", &LookupOptions::keep_case}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto flag = to_flag(args[3 + i], false);
        if (!flag) {
            add_argument_note(FLAGS[i].first);
            return std::nullopt;
        }
        call.query.options.*FLAGS[i].second = *flag;
    }
    const auto threads = to_threads(args[6]);
    if (!threads) return std::nullopt;
    call.threads = *threads;
    // None leaves tables at its default, which selects the compiled list.
    if (args[7] != Py_None) {
        call.query.tables = rule_list_tables(args[7]);
        if (call.query.tables == nullptr) {
            set_type_error(not_an_instance_message(args[7], "pslookup.PublicSuffixList"));
            add_argument_note("psl");
            return std::nullopt;
        }
    }
    return call;
}

// What the caller calls the column of `call`: its rows are names, or URLs.
std::string_view column_noun(const ColumnCall& call) {
    // The rows of urlhost are URLs even when the url flag is off.
    return call.query.url || call.query.question == columns::Question::urlhost ? "urls" : "names";
}

}  // namespace pslookup::python::column_module
