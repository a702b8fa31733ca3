#pragma once

#include "yaml/value.hpp"

namespace config_render {

// The built-in enhancement: lower-cased top-level keys, and a Hysteria
// proxy's single-string alpn as a list of one. Does nothing when off.
yaml::Mapping run_builtin_script(yaml::Mapping config, bool enabled);

}  // namespace config_render
