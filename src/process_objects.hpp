// Interpreter objects made once per process, on first use, and never released:
// the interned attribute names the module reads and writes, and the exception
// class InternalFault.
//
// A thread that finds one missing releases the interpreter lock while it waits to
// enter the one-time step, so a thread already inside the step (which holds the
// lock only while it creates the object) can finish; the waiter then uses the
// object the other made.  A forked child starts with every step free, whichever
// thread of the parent was inside one.  A thread that needs an object again while
// it is making it (Python code that the making ran called back into the module)
// ends in an internal fault instead of waiting for itself.
#pragma once

#include <Python.h>

namespace pslookup::python {

enum class AttributeName { all, name, module, bool_, add_note, qualname, count };

// The interned str for `name`, borrowed for the whole process.
PyObject* attribute_name(AttributeName name);

// The InternalFault class, made on first use; borrowed for the whole process.
PyObject* internal_fault_class();

// The class if some call has made it already, otherwise null.  No instance of it
// can exist before it is made.
PyObject* internal_fault_class_if_made() noexcept;

}  // namespace pslookup::python
