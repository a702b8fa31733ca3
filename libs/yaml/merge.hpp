#pragma once

#include "error/result.hpp"
#include "yaml/value.hpp"

namespace yaml {

// Resolves "<<" merge keys at every depth: the key is removed (plain removal,
// so the mapping's last entry takes its place) and the entries of the mapping
// it names, or of each mapping of the list it names in order, are added where
// the mapping lacks them. A scalar, tagged value or nested list there fails.
Status apply_merge(YamlValue& value);

}  // namespace yaml
