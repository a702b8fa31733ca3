#pragma once

#include "yaml/value.hpp"

namespace config_render {

// ASCII-lower-cased top-level keys; non-string keys are dropped, and of two
// keys that become equal the later value wins at the earlier position.
yaml::Mapping lowercase_top_keys(yaml::Mapping mapping);
// Lays a merge item over the configuration: dns one level deep, hosts
// whole, everything else by deep_merge.
yaml::Mapping apply_merge_item(yaml::Mapping item, yaml::Mapping config);
// Mappings merge key by key; anything else is replaced by the source.
void deep_merge(yaml::YamlValue& target, yaml::YamlValue source);

}  // namespace config_render
