// The _parts extension module: nameparts, every part of a name from one lookup,
// and its result type NameParts.  It shares the lookup core, the argument binding
// and the call guard with _lookup, whose own attributes stay as they are.
#include <Python.h>

#include <array>
#include <string_view>

#include "binding.hpp"
#include "call_guard.hpp"
#include "operations.hpp"
#include "py_ref.hpp"

namespace pslookup::python {
namespace {

constexpr std::array<std::string_view, 1> DOMAIN_ONLY{"domain"};
constexpr std::array<KeywordParameter, 3> TEXT_OPTIONS{
    {{"accept_unknown", true}, {"icann_only", false}, {"keep_case", false}}};
constexpr ParameterSpec NAMEPARTS_SPEC{"nameparts", DOMAIN_ONLY, 1, TEXT_OPTIONS};

// The fields of NameParts, in tuple order; the docstrings are the documentation.
PyStructSequence_Field name_parts_fields[] = {
    {"publicsuffix", "the public suffix, or None (as publicsuffix() gives it)"},
    {"privatesuffix", "the private suffix, or None (as privatesuffix() gives it)"},
    {"subdomain_labels",
     "the labels left of the private suffix, a tuple (empty for the private suffix "
     "itself), or None when there is no private suffix"},
    {"section",
     "which rule decided the public suffix: 'icann' (the ICANN section's rules give "
     "it), 'private' (a PRIVATE rule gives a longer one), 'unknown' (no rule: the "
     "last label, as accept_unknown allows), or None when there is no public suffix"},
    {nullptr, nullptr},
};

PyStructSequence_Desc name_parts_description = {
    "pslookup.NameParts",
    "Every part of a name, as nameparts() answers: an immutable named tuple of\n"
    "(publicsuffix, privatesuffix, subdomain_labels, section).",
    name_parts_fields,
    4,
};

// The objects of one module instance: the result type and the section names.
struct PartsState {
    PyObject* name_parts_type;
    std::array<PyObject*, 3> section_names;  // 'icann', 'private', 'unknown'
};

PartsState& state_of(PyObject* module) {
    void* state = PyModule_GetState(module);
    if (state == nullptr) raise_null_object_fault();
    return *static_cast<PartsState*>(state);
}

// The section's name as NameParts holds it, or None.
PyRef section_result(const PartsState& state, RuleSection section) {
    switch (section) {
    case RuleSection::icann: return new_ref(state.section_names[0]);
    case RuleSection::private_section: return new_ref(state.section_names[1]);
    case RuleSection::unknown: return new_ref(state.section_names[2]);
    case RuleSection::none: break;
    }
    return new_ref(Py_None);
}

PyRef optional_text(const std::optional<std::string_view>& text) {
    return text ? text_result(*text) : new_ref(Py_None);
}

PyRef subdomain_labels_result(const NamePartsView& view) {
    if (!view.private_suffix) return new_ref(Py_None);
    PyRef tuple = object_or_fault(PyTuple_New(static_cast<Py_ssize_t>(view.subdomain_count)));
    Py_ssize_t position = 0;
    view.for_each_subdomain_label([&](std::string_view label) {
        if (PyTuple_SetItem(tuple.get(), position++, text_result(label).release()) != 0) {
            raise_null_object_fault();
        }
    });
    return tuple;
}

// A new NameParts holding the answer of `view`.
PyRef name_parts_result(const PartsState& state, const NamePartsView& view) {
    PyRef fields[] = {optional_text(view.public_suffix), optional_text(view.private_suffix),
                      subdomain_labels_result(view), section_result(state, view.section)};
    PyRef result = object_or_fault(
        PyStructSequence_New(reinterpret_cast<PyTypeObject*>(state.name_parts_type)));
    Py_ssize_t position = 0;
    for (PyRef& field : fields) PyStructSequence_SetItem(result.get(), position++, field.release());
    return result;
}

PyObject* nameparts_entry(PyObject* module, PyObject* const* args, Py_ssize_t positional_count,
                          PyObject* keyword_names) {
    static constexpr SlotLayout LAYOUT = slot_layout(NAMEPARTS_SPEC);
    return call_guard([&]() -> PyRef {
        const auto query = bind_query(NAMEPARTS_SPEC, LAYOUT, args, positional_count, keyword_names);
        if (!query) return {};
        const PartsState& state = state_of(module);
        return nameparts(query->domain, query->options,
                         [&](const NamePartsView& view) { return name_parts_result(state, view); });
    });
}

PyMethodDef method_table[] = {
    {"nameparts",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(nameparts_entry)),
     METH_FASTCALL | METH_KEYWORDS,
     "nameparts(domain, *, accept_unknown=True, icann_only=False, keep_case=False)\n"
     "--\n"
     "\n"
     "Return every part of *domain* from one lookup, as a NameParts: the public\n"
     "suffix, the private suffix, the labels left of it, and the section of the\n"
     "list whose rule decided the public suffix."},
    {nullptr, nullptr, 0, nullptr},
};

int module_exec(PyObject* module) {
    PyObject* done = call_guard([&]() -> PyRef {
        PartsState& state = state_of(module);
        PyTypeObject* type = PyStructSequence_NewType(&name_parts_description);
        if (type == nullptr) return {};
        state.name_parts_type = reinterpret_cast<PyObject*>(type);
        const char* names[] = {"icann", "private", "unknown"};
        for (std::size_t i = 0; i < state.section_names.size(); ++i) {
            state.section_names[i] = PyUnicode_InternFromString(names[i]);
            if (state.section_names[i] == nullptr) return {};
        }
        if (PyObject_SetAttrString(module, "NameParts", state.name_parts_type) != 0) return {};
        return new_ref(Py_None);
    });
    if (done == nullptr) return -1;
    Py_DECREF(done);
    return 0;
}

int module_traverse(PyObject* module, visitproc visit, void* arg) {
    auto* state = static_cast<PartsState*>(PyModule_GetState(module));
    if (state == nullptr) return 0;
    Py_VISIT(state->name_parts_type);
    for (PyObject* name : state->section_names) Py_VISIT(name);
    return 0;
}

int module_clear(PyObject* module) {
    auto* state = static_cast<PartsState*>(PyModule_GetState(module));
    if (state == nullptr) return 0;
    Py_CLEAR(state->name_parts_type);
    for (PyObject*& name : state->section_names) Py_CLEAR(name);
    return 0;
}

void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_parts",
    "Every part of a name from one lookup: nameparts() and its result type NameParts.",
    sizeof(PartsState),
    method_table,
    module_slots,
    module_traverse,
    module_clear,
    module_free,
};

}  // namespace
}  // namespace pslookup::python

PyMODINIT_FUNC PyInit__parts(void) {
    return PyModuleDef_Init(&pslookup::python::module_definition);
}
