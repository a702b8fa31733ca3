#pragma once

#include <string_view>

#include "error/result.hpp"
#include "yaml/value.hpp"

namespace standin {

// One YAML document; a syntax error reads "yaml: line N: ..." as the core
// shows it.
Result<yaml::YamlValue> read_document(std::string_view text);

}  // namespace standin
