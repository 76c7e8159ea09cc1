// Internal faults: conditions that correct code never meets.
//
// A fault is a C++ exception.  Throwing it ends the current call at once; the
// unwinding releases everything the call holds (every owner in this code base is
// a value type), and only the call guard of the extension module catches it.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace pslookup {

// The fault raised by the lookup core and the module glue; carries its message
// and the place in the source where it arose.
class InternalFault final : public std::exception {
public:
    InternalFault(std::string message, std::source_location where) noexcept;

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }
    const std::source_location& where() const noexcept { return where_; }

private:
    std::string message_;
    std::source_location where_;
};

// Throws an InternalFault carrying `message` and the caller's source position.
[[noreturn]] void raise_internal_fault(
    std::string_view message, std::source_location where = std::source_location::current());

}  // namespace pslookup
