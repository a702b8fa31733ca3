#pragma once

#include <string>
#include <string_view>

#include "yaml/value.hpp"

namespace help {

// Whether a mapping at any depth (through mappings and sequences, not tagged
// values) has a "short-id" entry holding a number: a hexadecimal id such as
// 0123 or 1e10 that the reader took for a number.
bool has_numeric_short_id(const yaml::YamlValue& value);

// The text with every run of hexadecimal digits right after "short-id:" (and
// its blanks) put in double quotes, when the run ends the text or is followed
// by a byte of code 44 (comma) or lower or by '}'. Purely textual.
std::string quote_numeric_short_ids(std::string_view text);

// Whether the repaired value b says the same as a, except that a number
// under a "short-id" key in a may be a string in b.
bool same_except_short_id(const yaml::YamlValue& a, const yaml::YamlValue& b);

}  // namespace help
