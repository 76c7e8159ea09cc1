// The _lookup extension module: its definition, its execution step and the six
// entry points.  Each entry point runs its body inside the call guard; a body
// binds and converts the arguments, runs the lookup and builds the result.
#include <Python.h>

#include <array>
#include <string_view>

#include "binding.hpp"
#include "call_guard.hpp"
#include "operations.hpp"
#include "process_objects.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"
#include "rule_tables.hpp"

namespace pslookup::python {
namespace {

constexpr std::array<std::string_view, 1> DOMAIN_ONLY{"domain"};
constexpr std::array<std::string_view, 2> DOMAIN_AND_DEPTH{"domain", "depth"};
constexpr std::array<KeywordParameter, 3> TEXT_OPTIONS{
    {{"accept_unknown", true}, {"icann_only", false}, {"keep_case", false}}};
constexpr std::array<KeywordParameter, 2> PREDICATE_OPTIONS{
    {{"accept_unknown", true}, {"icann_only", false}}};

constexpr ParameterSpec PUBLICSUFFIX_SPEC{"publicsuffix", DOMAIN_ONLY, 1, TEXT_OPTIONS};
constexpr ParameterSpec PRIVATESUFFIX_SPEC{"privatesuffix", DOMAIN_ONLY, 1, TEXT_OPTIONS};
constexpr ParameterSpec IS_PUBLIC_SPEC{"is_public", DOMAIN_ONLY, 1, PREDICATE_OPTIONS};
constexpr ParameterSpec IS_PRIVATE_SPEC{"is_private", DOMAIN_ONLY, 1, PREDICATE_OPTIONS};
constexpr ParameterSpec PRIVATEPARTS_SPEC{"privateparts", DOMAIN_ONLY, 1, TEXT_OPTIONS};
constexpr ParameterSpec SUBDOMAIN_SPEC{"subdomain", DOMAIN_AND_DEPTH, 2, TEXT_OPTIONS};

// What each function answers, from its converted arguments.
PyRef publicsuffix_answer(const QueryArguments& query) {
    return optional_result(publicsuffix(query.domain, query.options, text_result));
}
PyRef privatesuffix_answer(const QueryArguments& query) {
    return optional_result(privatesuffix(query.domain, query.options, text_result));
}
PyRef is_public_answer(const QueryArguments& query) {
    return bool_result(is_public(query.domain, query.options));
}
PyRef is_private_answer(const QueryArguments& query) {
    return bool_result(is_private(query.domain, query.options));
}
PyRef privateparts_answer(const QueryArguments& query) {
    return optional_result(privateparts(query.domain, query.options, parts_result));
}
PyRef subdomain_answer(const QueryArguments& query) {
    return optional_result(subdomain(query.domain, query.depth, query.options, text_result));
}

// The entry point of the function that `spec` describes: binding and conversion,
// then `answer`, inside the call guard.  The slot layout is checked when the
// entry point is compiled.
template <const ParameterSpec& spec, PyRef (*answer)(const QueryArguments&)>
PyObject* entry(PyObject*, PyObject* const* args, Py_ssize_t positional_count,
                PyObject* keyword_names) {
    static constexpr SlotLayout LAYOUT = slot_layout(spec);
    return call_guard([&]() -> PyRef {
        const auto query = bind_query(spec, LAYOUT, args, positional_count, keyword_names);
        if (!query) return {};
        return answer(*query);
    });
}

using FastCallWithKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// The method table stores every entry point as a PyCFunction; the flags tell the
// interpreter the real signature.
PyCFunction as_method(FastCallWithKeywords entry) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

constexpr int METHOD_FLAGS = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;
static_assert(METHOD_FLAGS == 0xA2);

PyMethodDef method_table[] = {
    {"publicsuffix", as_method(entry<PUBLICSUFFIX_SPEC, publicsuffix_answer>), METHOD_FLAGS,
     "publicsuffix(domain, *, accept_unknown=True, icann_only=False, keep_case=False)\n"
     "--\n"
     "\n"
     "Return the longest public suffix of *domain*, or None if it has none."},
    {"privatesuffix", as_method(entry<PRIVATESUFFIX_SPEC, privatesuffix_answer>), METHOD_FLAGS,
     "privatesuffix(domain, *, accept_unknown=True, icann_only=False, keep_case=False)\n"
     "--\n"
     "\n"
     "Return the private suffix of *domain*: the public suffix plus one label.\n"
     "None if *domain* is entirely public, or invalid."},
    {"is_public", as_method(entry<IS_PUBLIC_SPEC, is_public_answer>), METHOD_FLAGS,
     "is_public(domain, *, accept_unknown=True, icann_only=False)\n"
     "--\n"
     "\n"
     "Return whether *domain* is entirely a public suffix."},
    {"is_private", as_method(entry<IS_PRIVATE_SPEC, is_private_answer>), METHOD_FLAGS,
     "is_private(domain, *, accept_unknown=True, icann_only=False)\n"
     "--\n"
     "\n"
     "Return whether *domain* is a private suffix or a subdomain of one."},
    {"privateparts", as_method(entry<PRIVATEPARTS_SPEC, privateparts_answer>), METHOD_FLAGS,
     "privateparts(domain, *, accept_unknown=True, icann_only=False, keep_case=False)\n"
     "--\n"
     "\n"
     "Return a tuple of the subdomain labels of *domain* followed by its private\n"
     "suffix, or None if it has no private suffix."},
    {"subdomain", as_method(entry<SUBDOMAIN_SPEC, subdomain_answer>), METHOD_FLAGS,
     "subdomain(domain, depth, *, accept_unknown=True, icann_only=False, keep_case=False)\n"
     "--\n"
     "\n"
     "Return the suffix of *domain* reaching *depth* labels beyond its private\n"
     "suffix, or None if *domain* has too few labels. Depth 0 is the private\n"
     "suffix itself."},
};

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

bool execute_module(PyObject* module) {
    for (PyMethodDef& entry : method_table) {
        PyRef name = module_name(module);
        if (!name) return false;
        PyRef function{PyCMethod_New(&entry, module, name.get(), nullptr)};
        if (!function) return false;
        PyRef function_name{
            PyObject_GetAttr(function.get(), attribute_name(AttributeName::name))};
        if (!function_name) return false;
        if (!PyUnicode_Check(function_name.get())) {
            set_type_error(not_an_instance_message(function_name.get(), "str"));
            return false;
        }
        if (!add_to_module(module, function_name.get(), function.get())) return false;
    }
    PyRef checksum_name = make_str("LIST_CHECKSUM");
    PyRef checksum = make_str(list_checksum());
    return add_to_module(module, checksum_name.get(), checksum.get());
}

int module_exec(PyObject* module) {
    PyObject* done = call_guard([&]() -> PyRef {
        if (!execute_module(module)) return {};
        return new_ref(Py_None);
    });
    if (done == nullptr) return -1;
    Py_DECREF(done);
    return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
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
