// The _lookup extension module: its definition, its execution step and the six
// entry points.  Each entry point runs its body inside the call guard; a body
// binds and converts the arguments, runs the lookup and builds the result.
#include <Python.h>

#include <array>
#include <string_view>

#include "binding.hpp"
#include "call_guard.hpp"
#include "module_definition.hpp"
#include "operations.hpp"
#include "process_objects.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"
#include "query_functions.hpp"
#include "rule_tables.hpp"

namespace pslookup::python {
namespace {

// The entry point of the function that `spec` describes: binding and conversion,
// then `answer`, inside a call guard.  The slot layout is checked when the entry
// point is compiled (bind_query).
template <const ParameterSpec& spec, PyRef (*answer)(const QueryArguments&)>
PyObject* entry(PyObject*, PyObject* const* args, Py_ssize_t positional_count,
                PyObject* keyword_names) {
    return answer_query<spec>(args, positional_count, keyword_names, answer);
}

using FastCallWithKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// The method table stores every entry point as a PyCFunction; the flags tell the
// interpreter the real signature.
PyCFunction as_method(FastCallWithKeywords entry) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

// METH_FASTCALL with METH_KEYWORDS is the convention the entry points implement:
// the arguments in one array and the keyword names in a tuple, so that a call
// builds neither an argument tuple nor a keyword dictionary.  METH_STATIC: the
// entry points read no self object.
constexpr int METHOD_FLAGS = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// The method table entry of `spec`'s function.
template <const ParameterSpec& spec, const std::string_view& summary,
          PyRef (*answer)(const QueryArguments&)>
PyMethodDef method() {
    // The name is read as a C string: the literal the parameter table was made from.
    static_assert(spec.function_name.data()[spec.function_name.size()] == '\0');
    return {spec.function_name.data(), as_method(entry<spec, answer>), METHOD_FLAGS,
            DOCSTRING<spec, summary>.data()};
}

// The answer of a function of _lookup: from the compiled list.
template <PyRef (*answer)(const QueryArguments&, const RuleTables&)>
PyRef compiled_list_answer(const QueryArguments& query) {
    return answer(query, compiled_rule_tables());
}

// One entry per function of QUERY_FUNCTIONS, in its order, which is the order of __all__.
auto method_table = query_function_table<PyMethodDef>(QUERY_FUNCTIONS{}, []<class Function>(Function) {
    return method<Function::spec, Function::summary, compiled_list_answer<Function::answer>>();
});

// Adds `value` to the module under `name` and appends the name to __all__,
// creating the list when the module has none.  False with an exception set.
bool add_to_module(PyObject* module, PyObject* name, PyObject* value) {
    PyObject* all_name = attribute_name(AttributeName::all);
    PyRef all{PyObject_GetAttr(module, all_name)};
    if (!all) {
        FetchedError error = fetch_error_or_fault();
        if (!PyErr_GivenExceptionMatches(error.type.get(), PyExc_AttributeError)) {
            error.restore();
            return false;
        }
        all = object_or_fault(PyList_New(0));
        if (PyObject_SetAttr(module, all_name, all.get()) != 0) return false;
    } else if (!PyList_Check(all.get())) {
        set_type_error(not_an_instance_message(all.get(), "list"));
        return false;
    }
    if (PyList_Append(all.get(), name) != 0) {
        FetchedError error = fetch_error_or_fault();
        std::string message = "could not append __name__ to __all__: ";
        message.append(describe_error(error));
        raise_internal_fault(message);
    }
    return PyObject_SetAttr(module, name, value) == 0;
}

// The module's __name__ as read from its dictionary, which must be a str.
PyRef module_name(PyObject* module) {
    PyObject* dictionary = PyModule_GetDict(module);
    if (dictionary == nullptr) raise_null_object_fault();
    PyRef name{PyObject_GetItem(dictionary, attribute_name(AttributeName::name))};
    if (!name) {
        discard_error_or_fault();
        PyErr_SetObject(PyExc_AttributeError, make_str("__name__").get());
        return {};
    }
    if (!PyUnicode_Check(name.get())) {
        set_type_error(not_an_instance_message(name.get(), "str"));
        return {};
    }
    return name;
}

// Makes the function of `entry` and adds it to the module.  False with an
// exception set.
bool add_function(PyObject* module, PyMethodDef& entry) {
    PyRef name = module_name(module);
    if (!name) return false;
    PyRef function{PyCMethod_New(&entry, module, name.get(), nullptr)};
    if (!function) return false;
    PyRef function_name{PyObject_GetAttr(function.get(), attribute_name(AttributeName::name))};
    if (!function_name) return false;
    if (!PyUnicode_Check(function_name.get())) {
        set_type_error(not_an_instance_message(function_name.get(), "str"));
        return false;
    }
    return add_to_module(module, function_name.get(), function.get());
}

bool execute_module(PyObject* module) {
    for (PyMethodDef& entry : method_table) {
        if (!dropping_after([&] { return add_function(module, entry); })) return false;
    }
    PyRef checksum_name = make_str("LIST_CHECKSUM");
    PyRef checksum = make_str(list_checksum());
    return add_to_module(module, checksum_name.get(), checksum.get());
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(execute_module_in_guard<execute_module>)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_lookup",     // m_name
    "",            // m_doc: present but empty
    0,             // m_size: no per-module state
    nullptr,       // m_methods: added by the execution step
    module_slots,  // m_slots
    nullptr,       // m_traverse
    nullptr,       // m_clear
    nullptr,       // m_free
};

}  // namespace
}  // namespace pslookup::python

PyMODINIT_FUNC PyInit__lookup(void) {
    return PyModuleDef_Init(&pslookup::python::module_definition);
}
