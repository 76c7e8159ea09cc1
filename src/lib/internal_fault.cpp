/*
 * Builds the fault exception and throws it with the position it was given.
 */
#include "internal_fault.hpp"

#include <utility>

namespace pslookup {

InternalFault::InternalFault(std::string message, std::source_location where) noexcept
    : message_(std::move(message)), where_(where) {}

void raise_internal_fault(std::string_view message, std::source_location where) {
    // Copies the text, since unwinding may destroy what the view points to.
    throw InternalFault(std::string(message), where);
}

}  // namespace pslookup
