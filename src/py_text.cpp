/*
 * Gets UTF-8 out of interpreter objects: failure of the first conversion returns nothing with the
 * exception pending, while a later failure ends the call in an internal fault.
 */
#include "py_text.hpp"

#include "py_errors.hpp"

namespace pslookup::python {

#if defined(PYPY_VERSION)
std::optional<std::string_view> encoded_utf8_of(PyObject* text, PyRef& holder) {
    holder = PyRef(PyUnicode_AsEncodedString(text, "utf-8", "strict"));
    if (!holder) return std::nullopt;
    const char* data = PyBytes_AsString(holder.get());
    if (data == nullptr) raise_null_object_fault();
    return std::string_view(data, static_cast<std::size_t>(PyBytes_Size(holder.get())));
}
#endif

std::optional<std::string> object_text(PyObject* object) {
    PyRef text{PyObject_Str(object)};
    if (!text) return std::nullopt;
    // A lone U+D800 passes here as ED A0 80, which the decoder below turns into three U+FFFD.
    PyRef encoded = object_or_fault(PyUnicode_AsEncodedString(text.get(), "utf-8", "surrogatepass"));
    const char* data = PyBytes_AsString(encoded.get());
    if (data == nullptr) raise_null_object_fault();
    PyRef decoded = object_or_fault(PyUnicode_DecodeUTF8(data, PyBytes_Size(encoded.get()), "replace"));
    PyRef holder;
    const auto utf8 = utf8_of(decoded.get(), holder);
    if (!utf8) raise_null_object_fault();
    // Copied because the view points into storage that `decoded` or `holder` owns.
    return std::string(*utf8);
}

}  // namespace pslookup::python
