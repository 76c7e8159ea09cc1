/*
 * Wraps an AnswerSet in a named Python capsule and gets it back, so that the set lives exactly as
 * long as the capsule does.
 */
#include "answer_set.hpp"

#include "binding.hpp"
#include "py_errors.hpp"

namespace pslookup::python::column_module {

namespace {

void free_answers_capsule(PyObject* capsule) {
    if (PyCapsule_IsValid(capsule, ANSWERS_CAPSULE)) {
        delete static_cast<AnswerSet*>(PyCapsule_GetPointer(capsule, ANSWERS_CAPSULE));
    }
}

}  // namespace

PyObject* new_answers_capsule(std::unique_ptr<AnswerSet> answers) {
    PyObject* capsule = PyCapsule_New(answers.get(), ANSWERS_CAPSULE, free_answers_capsule);
    // The capsule owns the set only once it exists; on failure the unique_ptr still holds it and
    // frees it.
    if (capsule != nullptr) answers.release();
    return capsule;
}

AnswerSet* answers_of(PyObject* capsule) {
    if (!PyCapsule_IsValid(capsule, ANSWERS_CAPSULE)) {
        set_type_error(not_an_instance_message(capsule, "pslookup answers capsule"));
        return nullptr;
    }
    return static_cast<AnswerSet*>(PyCapsule_GetPointer(capsule, ANSWERS_CAPSULE));
}

}  // namespace pslookup::python::column_module
