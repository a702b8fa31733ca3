#pragma once

#include <optional>
#include <string_view>

#include "yaml/value.hpp"

namespace yaml {

// What an unquoted scalar means: null (empty, ~, null, Null, NULL), a boolean
// (true/True/TRUE, false/False/FALSE), an integer (decimal without a leading
// zero, or 0x/0o/0b with an optional sign before the prefix), a float
// (1.5, .5, 1., 1e3, .inf, .nan and their capitalised forms) or else the
// text itself. A decimal integer beyond 64 bits reads as a float.
YamlValue resolve_plain(std::string_view text);
// The same when the scalar means something other than its text; none when it
// reads as the text itself.
std::optional<YamlValue> plain_value(std::string_view text);

// Whether a string must be quoted to read back as the same string: anything
// resolve_plain would not keep as text, and what older YAML readers take for
// another type (yes/no/on/off, 0123, 1_000, 1:20, 1.2e+3 ...).
bool needs_quotes(std::string_view text);

}  // namespace yaml
