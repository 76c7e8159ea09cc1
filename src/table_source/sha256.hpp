// SHA-256 (FIPS 180-4) of a byte string, as 64 lower-case hex digits: the
// list checksum that the generated source carries.
#pragma once

#include <string>
#include <string_view>

namespace pslookup::table_source {

std::string sha256_hex(std::string_view data);

}  // namespace pslookup::table_source
