#pragma once

#include <string>

#include "error/result.hpp"
#include "yaml/value.hpp"

namespace yaml {

// Writes a value as one block-style YAML document: keys in stored order,
// empty collections as [] and {}, text with a line break as a literal block
// (chomping kept), other text plain unless it would read back as something
// else (then single-quoted), floats with a fraction or an exponent in their
// shortest form (2.0, 1e20, .inf), integers in decimal, null as null. Fails
// only on text that is not UTF-8.
Result<std::string> emit(const YamlValue& value);

// The same text as emit(YamlValue(map)), without copying the map. A large
// map is written on several threads: each top-level entry, and each run of
// items of a long sequence, is a piece of its own.
Result<std::string> emit(const Mapping& map);

// The float text emit writes: 2.0, 3000000000.0, 1e20, 1.5e-7, .nan, -.inf.
std::string format_float(double value);

}  // namespace yaml
