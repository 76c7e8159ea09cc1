// The _rule_lists extension module: RuleList, a list read at run time, whose tables
// the core's builder makes from the list text and whose methods answer the six
// questions and nameparts through the same binding, operations and matcher as
// the functions of _lookup and _parts do for the compiled list.
#include <Python.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "binding.hpp"
#include "call_guard.hpp"
#include "module_definition.hpp"
#include "name_parts_object.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"
#include "query_functions.hpp"
#include "rule_list_tables.hpp"
#include "rule_table_builder.hpp"

namespace pslookup::python {
namespace {

// A list read at run time.  Everything it holds is set when it is made and never
// changes, so one object answers from any number of threads at once.
struct RuleListObject {
    PyObject_HEAD
    BuiltRuleTables* built;                 // owned
    PyObject* list_text;                    // the bytes the tables were built from, owned
    PyObject* source;                       // owned: what the caller named the text by
    PyObject* name_parts_type;              // owned: pslookup._parts.NameParts
    SectionNames section_names;             // owned: 'icann', 'private', 'unknown'
};

RuleListObject* as_rule_list(PyObject* object) { return reinterpret_cast<RuleListObject*>(object); }

// The tables of `self`, which tp_new made: a RuleList never exists without them.
const RuleTables& tables_of(PyObject* self) { return as_rule_list(self)->built->tables(); }

// The RuleList class that rule_list_tables() knows instances by: the first one
// made, held for the whole process (set with the interpreter lock held).
PyObject* known_rule_list_type = nullptr;

// The entry point of the method that `spec` describes: as a function of _lookup,
// with the list's own tables.
template <const ParameterSpec& spec, PyRef (*answer)(const QueryArguments&, const RuleTables&)>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t positional_count, PyObject* keyword_names) {
    return answer_query<spec>(args, positional_count, keyword_names,
                              [&](const QueryArguments& query) { return answer(query, tables_of(self)); });
}

PyRef nameparts_answer(PyObject* self, const QueryArguments& query) {
    const RuleListObject* list = as_rule_list(self);
    return nameparts(query.domain, query.options,
                     [&](const NamePartsView& view) {
                         return name_parts_result(*list, view);
                     },
                     list->built->tables());
}

PyObject* nameparts_entry(PyObject* self, PyObject* const* args, Py_ssize_t positional_count,
                          PyObject* keyword_names) {
    return answer_query<NAMEPARTS>(args, positional_count, keyword_names,
                                   [&](const QueryArguments& query) { return nameparts_answer(self, query); });
}

using FastCallWithKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

template <const ParameterSpec& spec, const std::string_view& summary, FastCallWithKeywords entry>
PyMethodDef method() {
    static_assert(spec.function_name.data()[spec.function_name.size()] == '\0');
    return {spec.function_name.data(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry)),
            METH_FASTCALL | METH_KEYWORDS, DOCSTRING<spec, summary, true>.data()};
}

// A method per function of QUERY_FUNCTIONS, then nameparts and the end mark.
auto rule_list_methods = query_function_table<PyMethodDef>(
    QUERY_FUNCTIONS{},
    []<class Function>(Function) {
        return method<Function::spec, Function::summary, method_entry<Function::spec, Function::answer>>();
    },
    method<NAMEPARTS, NAMEPARTS_SUMMARY, nameparts_entry>(), PyMethodDef{nullptr, nullptr, 0, nullptr});

PyObject* get_rule_count(PyObject* self, void*) {
    return PyLong_FromSize_t(as_rule_list(self)->built->rule_count());
}

PyObject* get_list_text(PyObject* self, void*) { return new_ref(as_rule_list(self)->list_text).release(); }

PyObject* get_source(PyObject* self, void*) { return new_ref(as_rule_list(self)->source).release(); }

PyGetSetDef rule_list_getset[] = {
    {"rule_count", get_rule_count, nullptr, "The number of rule lines in the list text.", nullptr},
    {"source", get_source, nullptr, "What the list text was named by when it was read (any object).", nullptr},
    {"list_text", get_list_text, nullptr, "The list text (bytes) that the tables were built from.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A Python error raised inside the builder's checks, which end the build; the
// exception stays set.
struct PythonErrorPending {};

// The checks of the list text that the interpreter decides: normalisation form C
// by unicodedata (as the build's table source program, whose text properties come
// from the build's interpreter), quoting by repr.
class InterpreterChecks {
public:
    InterpreterChecks() : is_normalized_(object_or_fault(import_attribute("unicodedata", "is_normalized"))) {}

    // Each check drops its objects before it returns: a list has many labels.
    ListTextChecks checks() {
        ListTextChecks checks;
        checks.normalized = [this](std::string_view label) {
            return dropping_after([&] { return is_normalized(label); });
        };
        checks.quoted = [](std::string_view text) {
            return dropping_after([&] { return repr_of(text); });
        };
        return checks;
    }

private:
    bool is_normalized(std::string_view label) const {
        const PyRef text = decoded(label);
        const PyRef form{PyUnicode_FromString("NFC")};
        if (!form) throw PythonErrorPending{};
        const PyRef answer{PyObject_CallFunctionObjArgs(is_normalized_.get(), form.get(), text.get(), nullptr)};
        if (!answer) throw PythonErrorPending{};
        const int truth = PyObject_IsTrue(answer.get());
        if (truth < 0) throw PythonErrorPending{};
        return truth == 1;
    }
    static std::string repr_of(std::string_view text) {
        const PyRef repr{PyObject_Repr(decoded(text).get())};
        if (!repr) throw PythonErrorPending{};
        Py_ssize_t size = 0;
        const char* bytes = PyUnicode_AsUTF8AndSize(repr.get(), &size);
        if (bytes == nullptr) throw PythonErrorPending{};
        return std::string(bytes, static_cast<std::size_t>(size));
    }
    static PyObject* import_attribute(const char* module_name, const char* name) {
        PyRef module{PyImport_ImportModule(module_name)};
        if (!module) throw PythonErrorPending{};
        PyObject* attribute = PyObject_GetAttrString(module.get(), name);
        if (attribute == nullptr) throw PythonErrorPending{};
        return attribute;
    }
    static PyRef decoded(std::string_view text) {
        PyRef object{PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict")};
        if (!object) throw PythonErrorPending{};
        return object;
    }

    PyRef is_normalized_;
};

// The objects of one module instance.
struct ListsState {
    PyObject* rule_list_type;
    PyObject* name_parts_type;
    SectionNames section_names;

    template <class Visit>
    void for_each_object(Visit&& visit) {
        visit(rule_list_type);
        visit(name_parts_type);
        for (PyObject*& name : section_names) visit(name);
    }
};

ListsState& state_of(PyObject* module) { return module_state<ListsState>(module); }

// RuleList(list_text, source=None): the tables of `list_text` (bytes), which
// `source` names, or ValueError(line, reason) with the line at fault (None for
// the whole text) and the reason, as the build gives them.
PyObject* rule_list_new(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    return call_guard([&]() -> PyRef {
        static const char* keyword_names[] = {"list_text", "source", nullptr};
        PyObject* list_text = nullptr;
        PyObject* source = Py_None;
        if (!PyArg_ParseTupleAndKeywords(args, keywords, "O!|O:RuleList", const_cast<char**>(keyword_names),
                                         &PyBytes_Type, &list_text, &source)) {
            return {};
        }
        // The module's state, for the result type of nameparts.
        PyRef module{PyImport_ImportModule("pslookup._rule_lists")};
        if (!module) return {};
        const ListsState& state = state_of(module.get());

        char* bytes = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(list_text, &bytes, &size) != 0) return {};
        std::variant<std::unique_ptr<BuiltRuleTables>, ListFault> result;
        try {
            InterpreterChecks interpreter;
            result = build_rule_tables(std::string_view(bytes, static_cast<std::size_t>(size)), interpreter.checks());
        } catch (const PythonErrorPending&) {
            return {};
        }
        if (const auto* fault = std::get_if<ListFault>(&result)) {
            PyRef line = fault->line ? object_or_fault(PyLong_FromSize_t(*fault->line)) : new_ref(Py_None);
            PyRef reason = make_str(fault->reason);
            PyRef error_arguments{PyTuple_Pack(2, line.get(), reason.get())};
            if (!error_arguments) return {};
            PyErr_SetObject(PyExc_ValueError, error_arguments.get());
            return {};
        }
        PyRef self{type->tp_alloc(type, 0)};
        if (!self) return {};
        RuleListObject* list = as_rule_list(self.get());
        list->built = std::get<0>(result).release();
        list->list_text = new_ref(list_text).release();
        list->source = new_ref(source).release();
        list->name_parts_type = new_ref(state.name_parts_type).release();
        for (std::size_t i = 0; i < state.section_names.size(); ++i) {
            list->section_names[i] = new_ref(state.section_names[i]).release();
        }
        return self;
    });
}

void rule_list_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    RuleListObject* list = as_rule_list(self);
    delete list->built;
    list->built = nullptr;
    Py_CLEAR(list->list_text);
    Py_CLEAR(list->source);
    Py_CLEAR(list->name_parts_type);
    for (PyObject*& name : list->section_names) Py_CLEAR(name);
    type->tp_free(self);
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

// Every attribute is read-only, also one the object does not have: PyPy would
// otherwise give an instance a dictionary of its own.
int rule_list_setattro(PyObject* self, PyObject* name, PyObject*) {
    PyErr_Format(PyExc_AttributeError, "cannot set attribute %R of immutable '%s' object", name,
                 Py_TYPE(self)->tp_name);
    return -1;
}

PyType_Slot rule_list_slots[] = {
    {Py_tp_doc, const_cast<char*>(
        "RuleList(list_text, source=None)\n"
        "--\n"
        "\n"
        "The rule tables of a Public Suffix List text read at run time, answering as\n"
        "the package's functions do.  pslookup.PublicSuffixList is the class to use.")},
    {Py_tp_new, reinterpret_cast<void*>(rule_list_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(rule_list_dealloc)},
    {Py_tp_setattro, reinterpret_cast<void*>(rule_list_setattro)},
    {Py_tp_methods, rule_list_methods.data()},
    {Py_tp_getset, rule_list_getset},
    {0, nullptr},
};

PyType_Spec rule_list_spec = {
    "pslookup._rule_lists.RuleList",
    static_cast<int>(sizeof(RuleListObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    rule_list_slots,
};

bool execute(PyObject* module) {
    ListsState& state = state_of(module);
    PyRef parts{PyImport_ImportModule("pslookup._parts")};
    if (!parts) return false;
    state.name_parts_type = PyObject_GetAttrString(parts.get(), "NameParts");
    if (state.name_parts_type == nullptr) return false;
    if (!make_section_names(state.section_names)) return false;
    state.rule_list_type = PyType_FromSpec(&rule_list_spec);
    if (state.rule_list_type == nullptr) return false;
    if (known_rule_list_type == nullptr) {
        Py_INCREF(state.rule_list_type);
        known_rule_list_type = state.rule_list_type;
    }
    return PyObject_SetAttrString(module, "RuleList", state.rule_list_type) == 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(execute_module_in_guard<execute>)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_rule_lists",
    "Lists read at run time: RuleList, the tables of a list text and their answers.",
    sizeof(ListsState),
    nullptr,
    module_slots,
    traverse_module_state<ListsState>,
    clear_module_state<ListsState>,
    free_module_state<ListsState>,
};

}  // namespace
const RuleTables* rule_list_tables(PyObject* object) noexcept {
    if (known_rule_list_type == nullptr ||
        !PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(known_rule_list_type))) {
        return nullptr;
    }
    return &tables_of(object);
}

}  // namespace pslookup::python

PyMODINIT_FUNC PyInit__rule_lists(void) {
    return PyModuleDef_Init(&pslookup::python::module_definition);
}
