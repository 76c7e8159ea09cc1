// The reference rule of the binding (src/py_ref.hpp), against an embedded
// interpreter: when references let go of are dropped, and that releases run
// after their bodies on every ordinary way out.
#include <Python.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "py_ref.hpp"

namespace pslookup::python {
namespace {

class ReferenceRule : public testing::Test {
protected:
    static void SetUpTestSuite() { Py_InitializeEx(0); }
    static void TearDownTestSuite() { Py_FinalizeEx(); }

    // A fresh object that only the test holds.
    static PyObject* fresh_object() { return PyList_New(0); }
};

TEST_F(ReferenceRule, OutsideEveryCallAReferenceIsDroppedAtOnce) {
    PyObject* object = fresh_object();
    { PyRef extra = new_ref(object); }
    EXPECT_EQ(Py_REFCNT(object), 1);
    Py_DECREF(object);
}

TEST_F(ReferenceRule, ACallKeepsWhatItLetsGoOfUntilItDropsThem) {
    PyObject* object = fresh_object();
    // Far more than the references held in place, all in one round.
    constexpr Py_ssize_t LET_GO = 10 * static_cast<Py_ssize_t>(CallReferences::INLINE_CAPACITY) + 3;
    {
        CallReferences references;
        for (Py_ssize_t i = 0; i < LET_GO; ++i) {
            PyRef extra = new_ref(object);
        }
        EXPECT_EQ(Py_REFCNT(object), 1 + LET_GO);
        references.drop_all();
        EXPECT_EQ(Py_REFCNT(object), 1);
        EXPECT_FALSE(references.out_of_memory());
        // The list is used again after a drop.
        { PyRef extra = new_ref(object); }
        EXPECT_EQ(Py_REFCNT(object), 2);
        references.drop_all();
    }
    EXPECT_EQ(Py_REFCNT(object), 1);
    Py_DECREF(object);
}

TEST_F(ReferenceRule, ACallInsideACallHasItsOwnList) {
    PyObject* object = fresh_object();
    CallReferences outer;
    { PyRef extra = new_ref(object); }
    {
        CallReferences inner;
        { PyRef extra = new_ref(object); }
        inner.drop_all();
        EXPECT_EQ(Py_REFCNT(object), 2);  // the outer call's reference is still held
    }
    { PyRef extra = new_ref(object); }  // the outer call is current again
    EXPECT_EQ(Py_REFCNT(object), 3);
    outer.drop_all();
    EXPECT_EQ(Py_REFCNT(object), 1);
    Py_DECREF(object);
}

TEST_F(ReferenceRule, DroppingAfterARoundDropsItsObjectsAndGivesItsAnswer) {
    PyObject* object = fresh_object();
    CallReferences references;
    for (int round = 0; round < 3; ++round) {
        const Py_ssize_t held = dropping_after([&] {
            PyRef extra = new_ref(object);
            return Py_REFCNT(object);
        });
        EXPECT_EQ(held, 2);
        EXPECT_EQ(Py_REFCNT(object), 1);
    }
    Py_DECREF(object);
}

TEST_F(ReferenceRule, ReleasingAfterReleasesOnReturnAndOnAnException) {
    std::vector<const char*> steps;
    const auto release = [&] { steps.push_back("release"); };
    releasing_after(release, [&] { steps.push_back("body"); });
    EXPECT_THROW(releasing_after(release,
                                 [&]() -> int {
                                     steps.push_back("failing body");
                                     throw std::runtime_error("failed");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(steps, (std::vector<const char*>{"body", "release", "failing body", "release"}));
}

}  // namespace
}  // namespace pslookup::python
